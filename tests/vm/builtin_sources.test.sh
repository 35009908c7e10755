# The build step that combines the built-in script functions (cmake/generate_builtins.py): a unit it
# cannot read rightly stops the build with the file, the line and the reason; a good unit gives
# contiguous ranges with its attributes, and outputs that did not change are not rewritten.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
generator="$KIV_TEST_DIR/../../cmake/generate_builtins.py"
# Two script modules and two native ones after them (node:module is id 3).
printf '# test registry\ninternal:one\nnode:two\nkiv:test native\nnode:module native\n' > registry.txt
# Three error codes: rows 0, 1 and 2.
printf '// rows\nKIV_ERROR_CODE(ABORT_ERR, Error, "AbortError", "ABORT_ERR")\nKIV_ERROR_CODE(ERR_ONE, TypeError, "TypeError", "ERR_ONE")\nKIV_ERROR_CODE(ERR_TWO, RangeError, "RangeError", "ERR_TWO")\n' > codes.def
# A second native's table; a row's trailing number comment must be its number.
printf '// kinds\nKIV_SAMPLE_KIND(first, "a")  // 0\nKIV_SAMPLE_KIND(second)\n' > kinds.def
# Values that script and native code share: bits 0 and 2.
printf '// bits\nKIV_SAMPLE_FLAG(first_bit, 1 << 0)\nKIV_SAMPLE_FLAG(third_bit, (1 << 2))  // the third\n' > flags.def

# One case a row: name | unit text (printf escapes) | text the error must contain.
while IFS='|' read -r name unit want; do
  mkdir -p "$name"
  printf 'unit.js Sample\n' > "$name/modules.txt"
  printf "$unit" > "$name/unit.js"
  out=$(python3 "$generator" --manifest "$name/modules.txt" --out-dir "$name/out" --registry registry.txt --call-kinds makeErrorWithCode=codes.def --call-kinds inherits=kinds.def --constants flag=flags.def 2>&1); status=$?
  if [ "$status" -eq 0 ] || [[ "$out" != *"$want"* ]]; then
    printf '%s: exit %s, wanted a failure with "%s", got:\n%s\n' "$name" "$status" "$want" "$out"
    failures=$((failures + 1))
  fi
done <<'CASES'
unclosed|function f(a) {\n  return a;\n|unit.js:1: function f has no closing line
stray-code|var x = 1;\nfunction f() {\n}\n|unit.js:1: expected a function at column 0
unknown-attribute|// @hidden\nfunction f() {\n}\n|unit.js:1: unknown attribute @hidden
dangling-attribute|function f() {\n}\n// @private\n|attributes at the end of the unit belong to no function
recursive-alone|// @recursive\nfunction f() {\n}\n|unit.js:2: @recursive goes with @private
two-names|// @name a\n// @getter b\nfunction f() {\n}\n|unit.js:2: a function has one name
duplicate|function f() {\n}\nfunction f() {\n}\n|two functions have one name
not-ascii|function f() {\n  return "\xc3\xa9";\n}\n|unit.js:2: built-in sources must be ASCII
empty|// nothing here\n|a unit holds at least one function
module-number|function f() {\n  return @createInternalModuleById(8);\n}\n|function f: @createInternalModuleById(8): name the module
module-unknown|function f() {\n  return @createInternalModuleById("node:three");\n}\n|@createInternalModuleById("node:three"): no built-in module has that name
error-number|function f() {\n  throw @makeErrorWithCode(1, "a");\n}\n|function f: @makeErrorWithCode(1, ...): name the row of codes.def, not its number: write @makeErrorWithCode(ERR_ONE, ...)
error-unknown|function f() {\n  throw @makeErrorWithCode(ERR_NOPE);\n}\n|@makeErrorWithCode(ERR_NOPE, ...): codes.def has no row of that name
kind-number|function f(a) {\n  return @inherits(1, a);\n}\n|function f: @inherits(1, ...): name the row of kinds.def, not its number: write @inherits(second, ...)
error-computed|function f(row) {\n  throw @makeErrorWithCode(row + 1, "a");\n}\n|function f: @makeErrorWithCode's first argument names a row of codes.def
constant-number|function f(a) {\n  return a & @flag(4);\n}\n|function f: @flag(4): name the row of flags.def, not its value
constant-unknown|function f(a) {\n  return a & @flag(second_bit);\n}\n|function f: @flag(second_bit): flags.def has no row of that name
constant-computed|function f(a, b) {\n  return a & @flag(b + 1);\n}\n|function f: @flag takes one row name of flags.def
CASES

# A table whose number comment is not the row's number.
printf 'unit.js Sample\n' > stale-number.txt
printf 'function f() {\n}\n' > unit.js
printf 'KIV_SAMPLE_KIND(first)  // 0\nKIV_SAMPLE_KIND(second)  // 2\n' > stale.def
out=$(python3 "$generator" --manifest stale-number.txt --out-dir stale-out --registry registry.txt --call-kinds inherits=stale.def 2>&1)
[[ $? -ne 0 && "$out" == *"stale.def: the row of second is number 1, not 2"* ]] || { echo "stale number comment: $out"; failures=$((failures + 1)); }

# A table value that is not an integer of digits, << and |.
printf 'KIV_SAMPLE_FLAG(bit, 1 + x)\n' > bad-value.def
out=$(python3 "$generator" --manifest stale-number.txt --out-dir bad-value-out --registry registry.txt --constants flag=bad-value.def 2>&1)
[[ $? -ne 0 && "$out" == *"bad-value.def: the value of bit is not an integer of digits, << and |"* ]] || { echo "bad constant value: $out"; failures=$((failures + 1)); }

# Named values are written as the rows' values.
mkdir -p constants
printf 'unit.js Constants\n' > constants/modules.txt
printf 'function f(a) {\n  return (a & @flag(third_bit)) | @flag( first_bit ) | @flag(third_bit);\n}\n' > constants/unit.js
python3 "$generator" --manifest constants/modules.txt --out-dir constants/out --registry registry.txt --constants flag=flags.def \
  && grep -qF 'return (a & 4) | 1 | 4;' constants/out/builtin_functions.generated.cpp \
  || { echo "constants: the rows' values were not written"; failures=$((failures + 1)); }

# A good unit: attributes, an async function, comment lines dropped from the body.
mkdir -p good
printf 'good.js Good\n' > good/modules.txt
cat > good/good.js <<'UNIT'
// @private
// @recursive
// @getter size
function size() {
  // not in the text
  return 1;
}

// @constructible
async function make(a, b) {
  return a + b;
}

function reach() {
  return [@createInternalModuleById("node:two"), @createInternalModuleById('node:module')];
}

function fail(a) {
  throw @makeErrorWithCode( ERR_TWO, a) || @makeErrorWithCode(ABORT_ERR) || @inherits(second, a);
}
UNIT
if ! python3 "$generator" --manifest good/modules.txt --out-dir good/out --registry registry.txt --call-kinds makeErrorWithCode=codes.def --call-kinds inherits=kinds.def; then
  echo "good: the generator failed"; failures=$((failures + 1))
fi
records=$(grep -F '{BuiltinModuleId::Good' good/out/builtin_functions.generated.cpp)
want_records='    {BuiltinModuleId::Good, 0, 39, true, true, false, false, "get size", nullptr, "size"},
    {BuiltinModuleId::Good, 39, 92, false, false, true, false, nullptr, nullptr, "make"},
    {BuiltinModuleId::Good, 92, 190, false, false, false, false, nullptr, nullptr, "reach"},
    {BuiltinModuleId::Good, 190, 296, false, false, false, false, nullptr, nullptr, "fail"},'
if [ "$records" != "$want_records" ]; then
  printf 'good: records\n%s\n--- wanted:\n%s\n' "$records" "$want_records"; failures=$((failures + 1))
fi
if grep -q "not in the text" good/out/builtin_functions.generated.cpp; then
  echo "good: a comment line reached the text"; failures=$((failures + 1))
fi
grep -qF '"(async function (a, b) {\"use strict\";return a + b;})\n"' good/out/builtin_functions.generated.cpp \
  || { echo "good: the async function's text is not as written"; failures=$((failures + 1)); }
grep -qF 'return [@createInternalModuleById(1), @createInternalModuleById(3)];' good/out/builtin_functions.generated.cpp \
  || { echo "good: module names were not turned into registry ids"; failures=$((failures + 1)); }
grep -qF 'throw @makeErrorWithCode(2, a) || @makeErrorWithCode(0) || @inherits(1, a);' good/out/builtin_functions.generated.cpp \
  || { echo "good: error code names were not turned into row numbers"; failures=$((failures + 1)); }
# Unchanged outputs keep their time stamps, so nothing that includes them rebuilds.
touch -d '2000-01-01' good/out/builtin_functions.generated.h
python3 "$generator" --manifest good/modules.txt --out-dir good/out --registry registry.txt --call-kinds makeErrorWithCode=codes.def --call-kinds inherits=kinds.def
[ "$(stat -c %Y good/out/builtin_functions.generated.h)" = "$(date -d '2000-01-01' +%s)" ] \
  || { echo "good: an unchanged header was rewritten"; failures=$((failures + 1)); }
exit $((failures > 0))
