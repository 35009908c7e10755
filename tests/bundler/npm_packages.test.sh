# Real packages (the programs of packages/ import them) bundle for node
# as ES modules and CommonJS, and the bundles print what the unbundled programs print under node.
set -u
packages="${KIV_NPM_BUNDLER_DIR:-}/node_modules"
if [ ! -d "$packages" ]; then
    echo "the bundler's npm packages are not installed (scripts/setup installs them)"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$packages" "$work/node_modules"
failures=0
for program in "$KIV_TEST_DIR"/packages/*.mjs; do
    name=$(basename "$program" .mjs)
    cp "$program" "$work/$name.mjs"
    expected=$(cd "$work" && node "$name.mjs" 2>&1)
    for format in esm cjs; do
        extension=mjs
        [ "$format" = cjs ] && extension=cjs
        out="$work/$name.bundle.$extension"
        if ! (cd "$work" && "$KIV" build "./$name.mjs" --outfile "$out" --format "$format" --target node >"$work/build.log" 2>&1); then
            echo "FAIL $name: kiv build --format $format"
            head -n 20 "$work/build.log"
            failures=$((failures + 1))
            continue
        fi
        # The bundle must not reach back into node_modules.
        actual=$(cd / && node "$out" 2>&1)
        if [ "$actual" != "$expected" ]; then
            echo "FAIL $name --format $format"
            diff <(echo "$expected") <(echo "$actual") | head -n 10
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
