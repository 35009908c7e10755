# Names and frames of async functions resumed after an await, beside node's output for the same
# programs: a function named by its binding (an async arrow, an async or generator function
# expression) keeps that name after its first await, in its own frame and as "async name" in the
# frames of the functions awaiting it; a module waiting at a top-level await shows as
# "async <place>". The differences this runtime keeps on purpose are those of stack_text.test.sh
# (a method shows its own name: node prints "K.m" and "Object.prop"; paths instead of file URLs).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

show='function show(e, lines = 8) { console.log(e.stack.split("\n").slice(0, lines).join("\n").replaceAll(process.cwd() + "/", "")) }'

# case name | file extension | program | wanted output
cases=(
"chain|js|const tick = () => new Promise(r => setTimeout(r, 1))
const load = async () => { await tick(); throw new Error(\"boom\") }
const outer = async () => { await load() }
class K { async m() { await outer() } static async s() { await new K().m() } }
async function named() { await K.s() }
const obj = { prop: async () => { await named() } }
obj.prop().catch(e => show(e))|Error: boom
    at load (chain.js:2:48)
    at async outer (chain.js:3:29)
    at async m (chain.js:4:23)
    at async s (chain.js:4:58)
    at async named (chain.js:5:26)
    at async prop (chain.js:6:35)"
# Function expressions named by their binding, async and generator ones (node shows its own
# microtask frame between g and c).
"expressions|js|const g = async function () { await null; throw new Error(\"g\") }
const h = function* () { yield 1; throw new Error(\"h\") }
const o = { p: async () => { await null; await Promise.reject(new Error(\"p\")) } }
async function c() { await g() }
c().catch(e => show(e))
const it = h(); it.next()
try { it.next() } catch (e) { show(e, 2) }
o.p().catch(e => show(e, 2))|Error: h
    at h (expressions.js:2:41)
Error: g
    at g (expressions.js:1:49)
    at async c (expressions.js:4:22)
Error: p
    at p (expressions.js:3:63)"
# Built-in async functions show as native frames, and what awaits them follows; an assertion
# error cut at the built-in that made it keeps those frames (node shows the same names).
"builtins|js|const assert = require(\"assert\")
async function direct() { await assert.rejects(Promise.reject(null), { code: \"FOO\" }) }
async function nested() { await assert.rejects(assert.rejects(Promise.reject(null), { code: \"FOO\" }), (e) => { show(e, 10); return true }) }
direct().catch(e => show(e)).then(nested)|AssertionError [ERR_ASSERTION]: Expected values to be strictly deep-equal:
+ actual - expected

+ null
- {
-   code: 'FOO'
- }
    at async direct (builtins.js:2:27)
AssertionError [ERR_ASSERTION]: Expected values to be strictly deep-equal:
+ actual - expected

+ null
- {
-   code: 'FOO'
- }
    at async waitForActual (<anonymous>)
    at async rejects (<anonymous>)
    at async nested (builtins.js:3:27)"
# A module's top level waiting for the function: its frame is the await's place.
"module|mjs|async function f() { await null; throw new Error(\"in f\") }
const later = async () => { await null; throw new Error(\"later\") }
try { await f() } catch (e) { show(e) }
await null
try { await later() } catch (e) { show(e) }
try { throw new Error(\"own\") } catch (e) { show(e) }|Error: in f
    at f (module.mjs:1:40)
    at async module.mjs:3:7
Error: later
    at later (module.mjs:2:47)
    at async module.mjs:5:7
Error: own
    at module.mjs:6:13"
)

for entry in "${cases[@]}"; do
  name=${entry%%|*}
  rest=${entry#*|}
  extension=${rest%%|*}
  rest=${rest#*|}
  program=${rest%%|*}
  want=${rest#*|}
  printf '%s\n%s\n' "$program" "$show" > "$name.$extension"
  check_run "$name" 0 "$want" "" "$name.$extension"
done

# The error output of an uncaught error from an awaited async arrow names it, and shows the
# module waiting for it.
cat > uncaught.mjs <<'EOF'
const fail = async () => { await null; throw new Error("x") }
await fail()
EOF
check_run uncaught 1 "" "error: x" uncaught.mjs
frames=$(grep "^      at " "$work/uncaught.err")
want="      at fail ($work/uncaught.mjs:1:46)
      at async $work/uncaught.mjs:2:1"
if [ "$frames" != "$want" ]; then
  printf 'uncaught: frames\n%s\n--- wanted:\n%s\n' "$frames" "$want"
  failures=$((failures + 1))
fi

exit $((failures > 0))
