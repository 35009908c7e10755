# node's --experimental-wasm-modules: a WebAssembly binary imported from a module, or run, is an ES
# module over its instance. Its imports come from the modules it names (evaluated first, so its
# start function may call them), every export is a named export whatever its name, and the first
# such import warns once. Without the option an import gives the file's path (the runtime's own
# asset import). Checked against node when node is here.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# (func (import "./dep.mjs" "answer") (result i32)) and one function, exported as "twice" and as
# "odd name!", that returns answer() * 2.
printf '\x00\x61\x73\x6d\x01\x00\x00\x00\x01\x05\x01\x60\x00\x01\x7f\x02\x14\x01\x09./dep.mjs\x06answer\x00\x00\x03\x02\x01\x00\x07\x15\x02\x05twice\x00\x01\x09odd name!\x00\x01\x0a\x09\x01\x07\x00\x10\x00\x41\x02\x6c\x0b' > m.wasm
cp m.wasm noext
echo 'export function answer() { return 21; }' > dep.mjs
echo 'import { twice } from "./m.wasm"; import * as ns from "./m.wasm"; console.log(twice(), ns["odd name!"](), Object.keys(ns).join());' > main.mjs
echo 'const ns = await import("./noext"); console.log(ns.twice());' > extensionless.mjs
echo 'const { default: path } = await import("./m.wasm"); console.log(path.endsWith("/m.wasm"));' > asset.mjs
printf '\x00\x61\x73\x6d\x01\x00\x00\x00\x02\x09\x01' > cut.wasm
echo 'import("./cut.wasm").then(() => console.log("loaded"), () => console.log("refused"));' > cut.mjs

warning="ExperimentalWarning: Importing WebAssembly modules is an experimental feature and might change at any time"
# name | node too | exit | stdout | stderr piece | arguments
while IFS='|' read -r name with_node code want stderr_piece arguments; do
  # shellcheck disable=SC2086
  check_kiv "$name" "$code" "$want" "$stderr_piece" $arguments
  if [ "$with_node" = yes ] && command -v node >/dev/null; then
    # shellcheck disable=SC2086
    got=$(node $arguments 2>/dev/null)
    [ "$got" = "$want" ] || { echo "$name: node gives $got"; failures=$((failures + 1)); }
  fi
done <<EOF_CASES
imported|yes|0|42 42 odd name!,twice|$warning|--experimental-wasm-modules main.mjs
quiet|yes|0|42 42 odd name!,twice||--no-warnings --experimental-wasm-modules main.mjs
extensionless|yes|0|42||--no-warnings --experimental-wasm-modules extensionless.mjs
cut_short|yes|0|refused||--no-warnings --experimental-wasm-modules cut.mjs
as_asset|no|0|true||asset.mjs
EOF_CASES

exit $((failures > 0))
