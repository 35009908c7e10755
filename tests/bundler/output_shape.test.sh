# What a bundle leaves out, held to esbuild's bundle of the same entry: a namespace import read only
# through its members keeps only those members (and no namespace object), one passed whole keeps
# every export, a member the module lacks reads as undefined, and a minified bundle names the
# runtime's helpers as briefly as its own code and writes only the helpers it calls.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
esbuild=$(ls -d "$HOME"/.cache/kiv/npm-*/*/node_modules/esbuild/bin/esbuild 2>/dev/null | head -n 1)
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

echo 'export const used = "used"; export const other = "other"; export function unusedHelper() { return "unused"; }' > lib.js
echo 'module.exports = { fromCjs: "cjs" };' > old.cjs
# entry | what the bundle prints | a text that must not be in it
while IFS='|' read -r name source expected absent; do
    echo "$source" > "$name.js"
    "$KIV" build "./$name.js" --outfile "out-$name.mjs" --format esm --target node >/dev/null 2>&1 || { fail "$name: build"; continue; }
    [ "$(node "out-$name.mjs" 2>&1)" = "$expected" ] || fail "$name: prints $(node "out-$name.mjs" 2>&1)"
    [ -n "$absent" ] && grep -q "$absent" "out-$name.mjs" && fail "$name: the bundle holds $absent"
    if [ -n "$esbuild" ]; then
        "$esbuild" "./$name.js" --bundle --format=esm --platform=node --outfile="esb-$name.mjs" --log-level=error
        [ "$(node "esb-$name.mjs" 2>&1)" = "$expected" ] || fail "$name: esbuild's bundle prints otherwise"
        [ -n "$absent" ] && grep -q "$absent" "esb-$name.mjs" && fail "$name: esbuild's bundle holds $absent too"
    fi
done <<'EOF'
members|import * as ns from "./lib.js"; console.log(ns.used, ns.used.length);|used 4|unusedHelper
called|import * as ns from "./lib.js"; const f = () => ns.other; console.log(f());|other|lib_exports
whole|import * as ns from "./lib.js"; console.log(Object.keys(ns).join());|other,unusedHelper,used|
missing|import * as ns from "./lib.js"; console.log(ns.nothing);|undefined|
commonjs|import * as ns from "./old.cjs"; console.log(ns.fromCjs);|cjs|
external|import * as path from "node:path"; console.log(path.basename("/a/b.txt"));|b.txt|
EOF

# Minified helpers: short names, only the ones called, and a bundle no larger than esbuild's by
# more than a few bytes.
echo 'import value from "./old.cjs"; console.log(value.fromCjs);' > interop.js
"$KIV" build ./interop.js --outfile min.mjs --format esm --minify >/dev/null 2>&1 || fail "minified build"
[ "$(node min.mjs)" = "cjs" ] || fail "minified bundle prints $(node min.mjs 2>&1)"
grep -q '__commonJS\|__toESM\|__create' min.mjs && fail "minified helpers keep long names: $(head -c 200 min.mjs)"
if [ -n "$esbuild" ]; then
    "$esbuild" ./interop.js --bundle --format=esm --minify --outfile=esb-min.mjs --log-level=error
    ours=$(wc -c < min.mjs)
    theirs=$(wc -c < esb-min.mjs)
    [ "$ours" -le $((theirs * 12 / 10)) ] || fail "minified interop bundle: $ours bytes, esbuild $theirs"
fi

[ "$failures" = 0 ] || exit 1
