# Where the frame of a function (or module) waiting at an await is placed: at the `await` keyword,
# as node places it, whatever the operand is. A variable or a parenthesised one records no place of
# its own, so the frame must not take the place of the expression before the await (here the
# Math.max call on the line above). A method shows its own name (node prints "K.k").
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

prelude='async function fail() { await null; throw new Error("x") }
function show(e) { console.log(e.stack.split("\n")[2].trim().replaceAll(process.cwd() + "/", "")) }
const o = { get m() { return fail() } }'

# case name | file extension | program (after the prelude's three lines) | wanted frame
cases=(
"module-variable|mjs|const p = fail(); const z = Math.max(1, 2)
try {
  await p
} catch (e) { show(e) }|at async module-variable.mjs:6:3"
"module-parenthesised|mjs|const p = fail(); const z = Math.max(1, 2)
try {
  await (p)
} catch (e) { show(e) }|at async module-parenthesised.mjs:6:3"
"module-call|mjs|const z = Math.max(1, 2)
try {
  await fail()
} catch (e) { show(e) }|at async module-call.mjs:6:3"
"function-variable|js|async function g() {
  const p = fail(); const z = Math.max(1, 2)
  await p
}
g().catch(show)|at async g (function-variable.js:6:3)"
"function-comma|js|async function g() {
  const p = fail(); const z = Math.max(1, 2)
  await (0, p)
}
g().catch(show)|at async g (function-comma.js:6:3)"
"function-member|js|async function g() {
  const z = Math.max(1, 2)
  await o.m
}
g().catch(show)|at async g (function-member.js:6:3)"
"function-split-lines|js|async function g() {
  const p = fail(); const z = Math.max(1, 2)
  await (
    p)
}
g().catch(show)|at async g (function-split-lines.js:6:3)"
"function-nested-await|js|async function g() {
  const p = fail(); const z = Math.max(1, 2)
  await await p
}
g().catch(show)|at async g (function-nested-await.js:6:9)"
"function-inside-expression|js|async function g() {
  const p = fail(); const z = Math.max(1, 2)
  const v = [z, await p]
}
g().catch(show)|at async g (function-inside-expression.js:6:17)"
"arrow-block|js|const g = async () => {
  const p = fail(); const z = Math.max(1, 2)
  await p
}
g().catch(show)|at async g (arrow-block.js:6:3)"
"arrow-expression|js|const p = fail(); const z = Math.max(1, 2)
const g = async () =>
  await (p)
g().catch(show)|at async g (arrow-expression.js:6:3)"
"method-operand|js|class K { async k() {
  const p = fail(); const z = Math.max(1, 2)
  return 1 + await p
} }
new K().k().catch(show)|at async k (method-operand.js:6:14)"
# for await waits at the loop's binding, as node shows it, also over a plain iterable of promises.
"for-await|js|const source = { [Symbol.asyncIterator]() { return { next: () => fail() } } }
async function g() {
  const z = Math.max(1, 2)
  for await (const v of source) void v
}
g().catch(show)|at async g (for-await.js:7:20)"
"for-await-array|js|async function g() {
  const p = fail(); const z = Math.max(1, 2)
  for await (const v of [p]) void v
}
g().catch(show)|at async g (for-await-array.js:6:20)"
)

for entry in "${cases[@]}"; do
  name=${entry%%|*}
  rest=${entry#*|}
  extension=${rest%%|*}
  rest=${rest#*|}
  program=${rest%%|*}
  want=${rest#*|}
  printf '%s\n%s\n' "$prelude" "$program" > "$name.$extension"
  check_run "$name" 0 "$want" "" "$name.$extension"
done

exit $((failures > 0))
