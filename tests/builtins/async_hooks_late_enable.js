// Hooks enabled inside a callback queued while none listened: that callback's after is heard, and
// its destroy, the callback being its resource's last (a timeout, an immediate, a tick). No before:
// it had begun already.
const { createHook, executionAsyncId } = require("async_hooks");

const lines = [];
let current = 0;
const hook = createHook({
  before(id) { if (id === current) lines.push("before"); },
  after(id) { if (id === current) lines.push("after"); },
  destroy(id) { if (id === current) { lines.push("destroy"); hook.disable(); setImmediate(next); } },
});

function enableIn(name) {
  hook.enable();
  current = executionAsyncId();
  lines.push(`${name}: own id ${current > 1}`);
}

const cases = [
  () => setTimeout(() => enableIn("timeout"), 1),
  () => setImmediate(() => enableIn("immediate")),
  () => process.nextTick(() => enableIn("tick")),
];

function next() {
  const run = cases.shift();
  if (run) run();
  else console.log(lines.join("\n"));
}
setTimeout(next, 1);
