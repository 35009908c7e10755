// AsyncLocalStorage.enterWith inside a timer's or an immediate's callback holds for the rest of
// that callback and what it queues, and not for the callbacks that were queued without a store
// (before the storage was first used, or outside any store).
const { AsyncLocalStorage } = require("async_hooks");

const storage = new AsyncLocalStorage();
const lines = [];
// Each callback's store is what counts, not the order the timers fire in (a loaded machine can
// swap them): the lines are printed sorted, once all seven are in.
const note = (label) => {
  lines.push(`${label}: ${JSON.stringify(storage.getStore())}`);
  if (lines.length === 7) console.log(lines.sort().join("\n"));
};

setTimeout(() => note("timeout queued first"), 20);
setImmediate(() => {
  storage.enterWith({ in: "immediate" });
  note("immediate after enterWith");
  setTimeout(() => note("timeout queued in the immediate"), 10);
  setImmediate(() => note("immediate queued in the immediate"));
});
setImmediate(() => note("immediate queued second"));
setTimeout(() => {
  storage.enterWith({ in: "timeout" });
  note("timeout after enterWith");
}, 5);
setTimeout(() => note("timeout queued last"), 25);
