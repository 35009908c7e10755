# for await over a plain (sync) iterable whose value is a rejected promise: the loop throws the
# rejection's reason, whether or not the iterator has a return method, and closing the iterator
# (called when it has one) never replaces that reason. A function doing so used to stay pending
# for ever when the iterator had no return method (an array's). Throwing into an async generator
# that delegates to a sync iterable without a throw method rejects with a TypeError. (node 20 keeps
# the older rules: it neither closes the iterator on a rejection nor makes that TypeError.)
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

cat > loops.mjs <<'EOF'
const log = (...a) => console.log(...a)
async function run(name, f) {
  try { log(name, "fulfilled", await f()) } catch (e) { log(name, "rejected", e instanceof Error ? `${e.constructor.name}: ${e.message}` : e) }
}
function iterable(values, extra = {}) {
  return { [Symbol.iterator]() {
    let i = 0
    // `extra` (return, a getter of it) is the iterator's prototype: its getter runs only when read.
    return Object.setPrototypeOf({ next: () => i < values.length ? { value: values[i++], done: false } : { value: undefined, done: true } }, extra)
  } }
}
const rejected = () => Promise.reject(new Error("y"))
await run("array", async () => { for await (const v of [1, rejected()]) log("got", v) })
await run("array-first", async () => { for await (const v of [rejected(), 2]) log("got", v) })
await run("closed", async () => { for await (const v of iterable([rejected()], { return() { log("return called"); return {} } })) log("got", v) })
await run("close-throws", async () => { for await (const v of iterable([rejected()], { return() { throw new Error("from return") } })) log("got", v) })
await run("return-getter-throws", async () => { for await (const v of iterable([rejected()], { get return() { throw new Error("getter") } })) log("got", v) })
await run("return-not-callable", async () => { for await (const v of iterable([rejected()], { return: 5 })) log("got", v) })
await run("caught-inside", async () => { try { for await (const v of [rejected()]) log("got", v) } catch (e) { return "caught " + e.message } })
async function* delegate() { yield* [1, 2] }
await run("throw-into-delegate", async () => { const g = delegate(); await g.next(); return await g.throw(new Error("t")) })
async function* delegateClosing() { yield* iterable([1, 2], { return() { log("return called"); return {} } }) }
await run("throw-into-delegate-closing", async () => { const g = delegateClosing(); await g.next(); return await g.throw(new Error("t")) })
log("end")
EOF
check_run loops 0 "got 1
array rejected Error: y
array-first rejected Error: y
return called
closed rejected Error: y
close-throws rejected Error: y
return-getter-throws rejected Error: y
return-not-callable rejected Error: y
caught-inside fulfilled caught y
throw-into-delegate rejected TypeError: Iterator does not provide a throw method.
return called
throw-into-delegate-closing rejected TypeError: Iterator does not provide a throw method.
end" "" loops.mjs

exit $((failures > 0))
