# The engine's promise hooks as node exposes them: v8.promiseHooks (init with the parent promise,
# before/after around reaction jobs, settled), async_hooks' PROMISE resources, and the
# 'multipleResolves' event of a resolving function called again. Also code the optimizing tiers
# compiled before a hook was enabled: its promises must reach the hooks afterwards.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > v8_hooks.js <<'JS'
const { promiseHooks } = require("v8");
const names = new Map();
const name = (p) => names.get(p) ?? "?";
const log = [];
const stop = promiseHooks.createHook({
  init(promise, parent) { names.set(promise, "p" + names.size); log.push(`init ${name(promise)} parent ${parent === undefined ? "-" : name(parent)}`); },
  before(promise) { log.push(`before ${name(promise)}`); },
  after(promise) { log.push(`after ${name(promise)}`); },
  settled(promise) { log.push(`settled ${name(promise)}`); },
});
const a = Promise.resolve(1);
const b = a.then((v) => { log.push("callback " + v); });
b.then(() => {
  stop();
  Promise.resolve().then(() => {
    console.log(log.join("\n"));
    const attempt = (f) => { try { f(); return "ok"; } catch (e) { return e.code; } };
    console.log(attempt(() => promiseHooks.onInit(async () => {})), attempt(() => promiseHooks.onBefore(5)), attempt(() => promiseHooks.onSettled(async function* () {})));
  });
});
JS
check_kiv v8_hooks 0 'init p0 parent -
settled p0
init p1 parent p0
init p2 parent p1
before p1
callback 1
settled p1
after p1
before p2
ERR_INVALID_ARG_TYPE ERR_INVALID_ARG_TYPE ERR_INVALID_ARG_TYPE' "" v8_hooks.js

# Settling: the executor's resolve and reject, Promise.resolve and Promise.reject; a hook's error
# becomes an uncaught exception after the other hooks ran.
cat > settled.js <<'JS'
const { promiseHooks } = require("v8");
const seen = [];
const stop = promiseHooks.onSettled((p) => seen.push(p));
let resolveIt;
const p1 = new Promise((r) => { resolveIt = r; });
const p2 = new Promise((_, reject) => reject(new Error("x")));
p2.catch(() => {});
const p3 = Promise.resolve(3);
const p4 = Promise.reject(4);
p4.catch(() => {});
resolveIt();
console.log(seen.length >= 4, seen.includes(p1), seen.includes(p2), seen.includes(p3), seen.includes(p4));
stop();
process.on("uncaughtException", (e) => console.log("uncaught " + e.message));
const stopThrowing = promiseHooks.onInit(() => { stopThrowing(); throw new Error("init hook"); });
let other = 0;
const stopOther = promiseHooks.onInit(() => { other++; });
Promise.resolve();
stopOther();
setImmediate(() => console.log("other " + other));
JS
check_kiv settled 0 'true true true true true
uncaught init hook
other 1' "" settled.js

# async_hooks: promises are PROMISE resources, triggered by the promise whose then made them, and
# the callbacks run with their ids.
cat > resources.js <<'JS'
const async_hooks = require("async_hooks");
const events = [];
const hook = async_hooks.createHook({
  init(id, type, trigger) { if (type === "PROMISE") events.push(`init ${id} trigger ${trigger}`); },
  before(id) { events.push(`before ${id}`); },
  after(id) { events.push(`after ${id}`); },
  promiseResolve(id) { events.push(`resolve ${id}`); },
}).enable();
const a = Promise.resolve(42);
let inside;
a.then(() => { inside = async_hooks.executionAsyncId(); }).then(() => {
  hook.disable();
  const first = events[0].split(" ")[1];
  console.log(events[0] === `init ${first} trigger 1`, events.includes(`init ${+first + 1} trigger ${first}`), inside === +first + 1);
  console.log(events.includes(`before ${+first + 1}`), events.includes(`after ${+first + 1}`), events.includes(`resolve ${first}`));
});
JS
check_kiv resources 0 'true true true
true true true' "" resources.js

# The promises node's engine makes and the hooks see, in node's order: an await of a plain value
# wraps it in a promise made by the function's promise and resumes inside the before and after of
# a throwaway promise; resolving with a promise runs a job inside the resolved promise's before and
# after, whose `then` makes a promise of its own. The runtime's own awaits stay unseen.
cat > awaits.js <<'JS'
const async_hooks = require("async_hooks");
const ids = new Map();
const name = (id) => ids.get(id) ?? "?";
const log = [];
const hook = async_hooks.createHook({
  init(id, type, trigger) { if (type !== "PROMISE") return; ids.set(id, "p" + ids.size); log.push(`init ${name(id)} from ${name(trigger)}`); },
  before(id) { if (ids.has(id)) log.push(`before ${name(id)}`); },
  after(id) { if (ids.has(id)) log.push(`after ${name(id)}`); },
}).enable();
async function plain() { await null; log.push(`resumed in ${name(async_hooks.executionAsyncId())}`); }
async function adopting() { return Promise.resolve(); }
plain().then(() => adopting()).then(() => {
  hook.disable();
  console.log(log.join("\n"));
});
JS
check_kiv awaits 0 'init p0 from ?
init p1 from p0
init p2 from p1
init p3 from p0
init p4 from p3
before p2
resumed in p2
after p2
before p3
init p5 from p3
init p6 from p3
after p3
before p5
init p7 from p6
after p5
before p3
init p8 from p5
after p3
before p7
after p7
before p8
after p8
before p4' "" awaits.js

# A resolving function called again: 'multipleResolves' on the next tick, with a deprecation warning.
cat > multiple.js <<'JS'
process.on("multipleResolves", (type, promise, value) => console.log(type, promise instanceof Promise, value));
new Promise((resolve, reject) => { resolve(1); resolve(2); reject(3); });
console.log("sync end");
JS
check_kiv multiple 0 'sync end
resolve true 2
reject true 3' "DEP0160" multiple.js

# Optimized code from before the hooks were enabled: every promise made afterwards is heard.
cat > optimized.js <<'JS'
function make(i) { return Promise.resolve(i).then((v) => v + 1); }
async function run(i) { return i; }
for (let i = 0; i < 200000; i++) { make(i); run(i); }
let inits = 0;
const stop = require("v8").promiseHooks.onInit(() => { inits++; });
for (let i = 0; i < 1000; i++) { make(i); run(i); }
stop();
console.log(inits);
JS
check_kiv optimized 0 '3000' "" optimized.js

# A promise resolved with a thenable or a pending promise settles later: settled and promiseResolve
# come then, not when it was resolved.
cat > thenable_settled.js <<'JS'
const { promiseHooks } = require("v8");
const async_hooks = require("async_hooks");
const log = [];
const names = new Map();
const tracked = (p, label) => { names.set(p, label); return p; };
const stop = promiseHooks.onSettled((p) => { if (names.has(p)) log.push("settled " + names.get(p)); });
const ids = new Map();
const hook = async_hooks.createHook({
  init(id, type) { if (type === "PROMISE" && making !== null) { ids.set(id, making); making = null; } },
  promiseResolve(id) { if (ids.has(id)) log.push("promiseResolve " + ids.get(id)); },
}).enable();
let later, laterReject, inner, making = null;
const make = (label, executor) => { making = label; return tracked(new Promise(executor), label); };
const viaThenable = make("thenable", (r) => { r({ then(res) { later = res; } }); });
const viaRejecting = make("rejecting", (r) => { r({ then(_, rej) { laterReject = rej; } }); });
const viaPending = make("pending", (r) => { r(new Promise((rr) => { inner = rr; })); });
viaRejecting.catch(() => {});
log.push("resolved all");
setTimeout(() => {
  log.push("settling");
  later(1);
  laterReject(2);
  inner(3);
  setTimeout(() => {
    hook.disable();
    stop();
    console.log(log.join("\n"));
  }, 5);
}, 5);
JS
check_kiv thenable_settled 0 'resolved all
settling
settled thenable
promiseResolve thenable
settled rejecting
promiseResolve rejecting
settled pending
promiseResolve pending' "" thenable_settled.js

exit $((failures > 0))
