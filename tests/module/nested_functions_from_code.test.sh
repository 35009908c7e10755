# Nested functions of a module run from its compiled code (the transpiler cache entry with the
# engine's code): functions first named, printed, constructed or called late, closures, generators,
# classes with private members, eval, and a stack line, print the same as a run without the cache.
# The engine leaves the names and rare data of such functions encoded until they are read.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
unset XDG_CACHE_HOME
cache=$work/cache
export KIV_RUNTIME_TRANSPILER_CACHE_PATH=$cache

fail() {
  printf '%s\n' "$*"
  failures=$((failures + 1))
}

cp "$KIV_TEST_DIR/fixtures/nested_functions/nested.cjs" nested.cjs
echo "require('./nested.cjs').then((text) => console.log(text));" > entry.cjs
mkdir esm
# The same module as an ES module (its code is a module's, not a CommonJS wrapper's).
sed -e "s/^'use strict';//" -e 's/^module.exports = /export default /' nested.cjs > esm/nested.mjs
echo "import done from './nested.mjs'; console.log(await done);" > esm/entry.mjs

codes() { [ -d "$cache" ] && grep -l --null-data -F kivcode1 "$cache"/*.pile 2>/dev/null | tr -d '\0' | sort; }
count_codes() { codes | grep -c . ; }

for row in "cjs entry.cjs" "esm esm/entry.mjs"; do
  set -- $row
  want=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH=0 "$KIV" run "$2" 2>&1 </dev/null)
  # Lines that do not depend on how the engine prints texts or errors.
  for line in \
    "names: neverCalled inferred arrow method get getter computed inner bound neverCalled" \
    "lengths: 1 1 1 1" \
    "early new: ReferenceError " \
    "late new: made late" \
    "closure: 2 0" \
    "class: CIRCLE/1 square SQUARE/2 2 shape" \
    "stack: Error: boom | at thrower (nested." \
    "eval: local function" \
    "loop closures: 0,10,20" \
    "new.target: called targets" \
    "called late: 3 inferred 42 method getter" \
    "async: ab awaited done!" \
    "timer: inferred 10"; do
    case "$want" in *"$line"*) ;; *) fail "$1 without the cache: no line '$line' in: $want" ;; esac
  done
  before=$(count_codes)
  check_run "$1 first run" 0 "$want" "" "$2"
  for try in 1 2 3 4 5; do
    [ "$(count_codes)" -gt "$before" ] && break
    check_run "$1 run $try without code" 0 "$want" "" "$2"
  done
  [ "$(count_codes)" -gt "$before" ] || fail "$1: no entry got compiled code"
  check_run "$1 with code" 0 "$want" "" "$2"
  check_run "$1 with code again" 0 "$want" "" "$2"
done

exit $((failures > 0))
