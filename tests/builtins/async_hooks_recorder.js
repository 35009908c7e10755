// The tests' async hook: for each resource whose type `take` accepts, its type, trigger, resource
// and events in order; `note(label)` tells which of them a callback runs as.
const { createHook, executionAsyncId } = require("async_hooks");

module.exports = function recordResources(take) {
  const records = new Map();
  const hook = createHook({
    init(id, type, trigger, resource) {
      if (take(type))
        records.set(id, { type, trigger, resource, events: ["init"] });
    },
    before(id) { records.get(id)?.events.push("before"); },
    after(id) { records.get(id)?.events.push("after"); },
    destroy(id) { records.get(id)?.events.push("destroy"); },
  }).enable();
  const seen = [];
  const note = (label) => seen.push(`${label}: ${records.get(executionAsyncId())?.type}`);
  return { records, hook, seen, note };
};
