# `kiv build --app` of a framework app (framework_static/: a page with a counter and a style sheet,
# a dynamic route with a layout and getStaticPaths): the progress lines, the HTML written per static
# route and per parameter, the client bundles, then dist/ served as plain files and loaded in
# headless Chromium (framework_static_page.mjs); and the configuration's messages.
source "$(dirname "$0")/framework_lib.sh"
copy_app framework_static
"$KIV" build --app >"$work/build.out" 2>"$work/build.err" </dev/null || fail "the build failed: $(cat "$work/build.err")"
[ "$(cat "$work/build.out")" = "done" ] || fail "standard output: $(cat "$work/build.out")"
[ "$(cat "$work/build.err")" = $'Loading configuration\nBundling routes\nRendering routes' ] || fail "progress: $(cat "$work/build.err")"
home=$(cat dist/index.html 2>/dev/null)
[[ $home == '<!DOCTYPE html><html lang="en">'*'<h1 id="title">Static home</h1>'*'<script type="module" src="/_kiv/'*'.js" async=""></script></body></html>' ]] \
  || fail "dist/index.html: $home"
for slug in first second; do
  post=$(cat "dist/blog/$slug/index.html" 2>/dev/null)
  upper=${slug^^}
  [[ $post == *"<nav id=\"blog-nav\">Blog</nav><article id=\"post\">Post <!-- -->$slug<!-- --> (<!-- -->$upper<!-- -->)</article>"* ]] || fail "dist/blog/$slug/index.html: $post"
done
sheet=$(grep -o '/_kiv/[a-z0-9]*\.css' dist/index.html | head -n 1)
[ -n "$sheet" ] && grep -q 'rgb(0, 0, 255)\|#00f\|blue' "dist$sheet" || fail "the home page's style sheet: $sheet"
[ -z "$(find dist -path '*server*')" ] || fail "server files were written to dist: $(find dist -path '*server*' | head -n 3)"
echo "built: progress lines, dist/index.html, dist/blog/first and second with props and layout, client scripts and style sheet"

serve_app "$KIV_TEST_DIR/framework_static/serve_dist.js" "$work/app/dist"
in_browser 120 framework_static_page.mjs "http://127.0.0.1:$port"

# The configuration: a missing default file, a missing named one, a default export that is no
# object, and a dynamic route whose page gives no getStaticPaths.
mkdir -p "$work/empty" && cd "$work/empty"
"$KIV" build --app >/dev/null 2>"$work/err" && fail "a build without a configuration succeeded"
grep -q "cannot find your application's config file" "$work/err" && grep -q 'kiv.app.ts' "$work/err" || fail "no default configuration: $(cat "$work/err")"
"$KIV" build --app ./nowhere.ts >/dev/null 2>"$work/err" && fail "a build with a missing configuration succeeded"
grep -q "could not resolve application config file './nowhere.ts'" "$work/err" || fail "a missing named configuration: $(cat "$work/err")"
echo 'export default "react";' >kiv.app.ts
"$KIV" build --app >/dev/null 2>"$work/err" && fail "a string configuration was built"
grep -q "Your config file's default export must be an object." "$work/err" || fail "a string configuration: $(cat "$work/err")"
cd "$work/app" && rm -rf dist && sed -i '/getStaticPaths/,/^}/d' 'pages/blog/[slug].tsx'
"$KIV" build --app >/dev/null 2>"$work/err" && fail "a dynamic route without getStaticPaths was built"
grep -q 'In files with dynamic params, a `getStaticPaths` function must be exported' "$work/err" || fail "a dynamic route without getStaticPaths: $(cat "$work/err")"
echo "configuration messages: no default file, missing named file, not an object, no getStaticPaths"
[ $status = 0 ] || { echo "file server log:"; tail -n 20 "$work/server.log"; }
exit $status
