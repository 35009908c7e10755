// Optional chaining, early returns, an async function and a callback that never runs. (Logical
// operators are left out: the engine's block profiler does not count their right-hand side.)
function label(item, options) {
  const prefix = options?.prefix === undefined ? "" : options.prefix;
  if (!item.visible) {
    if (options?.all !== true) return null;
  }
  return prefix + (item.name === undefined ? "unnamed" : item.name);
}

function labels(items, options) {
  return items.map((item) => label(item, options)).filter((text) => text !== null);
}

async function later(value) {
  await null;
  return value === undefined ? "none" : String(value);
}

function onError(callback) {
  return () => callback(new Error("failed"));
}

module.exports = { label, labels, later, onError };
