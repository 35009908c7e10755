# The build step that embeds the built-in modules: what it rewrites (requires to registry ids, the
# default export to the function's result, the text kept on its own lines) and what it refuses,
# with the file and line of the fault.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
generator="$KIV_TEST_DIR/../../cmake/generate_builtin_modules.py"

# A registry of three modules; each case writes one module file and runs the generator.
setup() {
  rm -rf root out && mkdir -p root/node root/internal out
  printf '# comment\ninternal:helper\nnode:a\nnode:b\n' > root/registry.txt
  printf 'export default { helper: 1 };\n' > root/internal/helper.js
  printf '// rows\nKIV_LAZY_BINDING(first_row, "first")\nKIV_LAZY_BINDING(second_row, "second")\nKIV_LAZY_BINDING(third_row, "third")\nKIV_LAZY_BINDING(helper_row, "helper")\n' > root/lazy.def
  printf '// rows\nKIV_ERROR_CODE(ABORT_ERR, Error, "AbortError", "ABORT_ERR")\nKIV_ERROR_CODE(ERR_ONE, TypeError, "TypeError", "ERR_ONE")\n' > root/codes.def
}
generate() {
  python3 "$generator" --registry root/registry.txt --root root --lazy-bindings root/lazy.def --call-kinds makeErrorWithCode=root/codes.def --out-dir out 2>&1
}
refuses() {
  local name=$1 text=$2 want=$3 out
  setup
  printf '%s' "$text" > root/node/a.js
  out=$(generate)
  if [ $? -eq 0 ] || [[ "$out" != *"$want"* ]]; then
    printf '%s: wanted a failure with %s\n--- got:\n%s\n' "$name" "$want" "$out"
    failures=$((failures + 1))
  fi
}

setup
cat > root/node/a.js <<'EOF2'
// a
var helper = require("internal:helper"), b = require('node:b');
var text = "require(\"node:a\") // export default", t = `${require("internal:helper").helper}`;
var native = @lazy(helper_row), helper_row = 1;
var fail = (ERR_ONE) => @makeErrorWithCode(ERR_ONE, ERR_ONE) || @makeErrorWithCode( ABORT_ERR), make = @makeErrorWithCode;
export default { helper, text, t, native, require: 1, x: o.require };
EOF2
printf 'export default 2;\n' > root/node/b.js
generate || failures=$((failures + 1))
text=$(cat out/builtin_modules.generated.cpp)
for want in '"(function (){\"use strict\";"' '"// a\n"' \
  '"var helper = @createInternalModuleById(0), b = @createInternalModuleById(2);\n"' \
  '"var text = \"require(\\\"node:a\\\") // export default\", t = `${@createInternalModuleById(0).helper}`;\n"' \
  '"var native = @lazy(3), helper_row = 1;\n"' \
  '"var fail = (ERR_ONE) => @makeErrorWithCode(1, ERR_ONE) || @makeErrorWithCode( 0), make = @makeErrorWithCode;\n"' \
  '"return { helper, text, t, native, require: 1, x: o.require };\n"' \
  'constexpr std::string_view private_names_1[] = { "createInternalModuleById", "lazy", "makeErrorWithCode" };' \
  '{ 1, "node:a", "node/a", ' 'inline constexpr unsigned script_module_count = 3;'; do
  if ! grep -qF -- "$want" out/builtin_modules.generated.cpp out/builtin_modules.generated.h; then
    printf 'generated text lacks: %s\n' "$want"
    failures=$((failures + 1))
  fi
done

refuses unknown-module 'var x = require("node:nope");
export default x;
' 'node/a.js:1: require("node:nope"): no built-in module has that name'
refuses bare-name 'var x = require("path");
export default x;
' 'no built-in module has that name'
refuses unwritten 'var x = require("node:b");
export default x;
' 'that module is not written yet (add src/builtins/node/b.js)'
refuses computed 'var x = require(name);
export default x;
' 'node/a.js:1: require takes one string literal'
refuses no-export 'var x = 1;
' 'a module ends with one `export default <expression>` (found 0)'
refuses two-exports 'export default 1;
export default 2;
' '(found 2)'
refuses named-export 'export const x = 1;
' 'node/a.js:1: a module has one export'
refuses import 'import x from "node:b";
export default x;
' 'not import'
refuses lazy-number 'export default @lazy(3);
' 'node/a.js:1: @lazy(3): native values are named by their row in lazy_bindings.def: write @lazy(helper_row)'
refuses lazy-unknown-number 'export default @lazy(172);
' '@lazy(172): native values are named by their row in lazy_bindings.def'
refuses lazy-unknown-name 'export default @lazy(nope);
' '@lazy(nope): lazy_bindings.def has no row of that name'
refuses lazy-computed 'export default @lazy(a.b);
' '@lazy takes one row name of lazy_bindings.def'
setup
printf 'KIV_LAZY_BINDING(helper_row, "again")\n' >> root/lazy.def
printf 'export default 1;\n' > root/node/a.js
out=$(generate)
if [ $? -eq 0 ] || [[ "$out" != *"lazy.def: helper_row is a row twice"* ]]; then
  printf 'lazy-twice: wanted a failure with lazy.def: helper_row is a row twice\n--- got:\n%s\n' "$out"
  failures=$((failures + 1))
fi
refuses error-number 'export default @makeErrorWithCode(1, "a");
' 'node/a.js:1: @makeErrorWithCode(1, ...): name the row of codes.def, not its number: write @makeErrorWithCode(ERR_ONE, ...)'
refuses error-unknown 'export default @makeErrorWithCode(ERR_NOPE);
' '@makeErrorWithCode(ERR_NOPE, ...): codes.def has no row of that name'
refuses error-computed 'export default @makeErrorWithCode(row + 1, "a");
' "node/a.js:1: @makeErrorWithCode's first argument names a row of codes.def"
refuses non-ascii 'export default "caf'$'\xc3\xa9''";
' 'node/a.js:1: built-in sources must be ASCII'
refuses unterminated 'var s = "abc;
export default s;
' 'unterminated string'

# Module-level integer constants are written as literals where they are used (a scope lookup each
# use otherwise); keys, members, shorthand properties and other values keep their form.
setup
cat > root/node/a.js <<'EOF2'
const kA = 1 << 0
const kB = 1 << 3
const kAB = kA | kB
const kBig = 0x40000000
const kHalf = 1.5
function f(s) { return (s.state & kAB) !== 0 ? { kA, b: kB } : [kA, kB, kBig, kHalf] }
var o = { kA: 1 }, m = o.kA + `${kB}` + kA.toString() + -kA
var u = o.x === undefined ? NaN : -Infinity, v = undefined.x, w = o.undefined
undefined
export default { f, kA, undefined };
EOF2
printf 'export default 2;\n' > root/node/b.js
generate || failures=$((failures + 1))
for want in '"const kAB = 1 | 8\n"' \
  '"function f(s) { return (s.state & 9) !== 0 \? { kA: 1, b: 8 } : [1, 8, 1073741824, kHalf] }\n"' \
  '"var o = { kA: 1 }, m = o.kA + `${8}` + (1).toString() + -1\n"' \
  '"var u = o.x === (void 0) \? (0 / 0) : -(1 / 0), v = (void 0).x, w = o.undefined\n"' '"undefined\n"' \
  '"return { f, kA: 1, undefined: (void 0) };\n"'; do
  grep -qF -- "$want" out/builtin_modules.generated.cpp || { printf 'inlined text lacks: %s\n' "$want"; failures=$((failures + 1)); }
done
# A binding of the same name anywhere in the file would be shadowed by the literal: refused.
for shadow in 'function g(kA) { return kA }' 'var x = 1, kA = 2' 'let { kA } = o' 'var h = kA => kA' \
  'try {} catch (kA) {}' 'function g() { let q, kA }' 'var h = (a, { kA }) => a' 'class C { kA() {} }'; do
  refuses "shadow: $shadow" "const kA = 1
$shadow
export default 1;
" 'node/a.js:2: kA is a module constant written as a literal where it is used'
done

# The registry: script modules, then native ones; the header names every id.
setup
printf 'internal:helper\nnode:a\nkiv:test native\nutf-8-validate native\n' > root/registry.txt
printf 'export default require("utf-8-validate");\n' > root/node/a.js
generate || failures=$((failures + 1))
grep -qF '"return @createInternalModuleById(3);\n"' out/builtin_modules.generated.cpp || { echo "native module id: wrong"; failures=$((failures + 1)); }
for want in 'inline constexpr unsigned script_module_count = 2;' 'inline constexpr unsigned module_count = 4;' \
  'inline constexpr unsigned internal_helper = 0;  // internal:helper' 'inline constexpr unsigned utf_8_validate = 3;  // utf-8-validate'; do
  grep -qF -- "$want" out/builtin_modules.generated.h || { printf 'generated header lacks: %s\n' "$want"; failures=$((failures + 1)); }
done
# The names by id, which the specifier table is built from.
names='registry_module_names[module_count] = {
    "internal:helper",
    "node:a",
    "kiv:test",
    "utf-8-validate",
};'
[[ "$(cat out/builtin_modules.generated.h)" == *"$names"* ]] || { echo "generated header lacks the names by id"; failures=$((failures + 1)); }
while IFS='|' read -r name registry want; do
  setup
  printf "$registry" > root/registry.txt
  out=$(generate)
  [[ $? -ne 0 && "$out" == *"$want"* ]] || { printf '%s: wanted a failure with %s, got: %s\n' "$name" "$want" "$out"; failures=$((failures + 1)); }
done <<'CASES'
script-after-native|internal:helper\nkiv:test native\nnode:a\n|registry.txt:3: node:a: script modules come before the native ones
bad-marker|internal:helper\nkiv:test builtin\n|registry.txt:2: expected '<module name> [native]'
twice|internal:helper\nnode:a\ninternal:helper native\n|registry.txt:3: internal:helper is listed twice
one-cxx-name|internal:helper\nnode:a\nnode:a-b native\nnode:a/b native\n|registry.txt:4: node:a/b and node:a-b have one C++ name, module_id::node_a_b
CASES

setup
printf 'export default 1;\n' > root/node/c.js
out=$(generate)
[[ $? -ne 0 && "$out" == *"node/c.js: node:c is not in registry.txt"* ]] || { echo "unlisted module: $out"; failures=$((failures + 1)); }
exit $((failures > 0))
