// node:inspector's sampling heap profiler: the protocol's errors, a profile whose call tree names
// the function that allocated (where it starts, most of the bytes, samples that add up), the bytes
// of collected objects leaving it unless asked to stay, and a session's disconnect stopping the
// sampling it started. Prints only what node and kiv must agree on (sizes are the engine's).
const inspector = require("node:inspector");

const session = new inspector.Session();
session.connect();
function post(method, params, on = session) {
  let answer;
  on.post(method, params, (error, result) => (answer = error ? `error ${error.message}` : result));
  return answer;
}
function nodes(profile) {
  const all = [];
  const walk = (node) => {
    all.push(node);
    node.children.forEach(walk);
  };
  walk(profile.head);
  return all;
}
const bytesOf = (profile, name) =>
  nodes(profile).filter((node) => node.callFrame.functionName === name).reduce((sum, node) => sum + node.selfSize, 0);
const total = (profile) => nodes(profile).reduce((sum, node) => sum + node.selfSize, 0);

console.log("profile before a start:", post("HeapProfiler.getSamplingProfile", {}));
console.log("stop before a start:", post("HeapProfiler.stopSampling", {}));
for (const params of [{ samplingInterval: 0 }, { samplingInterval: -5 }, { samplingInterval: "x" }, { includeObjectsCollectedByMajorGC: "yes" }])
  console.log("start", JSON.stringify(params), post("HeapProfiler.startSampling", params));

// Kept in 20 batches, each in a global of its own: the collector is conservative about the stack,
// and a stale slot holding one container would keep every object in it.
function allocateMany() {
  for (let b = 0; b < 20; b++) {
    const batch = [];
    for (let i = 0; i < 1000; i++)
      batch.push({ i, text: "x" + i, list: [i, i] });
    globalThis["keep" + b] = batch;
  }
}
console.log("start:", post("HeapProfiler.startSampling", { samplingInterval: 1024 }));
console.log("a second start:", post("HeapProfiler.startSampling", {}));
allocateMany();
let profile = post("HeapProfiler.getSamplingProfile", {}).profile;
const root = profile.head.callFrame;
console.log("root:", root.functionName, root.scriptId, JSON.stringify(root.url), root.lineNumber, root.columnNumber);
const found = nodes(profile).find((node) => node.callFrame.functionName === "allocateMany");
console.log("allocateMany:", found.callFrame.url === __filename, found.callFrame.lineNumber, found.callFrame.columnNumber, /^\d+$/.test(found.callFrame.scriptId));
const kept = bytesOf(profile, "allocateMany");
console.log("most of the bytes:", kept > total(profile) / 2, "an estimate of the objects:", kept > 20000 * 16 && kept < 20000 * 2048);
const ids = new Set(nodes(profile).map((node) => node.id));
// Samples are drawn where an allocator refills, so there are fewer than one per interval (about 100
// here, varying from run to run; node's V8 takes over 1,000): the bound is what both guarantee.
console.log("samples:", profile.samples.length > 40, profile.samples.every((sample) => ids.has(sample.nodeId)),
  new Set(profile.samples.map((sample) => sample.ordinal)).size === profile.samples.length,
  Math.abs(profile.samples.reduce((sum, sample) => sum + sample.size, 0) - total(profile)) <= total(profile) / 20);

for (let b = 0; b < 20; b++)
  globalThis["keep" + b] = null;
post("HeapProfiler.collectGarbage", {});
profile = post("HeapProfiler.getSamplingProfile", {}).profile;
console.log("collected objects leave:", bytesOf(profile, "allocateMany") < kept / 5);
const stopped = post("HeapProfiler.stopSampling", {});
console.log("stop:", typeof stopped.profile.head, Array.isArray(stopped.profile.samples), post("HeapProfiler.stopSampling", {}));

function makeGarbage() {
  let last;
  for (let i = 0; i < 20000; i++)
    last = { i, list: [i] };
  return last;
}
console.log("keeping the collected:", post("HeapProfiler.startSampling", { samplingInterval: 512, includeObjectsCollectedByMajorGC: true }));
makeGarbage();
post("HeapProfiler.collectGarbage", {});
console.log("collected objects stay:", bytesOf(post("HeapProfiler.stopSampling", {}).profile, "makeGarbage") > 20000 * 8);

const other = new inspector.Session();
other.connect();
post("HeapProfiler.startSampling", {}, other);
console.log("another session's sampling:", typeof post("HeapProfiler.getSamplingProfile", {}).profile);
other.disconnect();
console.log("after it disconnected:", post("HeapProfiler.getSamplingProfile", {}));
session.disconnect();
