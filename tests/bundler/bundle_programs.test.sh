# The table of small programs in programs/: each bundles in every output form and prints under node
# and under kiv exactly what the unbundled program prints under kiv; esbuild's bundle of the same
# entry, when esbuild is installed, is held to the same output, which checks the table itself.
set -u
programs="$KIV_TEST_DIR/programs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
esbuild=$(ls -d "$HOME"/.cache/kiv/npm-*/*/node_modules/esbuild/bin/esbuild 2>/dev/null | head -n 1)
failures=0
node_major=$(node -p 'process.versions.node.split(".")[0]')

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# Build arguments, output extension, the runtime that runs the bundle.
forms=(
    "--format esm --target node|mjs|node"
    "--format cjs --target node|cjs|node"
    "--format iife --target browser|js|node"
    "--format esm --target node --minify|mjs|node"
    "--format cjs --target node --sourcemap|cjs|node"
    "--format esm --target kiv|mjs|kiv"
)

for dir in "$programs"/*/; do
    name=$(basename "$dir")
    entry=$(cd "$dir" && ls entry.* | head -n 1)
    expected=$(cd "$dir" && "$KIV" "$entry" 2>&1)
    for form in "${forms[@]}"; do
        IFS='|' read -r arguments extension runner <<<"$form"
        out="$work/$name-$RANDOM.$extension"
        if ! (cd "$dir" && "$KIV" build "./$entry" --outfile "$out" $arguments >"$work/build.log" 2>&1); then
            fail "$name: kiv build $arguments"
            cat "$work/build.log"
            continue
        fi
        if [ "$runner" = node ]; then
            actual=$(node "$out" 2>&1)
        else
            actual=$("$KIV" "$out" 2>&1)
        fi
        if [ "$actual" != "$expected" ]; then
            fail "$name: $arguments under $runner"
            diff <(echo "$expected") <(echo "$actual") | head -n 10
        fi
        # The bundle also runs under kiv.
        if [ "$runner" = node ]; then
            actual=$("$KIV" "$out" 2>&1)
            [ "$actual" = "$expected" ] || fail "$name: $arguments under kiv"
        fi
        case "$arguments" in
        *--sourcemap*)
            tail -n 1 "$out" | grep -q "^//# sourceMappingURL=$(basename "$out").map$" || fail "$name: no map comment"
            node -e 'const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); if (m.version !== 3 || !m.mappings || !m.sources.length) process.exit(1)' "$out.map" 2>/dev/null \
                || fail "$name: $out.map is no version-3 map"
            ;;
        esac
    done
    if [ -n "$esbuild" ]; then
        reference="$work/$name-esbuild.mjs"
        # esbuild keeps what the node that runs the bundle cannot parse (decorators) unless told which node.
        (cd "$dir" && "$esbuild" "./$entry" --bundle --platform=node --format=esm --target="node$node_major" \
            --outfile="$reference" --log-level=error)
        actual=$(node "$reference" 2>&1)
        [ "$actual" = "$expected" ] || fail "$name: esbuild's bundle prints otherwise"
    fi
done
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
