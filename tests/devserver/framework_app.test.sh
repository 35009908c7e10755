# A framework application served by Kiv.serve({ app: { framework: "react" } }) (framework_app/:
# a page with a counter and a style sheet, a route with a layout and a parameter), with the React
# that scripts/setup installs for the Next.js differential: the answers of page, client script and
# missing routes, then the page in headless Chromium (framework_page.mjs).
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }
source "$(dirname "$0")/framework_lib.sh"
copy_app framework_app
serve_app

page=$(curl -sS -D "$work/headers" "$base/")
grep -qi '^content-type: text/html' "$work/headers" || fail "the page is not HTML: $(head -n 1 "$work/headers")"
[[ $page == '<!DOCTYPE html><html lang="en">'* ]] || fail "the page does not start with the document: ${page:0:80}"
[[ $page == *'<h1 id="title">Home</h1>'* && $page == *'count <!-- -->0'* ]] || fail "the page was not rendered on the server: $page"
script=$(grep -o '/_kiv/client/route-[0-9a-f]\{16\}\.js' <<<"$page" | head -n 1)
sheet=$(grep -o '/_kiv/asset/[0-9a-f]\{16\}\.css' <<<"$page" | head -n 1)
[ -n "$script" ] && [ -n "$sheet" ] || fail "the page names no client script or style sheet"
curl -sS "$base$sheet" | grep -q 'rgb(0, 128, 0)\|#008000\|green' || fail "the style sheet is not the page's"
curl -sS -o "$work/client.js" -w '%{http_code} %{content_type}\n' "$base$script" >"$work/client.status"
grep -q '^200 text/javascript' "$work/client.status" || fail "the client script: $(cat "$work/client.status")"
grep -q 'hydrate' "$work/client.js" || fail "the client script does not hydrate"
post=$(curl -sS "$base/blog/hello")
[[ $post == *'<nav id="blog-nav">Blog</nav><article id="post">Post <!-- -->hello<!-- --> (<!-- -->HELLO<!-- -->)</article>'* ]] || fail "the layout route: $post"
[[ $post == *'self.__kiv_route={"params":{"slug":"hello"},"props":{"shout":"HELLO"},"script":"/_kiv/client/route-'*'","styles":[],"perRequest":true};'* ]] || fail "the route's data for the browser: $post"
visit=$(curl -sS -D "$work/visit.headers" -H 'Cookie: visits=2' "$base/visit")
[[ $visit == *'<p id="visits">visit <!-- -->3</p>'* ]] && grep -qi '^set-cookie: visits=3' "$work/visit.headers" \
  || fail "the per-request page: $(grep -i '^set-cookie' "$work/visit.headers") $visit"
streamed=$(curl -sS "$base/streamed")
[[ $streamed == *'<p id="streamed">streamed page</p>'*'</html>' ]] || fail "the streamed page: $streamed"
missing=$(curl -sS -w ' %{http_code}' "$base/no/such/page")
[ "$missing" = "404 Not Found 404" ] || fail "a missing route answered: $missing"
echo "served: page, style sheet, client script, layout route with props, per-request page with its cookie, streamed page and 404"

# Framework answers: a thrown redirect, a render of another route in place, a page's own element
# with status and header (rendered on the server only), a render of a path no page has, the
# redirect a streamed page may not make, and an element from the fetch handler.
go=$(curl -sS -o /dev/null -w '%{http_code} %{redirect_url}' "$base/answers/go")
[ "$go" = "307 $base/blog/hello" ] || fail "the redirecting page: $go"
elsewhere=$(curl -sS -w ' %{http_code}' "$base/answers/elsewhere")
[[ $elsewhere == *'<article id="post">Post <!-- -->moved<!-- --> (<!-- -->MOVED<!-- -->)</article>'*'self.__kiv_route={"params":{"slug":"moved"}'*' 200' ]] \
  || fail "the page rendered in place: $elsewhere"
gone=$(curl -sS -D "$work/gone.headers" -w ' %{http_code}' "$base/answers/gone")
[[ $gone == *'<body><p id="gone">This page is gone</p></body></html> 410' ]] && grep -qi '^x-answer: element' "$work/gone.headers" \
  || fail "the page's own element: $gone $(cat "$work/gone.headers")"
[[ $gone != *'/_kiv/client/'* ]] || fail "a page answering with its own element got a client script: $gone"
nowhere=$(curl -sS -w ' %{http_code}' "$base/answers/nowhere")
[[ $nowhere == *' 500' ]] && grep -q 'No route found for path: /answers/none/such' "$work/server.log" || fail "a render of a path without a page: ${nowhere: -40}"
curl -sS -o /dev/null "$base/answers/streamed-redirect"
curl -sS -o /dev/null "$base/answers/bad-render"
grep -q 'Response.render() path must be a string' "$work/server.log" || fail "Response.render(42) was not refused"
grep -q '"Response.redirect" is not available when `export const streaming = true`' "$work/server.log" || fail "a streamed page's redirect was not refused"
handler=$(curl -sS -D "$work/handler.headers" -w ' %{http_code}' "$base/from-handler")
[ "$handler" = '<b id="handler">from a handler</b> 201' ] && grep -qi '^content-type: text/html' "$work/handler.headers" || fail "the handler's element: $handler"
echo "answers: redirect, render in place, own element with status and header, missing render target, streamed redirect refused, handler element"

# The framework's server hooks: bundleNewRoute and newRouteParams refuse bad arguments and answer
# for a built route; Response.render() hands a request to a page added while the server runs.
hooks=$(curl -sS "$base/answers/hooks" | sed -n 's/.*<pre id="hooks">//; s/<\/pre>.*//; p' | sed 's/&quot;/"/g; s/&#x27;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g')
expected_hooks=$(cat <<'HOOKS'
TypeError ERR_MISSING_ARGS: bundleNewRoute requires at least two arguments
TypeError ERR_INVALID_ARG_TYPE: request must be an object
TypeError ERR_INVALID_ARG_TYPE: request must be a JSKivRequest
TypeError ERR_INVALID_ARG_TYPE: url must be a string
Error: Invalid path "" it should be non-empty and start with a slash
Error: Invalid path "blog/hello" it should be non-empty and start with a slash
Error: No route found for path: /no/such/route
Error: Request context does not belong to dev server
TypeError: Expected 3 arguments
TypeError: Route bundle index must be an integer
TypeError: URL must be a string
TypeError: Expected a Request object
number undefined routerTypeMain,routeModules,clientEntryUrl,styles,params {"slug":"other"} 2 true
1 1 false
HOOKS
)
[ "$hooks" = "$expected_hooks" ] || fail "the server hooks answered:
$hooks"
added=$(curl -sS -w ' %{http_code}' "$base/answers/to-added")
[[ $added == *' 500' ]] || fail "a render of a page not there yet: ${added: -60}"
echo 'export default function Added() { return <p id="added">added while running</p>; }' >pages/answers/added.tsx
added=$(curl -sS -w ' %{http_code}' "$base/answers/to-added")
[[ $added == *'<p id="added">added while running</p>'*' 200' ]] || fail "the page added while running, rendered in place: $added"
echo "server hooks: bundleNewRoute and newRouteParams refuse bad arguments and answer for a route; a page added while running rendered in place"

# The server renders with the new code once a route's file changed (the layout here).
sed -i 's/>Blog</>Journal</' pages/blog/_layout.tsx
for _ in $(seq 100); do
  post=$(curl -sS "$base/blog/hello")
  [[ $post == *'<nav id="blog-nav">Journal</nav>'* ]] && break
  sleep 0.1
done
[[ $post == *'<nav id="blog-nav">Journal</nav>'* ]] && echo "server code updated: the layout's new text is rendered" \
  || fail "the server still renders the old layout 10 s after it changed: $post"

if [ -d "$webview/puppeteer-core" ] && [ -x /usr/bin/chromium ] && command -v node >/dev/null; then
  timeout 180 node "$KIV_TEST_DIR/framework_page.mjs" "$webview" "$base" "$work/app" "$work/page.png" >"$work/browser" 2>&1 \
    || fail "in the browser: $(cat "$work/browser")"
  cat "$work/browser"
  [ -n "${KIV_FRAMEWORK_SCREENSHOT:-}" ] && cp "$work/page.png" "$KIV_FRAMEWORK_SCREENSHOT"
else
  echo "browser part skipped: chromium, node or puppeteer-core is missing (run scripts/setup)"
fi
[ $status = 0 ] || { echo "server log:"; tail -n 30 "$work/server.log"; }
exit $status
