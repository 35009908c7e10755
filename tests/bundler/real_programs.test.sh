# Real programs bundled every way: react with react-dom/server, lodash-es, date-fns, three and zod
# (packages/), TypeScript with enums, namespaces and decorators (programs/ts_*), for node and for the
# browser (headless Chromium), as ES modules, CommonJS and IIFE, with code splitting (two entries
# sharing the packages), minification and source maps. Each bundle must print what the unbundled
# program prints; an app importing a style sheet and images (asset_app/) must render its styles and
# load its images in the browser. Every split build's metafile must list the inputs esbuild's lists
# for the same entries and every chunk written, and every map must name files that exist.
set -u
packages="${KIV_NPM_BUNDLER_DIR:-}/node_modules"
[ -d "$packages" ] || { echo "the bundler's npm packages are not installed (scripts/setup installs them)"; exit 1; }
webview=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
esbuild=$(ls -d "$HOME"/.cache/kiv/npm-*/*/node_modules/esbuild/bin/esbuild 2>/dev/null | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$packages" "$work/node_modules"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# name|entry file (in $work)|what prints the unbundled program
programs=()
for program in "$KIV_TEST_DIR"/packages/*.mjs; do
    name=$(basename "$program" .mjs)
    cp "$program" "$work/$name.mjs"
    cp "$program" "$work/twin_$name.mjs"
    programs+=("$name|$name.mjs|node")
done
for dir in ts_enums ts_helpers; do
    cp -r "$KIV_TEST_DIR/programs/$dir" "$work/$dir"
    cp "$work/$dir/entry.ts" "$work/$dir/twin_entry.ts"
    programs+=("$dir|$dir/entry.ts|kiv")
done

# form name|kiv build arguments|where it runs|two entries (code splitting)
forms=(
    "esm|--format esm --target node|node|"
    "esm-min-map|--format esm --target node --minify --sourcemap=external|node|"
    "esm-split|--format esm --target node --splitting --minify --sourcemap=external --metafile=meta.json|node|split"
    "cjs|--format cjs --target node|node|"
    "cjs-min-map|--format cjs --target node --minify --sourcemap|node|"
    "iife|--format iife --target node|node|"
    "iife-min-map|--format iife --target node --minify --sourcemap=inline|node|"
    "browser-iife|--format iife --target browser --minify --sourcemap=external|browser|"
    "browser-esm|--format esm --target browser|browser|"
    "browser-esm-split|--format esm --target browser --splitting --minify --sourcemap=external --metafile=meta.json|browser|split"
)

# A map's sources must exist, relative to the map.
check_maps() { # folder
    node -e '
process.on("uncaughtException", (error) => { console.log(error.message); process.exit(1); });
const fs = require("fs"), path = require("path");
const dir = process.argv[1];
let maps = 0;
for (const file of fs.readdirSync(dir)) {
  let map;
  if (file.endsWith(".map")) map = JSON.parse(fs.readFileSync(path.join(dir, file), "utf8"));
  else if (/\.(m?js|cjs)$/.test(file)) {
    const inline = /sourceMappingURL=data:application\/json;base64,([A-Za-z0-9+/=]+)/.exec(fs.readFileSync(path.join(dir, file), "utf8"));
    if (inline) map = JSON.parse(Buffer.from(inline[1], "base64").toString());
  }
  if (!map) continue;
  maps++;
  if (map.version !== 3 || typeof map.mappings !== "string" || !Array.isArray(map.sources)) throw new Error(file + ": not a version-3 map");
  for (const source of map.sources)
    if (!fs.existsSync(path.resolve(dir, map.sourceRoot || "", source))) throw new Error(file + ": no such source " + source);
}
if (maps === 0) throw new Error("no source map");
' "$1" 2>&1
}

# The metafile lists the inputs esbuild's lists and every chunk of the folder (maps are no outputs).
check_metafile() { # folder, esbuild's metafile or ""
    node -e '
process.on("uncaughtException", (error) => { console.log(error.message); process.exit(1); });
const fs = require("fs"), path = require("path");
const [dir, reference] = process.argv.slice(1);
const meta = JSON.parse(fs.readFileSync(path.join(dir, "meta.json"), "utf8"));
const chunks = fs.readdirSync(dir).filter((f) => /\.(m?js|cjs|css)$/.test(f)).sort();
const listed = Object.keys(meta.outputs).sort();
if (JSON.stringify(chunks) !== JSON.stringify(listed)) throw new Error("outputs " + listed + " but the folder holds " + chunks);
for (const [name, output] of Object.entries(meta.outputs))
  for (const input of Object.keys(output.inputs)) if (!meta.inputs[input]) throw new Error(name + " holds " + input + ", not an input");
if (reference) {
  const theirs = Object.keys(JSON.parse(fs.readFileSync(reference, "utf8")).inputs).sort();
  const ours = Object.keys(meta.inputs).sort();
  const missing = theirs.filter((i) => !ours.includes(i)), extra = ours.filter((i) => !theirs.includes(i));
  if (missing.length || extra.length) throw new Error("inputs beside esbuild: missing " + missing + "; extra " + extra);
}
' "$1" "$2" 2>&1
}

browser_pages=()
declare -A expected
for program in "${programs[@]}"; do
    IFS='|' read -r name entry runner <<<"$program"
    if [ "$runner" = node ]; then
        expected[$name]=$(cd "$work" && node "$entry" 2>&1)
    else
        expected[$name]=$(cd "$work/$(dirname "$entry")" && "$KIV" "$(basename "$entry")" 2>&1)
    fi
    for form in "${forms[@]}"; do
        IFS='|' read -r form_name arguments where split <<<"$form"
        out="$work/out/$name/$form_name"
        mkdir -p "$out"
        entries=("./$entry")
        [ -n "$split" ] && entries+=("./$(dirname "$entry")/twin_$(basename "$entry")")
        if ! (cd "$work" && "$KIV" build "${entries[@]}" --outdir "$out" $arguments >"$out.log" 2>&1); then
            fail "$name $form_name: kiv build $arguments"
            head -n 20 "$out.log"
            continue
        fi
        [ -f "$out/meta.json" ] && mv "$out/meta.json" "$out.meta.json"
        chunk=$(basename "$entry" | sed -E 's/\.(mjs|ts)$//').js
        case "$arguments" in
        *sourcemap*) message=$(check_maps "$out") || fail "$name $form_name: maps: $message" ;;
        esac
        if [ -f "$out.meta.json" ]; then
            reference=""
            if [ -n "$esbuild" ]; then
                platform=node
                [ "$where" = browser ] && platform=browser
                # Minifying for the browser makes process.env.NODE_ENV "production" in both.
                minify=()
                [ "${arguments#*--minify}" != "$arguments" ] && minify=(--minify)
                (cd "$work" && "$esbuild" "${entries[@]}" --bundle --splitting --format=esm --platform=$platform "${minify[@]}" --outdir="$work/esbuild-out" \
                    --metafile="$out.esbuild.json" --log-level=error --loader:.png=file) && reference="$out.esbuild.json"
            fi
            cp "$out.meta.json" "$out/meta.json"
            message=$(check_metafile "$out" "$reference") || fail "$name $form_name: metafile: $message"
            rm "$out/meta.json"
        fi
        if [ "$where" = node ]; then
            type=module
            [ "${arguments#*--format esm}" = "$arguments" ] && type=commonjs
            echo "{\"type\":\"$type\"}" >"$out/package.json"
            actual=$(cd / && node "$out/$chunk" 2>&1)
            [ "$actual" = "${expected[$name]}" ] || { fail "$name $form_name under node"; diff <(echo "${expected[$name]}") <(echo "$actual") | head -n 6; }
        else
            script="<script src=\"$chunk\"></script>"
            [ "${arguments#*--format esm}" != "$arguments" ] && script="<script type=\"module\" src=\"$chunk\"></script>"
            echo "<!doctype html><html><head><link rel=\"icon\" href=\"data:,\"></head><body>$script</body></html>" >"$out/index.html"
            browser_pages+=("$name/$form_name/index.html@$(printf '%s\n' "${expected[$name]}" | wc -l)")
        fi
    done
done

# The app of a style sheet and images, for the browser only.
cp -r "$KIV_TEST_DIR/asset_app" "$work/asset_app"
expected[asset_app]='rgb(12, 34, 56) 2px 3px logo 3x2 tile true Large'
for form in "browser-iife|--format iife --minify --sourcemap=external" "browser-esm|--format esm" "browser-esm-split|--format esm --splitting --minify"; do
    IFS='|' read -r form_name arguments <<<"$form"
    out="$work/out/asset_app/$form_name"
    mkdir -p "$out"
    if ! (cd "$work/asset_app" && "$KIV" build ./app.ts --outdir "$out" --target browser $arguments >"$out.log" 2>&1); then
        fail "asset_app $form_name: kiv build"
        head -n 20 "$out.log"
        continue
    fi
    script="<script src=\"app.js\"></script>"
    [ "${arguments#*--format esm}" != "$arguments" ] && script="<script type=\"module\" src=\"app.js\"></script>"
    echo "<!doctype html><html><head><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"app.css\"></head><body>$script</body></html>" >"$out/index.html"
    browser_pages+=("asset_app/$form_name/index.html@1")
done

if [ -d "$webview/puppeteer-core" ] && [ -x /usr/bin/chromium ]; then
    node "$KIV_TEST_DIR/browser_run.mjs" "$webview" "$work/out" "${browser_pages[@]}" >"$work/browser.out" 2>&1 || { fail "chromium"; cat "$work/browser.out"; }
    for item in "${browser_pages[@]}"; do
        page=${item%@*}
        name=${page%%/*}
        line=$(grep -F "$page"$'\t' "$work/browser.out" | cut -f2-)
        # The page prints its lines as one console line each; the runner joined them.
        want=$(printf '%s' "${expected[$name]}" | sed ':a;N;$!ba;s/\n/ | /g')
        [ "$line" = "$want" ] || fail "$page in chromium: '$line', expected '$want'"
    done
    echo "${#browser_pages[@]} pages in chromium"
else
    fail "chromium or puppeteer-core is missing (scripts/setup installs them): the browser bundles did not run"
fi
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
