// Runs every row of one table in this runtime (node or kiv) and prints one JSON line a row: what
// the call returned or threw and the events it recorded, through a serializer that gives the same
// text for the same shape in any runtime (types, own keys, primitive values; errors as name, code,
// message). Rows run one after another; a row's events are read once a macrotask has passed, so
// what it queues on the next tick or a microtask is counted.
// usage: run_table.js <table.js>
const path = require("path");
const table = require(path.resolve(process.argv[2]));

function serialize(value, depth = 0, seen = new Set()) {
  switch (typeof value) {
    case "undefined": return { undefined: true };
    case "boolean": case "string": return value;
    case "number":
      if (Object.is(value, -0)) return { number: "-0" };
      return Number.isFinite(value) ? value : { number: String(value) };
    case "bigint": return { bigint: String(value) };
    case "symbol": return { symbol: String(value) };
    case "function":
      return { function: value.name, length: value.length };
  }
  if (value === null) return null;
  if (seen.has(value)) return { circular: true };
  if (value instanceof Error) return serializeError(value);
  if (depth > 5) return { deep: Object.prototype.toString.call(value) };
  seen = new Set(seen).add(value);
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
    return { [value.constructor.name]: Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString("hex") };
  }
  if (value instanceof ArrayBuffer) return { ArrayBuffer: Buffer.from(value).toString("hex") };
  if (value instanceof Date) return { Date: Number.isNaN(+value) ? "invalid" : value.toISOString() };
  if (value instanceof RegExp) return { RegExp: String(value) };
  if (Array.isArray(value)) return value.map((item) => serialize(item, depth + 1, seen));
  if (value instanceof Map) return { Map: [...value].map((entry) => serialize(entry, depth + 1, seen)) };
  if (value instanceof Set) return { Set: [...value].map((entry) => serialize(entry, depth + 1, seen)) };
  if (typeof value.then === "function") return { Promise: true };
  const prototype = Object.getPrototypeOf(value);
  const kind = prototype === null ? "null" : prototype.constructor?.name ?? "?";
  const own = {};
  for (const key of Object.keys(value)) {
    let item;
    try { item = serialize(value[key], depth + 1, seen); } catch (error) { item = { getterThrew: serializeError(error) }; }
    own[key] = item;
  }
  return { [`object ${kind}`]: own };
}

function serializeError(error) {
  const shape = { error: error.name, message: error.message };
  if (error.code !== undefined) shape.code = error.code;
  if (!(error instanceof Error)) shape.notAnError = true;
  return shape;
}

async function run() {
  for (const [name, call] of Object.entries(table.rows)) {
    const events = [];
    const record = (label, ...args) => events.push([label, ...args.map((arg) => serialize(arg))]);
    const row = { name };
    try {
      let result = call(record);
      if (result && typeof result.then === "function") {
        try { row.resolved = serialize(await result); } catch (error) { row.rejected = serialize(error); }
      } else {
        row.returned = serialize(result);
      }
    } catch (error) {
      row.threw = serialize(error);
    }
    await new Promise((resolve) => setImmediate(resolve));
    if (events.length > 0) row.events = events;
    process.stdout.write(JSON.stringify(row) + "\n");
  }
}
run();
