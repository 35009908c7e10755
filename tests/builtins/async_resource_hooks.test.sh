# node:async_hooks: the hooks hear the runtime's own resources. Each of Timeout, Immediate,
# Microtask, TickObject, a cleared timer and immediate, an interval and an fs request gets init,
# before and after around each callback, and destroy; the callback sees its own id, its trigger and
# its resource; an fs callback keeps the AsyncLocalStorage store; a hook disabled inside a callback
# hears no more. An uncaught exception's handler runs as the resource that threw, which then gets
# its after. A hook enabled inside a callback queued while none listened hears that callback's
# after. A hook that throws ends the process (aborting it under --abort-on-uncaught-exception).
# --abort-on-uncaught-exception aborts on an error nothing captures, but not on one a domain
# listening for errors takes. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
# The abort cases would leave core files.
ulimit -c 0

cat > hooks.cjs <<'JS'
const { createHook, executionAsyncId, triggerAsyncId, executionAsyncResource, AsyncLocalStorage } = require("async_hooks");
const fs = require("fs");
const byId = new Map();
const order = [];
const mark = (id, what) => { const r = byId.get(id); if (r) r.events.push(what); };
const hook = createHook({
  init(id, type, trigger, resource) {
    if (type === "PROMISE") return;
    const r = { type, trigger, resource, events: ["init"] };
    byId.set(id, r);
    order.push(id);
  },
  before(id) { mark(id, "before"); },
  after(id) { mark(id, "after"); },
  destroy(id) { mark(id, "destroy"); },
}).enable();
const inside = [];
// The last step waits for every callback below, not for a fixed time: a collection's pause under
// load may let a 1 ms interval's second run come after any deadline.
const callbacks = 7;
// what the callback sees: its own id, its trigger, its resource
const look = (label, resource) => {
  inside.push(label + " " + (byId.get(executionAsyncId())?.type) + " trigger=" + (triggerAsyncId() === 1 ? "top" : byId.get(triggerAsyncId())?.type) + (resource ? " resource=" + (executionAsyncResource() === resource) : ""));
  if (inside.length === callbacks) setTimeout(finish, 1);
};
const timeout = setTimeout(() => { look("timeout", timeout); process.nextTick(() => look("tick")); }, 1);
const immediate = setImmediate(() => look("immediate", immediate));
queueMicrotask(() => look("microtask"));
clearTimeout(setTimeout(() => {}, 5));
clearImmediate(setImmediate(() => {}));
let runs = 0;
const interval = setInterval(() => { look("interval", interval); if (++runs === 2) clearInterval(interval); }, 1);
const als = new AsyncLocalStorage();
als.run("store", () => fs.access(__filename, () => look("fs " + als.getStore())));
function finish() {
  hook.disable();
  setImmediate(() => {
    for (const id of order) {
      const r = byId.get(id);
      console.log(r.type, r.events.join(" "));
    }
    console.log(inside.sort().join("\n"));
  });
}
JS
check_run resources 0 "Timeout init before after destroy
Immediate init before after destroy
Microtask init before after destroy
Timeout init destroy
Immediate init destroy
Timeout init before after before after destroy
FSREQCALLBACK init before after destroy
TickObject init before after destroy
Timeout init before
fs store FSREQCALLBACK trigger=top
immediate Immediate trigger=top resource=true
interval Timeout trigger=top resource=true
interval Timeout trigger=top resource=true
microtask Microtask trigger=top
tick TickObject trigger=Timeout
timeout Timeout trigger=top resource=true" "" hooks.cjs

cat > uncaught.cjs <<'JS'
const { createHook, executionAsyncId } = require("async_hooks");
let id, events = [];
createHook({
  init(asyncId, type) { if (type === "Immediate" && id === undefined) id = asyncId; },
  before(asyncId) { if (asyncId === id) events.push("before"); },
  after(asyncId) { if (asyncId === id) events.push("after"); },
}).enable();
process.on("uncaughtException", (error) => {
  events.push("handler " + error.message + " " + (executionAsyncId() === id));
});
setImmediate(() => { events.push("callback"); throw new Error("boom"); });
setTimeout(() => console.log(events.join("\n"), executionAsyncId() !== id), 10);
JS
check_run uncaught 0 "before
callback
handler boom true
after true" "" uncaught.cjs

cat > late.cjs <<'JS'
const { createHook, executionAsyncId } = require("async_hooks");
const log = [];
let hook = null;
// A hook enabled inside a callback queued before any hook listened hears that callback's after.
function enableIn(label, fail) {
  return () => {
    const before = executionAsyncId();
    hook = createHook({ after(id) { if (id === lateId) log.push(label + " after"); } }).enable();
    var lateId = executionAsyncId();
    log.push(label + " inside " + (lateId !== 1) + " " + (before === 1 || before === lateId));
    if (fail) throw new Error(label);
  };
}
process.on("uncaughtException", (e) => log.push("uncaught " + e.message));
const next = [
  () => setTimeout(enableIn("timeout"), 1),
  () => setImmediate(enableIn("immediate")),
  () => setTimeout(enableIn("throwing", true), 1),
];
let step = 0;
function run() {
  if (hook) { hook.disable(); hook = null; }
  if (step < next.length) { next[step++](); setTimeout(run, 20); }
  else console.log(log.join("\n"));
}
run();
JS
check_run late-enable 0 "timeout inside true true
timeout after
immediate inside true true
immediate after
throwing inside true true
uncaught throwing
throwing after" "" late.cjs

cat > throwing.cjs <<'JS'
require("async_hooks").createHook({ init() { throw new Error("hook failed"); } }).enable();
setTimeout(() => console.log("not reached"), 1);
JS
check_run throwing 1 "" "hook failed" throwing.cjs
check_kiv throwing-abort 134 "" "hook failed" --abort-on-uncaught-exception throwing.cjs

cat > abort.cjs <<'JS'
const domain = require("domain");
const d = domain.create();
if (process.argv[2] === "caught") {
  d.on("error", (error) => console.log("domain", error.message));
  d.run(() => setImmediate(() => { throw new Error("taken"); }));
} else {
  d.run(() => { throw new Error("not taken"); });
}
JS
check_kiv abort-caught 0 "domain taken" "" --abort-on-uncaught-exception abort.cjs caught
check_kiv abort-uncaught 134 "" "not taken" --abort-on-uncaught-exception abort.cjs

exit $((failures > 0))
