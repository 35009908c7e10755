# node:async_hooks: AsyncLocalStorage's store carried into timers, immediates, next ticks, microtasks,
# promise reactions and awaits queued inside run(), and not outside it; exit, nesting, enterWith,
# disable and snapshot; AsyncResource scopes with the hooks that hear them (destroy comes later);
# bind's names; the argument errors; EventEmitterAsyncResource over it. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > als.cjs <<'EOF2'
const { AsyncLocalStorage, AsyncResource, createHook, executionAsyncId, triggerAsyncId, executionAsyncResource } = require("async_hooks");
const als = new AsyncLocalStorage();
const seen = [];
const note = (label) => seen.push(label + "=" + als.getStore());
als.run("a", () => {
  note("sync");
  setTimeout(() => note("timeout"), 1);
  setImmediate(() => note("immediate"));
  process.nextTick(() => note("tick"));
  queueMicrotask(() => note("microtask"));
  Promise.resolve().then(() => note("then"));
  (async () => { await null; note("await"); await new Promise((r) => setTimeout(r, 2)); note("await-timer"); })();
  als.exit(() => note("exit"));
});
note("outside");
setImmediate(() => note("immediate-outside"));
Promise.resolve().then(() => note("then-outside"));
const other = new AsyncLocalStorage();
other.run(1, () => als.run(2, () => { seen.push("nested=" + other.getStore() + "," + als.getStore()); }));
// Everything queued above has run once the loop has nothing left: a timer of a fixed delay can
// fire before the immediates and the 2 ms timer when the machine is busy, in node as well.
process.once("beforeExit", () => {
  console.log(seen.sort().join("\n"));
  als.enterWith("entered");
  console.log(als.getStore());
  als.disable();
  console.log(als.getStore());
  const events = [];
    let thing = -1;
  const mine = (id) => id === thing;
  const hook = createHook({ init(id, type) { if (type === "Thing") { thing = id; events.push("init " + type); } }, before(id) { if (mine(id)) events.push("before"); }, after(id) { if (mine(id)) events.push("after"); }, destroy(id) { if (mine(id)) events.push("destroy"); } }).enable();
  const resource = new AsyncResource("Thing");
  resource.runInAsyncScope(function (x) {
    events.push("inside " + (executionAsyncId() === resource.asyncId()) + " " + (triggerAsyncId() === resource.triggerAsyncId()) + " " + (executionAsyncResource() === resource) + " " + x + " " + this.t);
  }, { t: "this" }, "arg");
  resource.emitDestroy();
  setImmediate(() => {
    hook.disable();
    new AsyncResource("Unheard");
    console.log(events.join("\n"));
  });
  const bound = AsyncResource.bind(function f(a, b) { return als.getStore(); });
  console.log(bound.length, bound.name, new AsyncResource("T").bind(() => {}, {}).name);
  for (const bad of [() => new AsyncResource(), () => new AsyncResource("x", { triggerAsyncId: -2 }), () => createHook({ init: 1 })])
    try { bad(); } catch (e) { console.log(e.code, e.message); }
  const snap = als.run("snap", () => AsyncLocalStorage.snapshot());
  console.log(snap(() => als.getStore()), als.getStore());
  const { EventEmitterAsyncResource } = require("events");
  try { new EventEmitterAsyncResource(); } catch (e) { console.log(e.code, e.message); }
  const emitter = als.run("emitter", () => new EventEmitterAsyncResource({ name: "E" }));
  emitter.on("x", () => console.log("listener store", als.getStore()));
  emitter.emit("x");
  console.log(typeof emitter.asyncId, emitter.asyncResource.eventEmitter === emitter, emitter.asyncResource.constructor.name);
});
EOF2
check_run als 0 "await-timer=a
await=a
exit=undefined
immediate-outside=undefined
immediate=a
microtask=a
nested=1,2
outside=undefined
sync=a
then-outside=undefined
then=a
tick=a
timeout=a
entered
undefined
2 bound bound runInAsyncScope
ERR_INVALID_ARG_TYPE The \"type\" argument must be of type string. Received undefined
ERR_INVALID_ASYNC_ID Invalid triggerAsyncId value: -2
ERR_ASYNC_CALLBACK hook.init must be a function
snap entered
ERR_INVALID_ARG_TYPE The \"options.name\" property must be of type string. Received undefined
listener store emitter
number true EventEmitterReferencingAsyncResource
init Thing
before
inside true true true arg this
after
destroy" "" als.cjs

exit $((failures > 0))
