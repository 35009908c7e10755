// AsyncLocalStorage.enterWith inside a timer's or an immediate's callback holds for the rest of
// that callback and what it queues, and not for the callbacks that were queued without a store
// (before the storage was first used, or outside any store).
const { AsyncLocalStorage } = require("async_hooks");

const storage = new AsyncLocalStorage();
const lines = [];
const note = (label) => lines.push(`${label}: ${JSON.stringify(storage.getStore())}`);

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
setTimeout(() => {
  note("timeout queued last");
  setTimeout(() => console.log(lines.join("\n")), 30);
}, 25);
