// node:crypto's jobs on the worker pool as async resources: pbkdf2, scrypt and randomBytes each a
// request of its own, triggered by the code that asked, its callback its one callback.
const { createHook, executionAsyncId } = require("async_hooks");
const crypto = require("crypto");

const records = new Map();
const hook = createHook({
  init(id, type, trigger) {
    if (type.endsWith("REQUEST")) records.set(id, { type, trigger, events: ["init"] });
  },
  before(id) { records.get(id)?.events.push("before"); },
  after(id) { records.get(id)?.events.push("after"); },
  destroy(id) { records.get(id)?.events.push("destroy"); },
}).enable();

const seen = [];
const note = (label) => () => seen.push(`${label}: ${records.get(executionAsyncId())?.type}`);
crypto.pbkdf2("password", "salt", 1, 20, "sha256", note("pbkdf2"));
crypto.scrypt("password", "salt", 16, note("scrypt"));
crypto.randomBytes(8, note("randomBytes"));

process.on("exit", () => {
  hook.disable();
  for (const record of records.values())
    console.log(`${record.type} (from ${record.trigger === 1 ? "top" : records.get(record.trigger)?.type}): ${record.events.join(" ")}`);
  console.log(seen.sort().join("\n"));
});
