// node:inspector's heap tracking: the periodic updates (per period since the start, the objects
// still alive and their bytes, then the highest id seen), objects made between two updates counted
// in the period that the second closes and leaving it once collected, their ids in that period's
// range and in the snapshot the stop sends, the protocol's errors, and a disconnect ending it.
// Prints only what node and kiv must agree on (counts and sizes are the engine's).
const inspector = require("node:inspector");

const session = new inspector.Session();
session.connect();
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? `error ${error.message}` : result));
  return answer;
}
const heapIdOf = (expression) =>
  Number(post("HeapProfiler.getHeapObjectId", { objectId: post("Runtime.evaluate", { expression }).result.objectId }).heapSnapshotObjectId);

// Every event in order; an update is the stats events up to and including its lastSeenObjectId.
const events = [];
let wake = null;
session.on("inspectorNotification", (message) => {
  events.push(message);
  if (message.method === "HeapProfiler.lastSeenObjectId" && wake)
    wake();
});
const nextUpdate = () => new Promise((resolve) => (wake = resolve));
function take() {
  const taken = events.splice(0);
  const stats = [];
  const seen = [];
  let chunks = "";
  const progress = [];
  for (const { method, params } of taken) {
    if (method === "HeapProfiler.heapStatsUpdate")
      stats.push(params.statsUpdate);
    else if (method === "HeapProfiler.lastSeenObjectId")
      seen.push(params);
    else if (method === "HeapProfiler.addHeapSnapshotChunk")
      chunks += params.chunk;
    else if (method === "HeapProfiler.reportHeapSnapshotProgress")
      progress.push(params);
  }
  return { stats: stats.flat(), seen, chunks, progress, methods: [...new Set(taken.map((event) => event.method))] };
}
// The triples of one update as period -> [count, bytes]; periods ascend.
function periods(flat) {
  const map = new Map();
  let ascending = flat.length % 3 === 0;
  for (let i = 0; i < flat.length; i += 3) {
    if (map.size && flat[i] <= [...map.keys()].at(-1))
      ascending = false;
    map.set(flat[i], [flat[i + 1], flat[i + 2]]);
  }
  return { map, ascending };
}

(async () => {
  for (const [method, params] of [
    ["HeapProfiler.startTrackingHeapObjects", { trackAllocations: 1 }],
    ["HeapProfiler.stopTrackingHeapObjects", { reportProgress: "yes" }],
  ])
    console.log(method, JSON.stringify(params), post(method, params));

  // A stop without a start: the heap as one period, the highest id, a snapshot.
  console.log("stop without a start:", post("HeapProfiler.stopTrackingHeapObjects", {}));
  let taken = take();
  console.log("  events:", taken.methods.join(" "));
  console.log("  one period:", taken.stats.length === 3 && taken.stats[0] === 0 && taken.stats[1] > 100, "ids:", taken.seen.length === 1 && taken.seen[0].lastSeenObjectId > 0);
  console.log("  a snapshot:", Object.keys(JSON.parse(taken.chunks)).slice(0, 3).join(" "));

  console.log("start:", post("HeapProfiler.startTrackingHeapObjects", { trackAllocations: false }));
  console.log("a second start:", post("HeapProfiler.startTrackingHeapObjects", {}));
  console.log("no update at once:", events.length);
  await nextUpdate();
  taken = take();
  const first = periods(taken.stats);
  const before = taken.seen[0].lastSeenObjectId;
  console.log("first update:", [...first.map.keys()].join(","), first.map.get(0)[0] > 100, first.map.get(0)[1] > first.map.get(0)[0]);

  globalThis.made = Array.from({ length: 5000 }, (_, n) => ({ n }));
  globalThis.madeOne = made[2500];
  await nextUpdate();
  taken = take();
  const after = taken.seen.at(-1).lastSeenObjectId;
  const second = periods(taken.stats);
  const period = Math.max(...second.map.keys());
  console.log("periods ascend:", first.ascending && second.ascending);
  console.log("the made objects in the new period:", period > 0 && second.map.get(period)[0] >= 5000);
  const madeId = heapIdOf("madeOne");
  console.log("an id in that period's range:", before < madeId && madeId <= after, "ids grow:", after > before);
  const madeCount = second.map.get(period)?.[0];

  // Collected: the period loses them at a later update (the engine's collector scans the stack
  // conservatively, so a few may stay).
  globalThis.made = null;
  let dropped = false;
  const times = [taken.seen.at(-1).timestamp];
  for (let round = 0; round < 20 && !dropped; round++) {
    await nextUpdate();
    taken = take();
    times.push(...taken.seen.map((seen) => seen.timestamp));
    const now = periods(taken.stats).map.get(period);
    if (now && now[0] < madeCount - 4000)
      dropped = true;
  }
  console.log("the period lost the collected objects:", dropped);
  console.log("timestamps are epoch milliseconds and grow:", Math.abs(times[0] - Date.now()) < 60000,
    times.every((time, i) => i === 0 || time >= times[i - 1]));

  // The stop: a last update and the snapshot, whose nodes carry the ids counted. (Node's own
  // sessions crash on a snapshot's progress reports: those are checked on kiv alone.)
  console.log("stop:", post("HeapProfiler.stopTrackingHeapObjects", {}));
  taken = take();
  console.log("  events:", taken.methods.join(" "));
  const snapshot = JSON.parse(taken.chunks);
  const idField = snapshot.snapshot.meta.node_fields.indexOf("id");
  const width = snapshot.snapshot.meta.node_fields.length;
  let found = false;
  for (let i = idField; i < snapshot.nodes.length && !found; i += width)
    found = snapshot.nodes[i] === madeId;
  console.log("  the made object's id is a node:", found);
  await new Promise((resolve) => setTimeout(resolve, 150));
  console.log("  no update after the stop:", events.length);

  // A disconnect ends the tracking too.
  console.log("start again:", post("HeapProfiler.startTrackingHeapObjects", {}));
  session.disconnect();
  events.length = 0;
  await new Promise((resolve) => setTimeout(resolve, 150));
  console.log("no update after a disconnect:", events.length);
  // Disabling the domain ends it as well.
  session.connect();
  post("HeapProfiler.startTrackingHeapObjects", {});
  post("HeapProfiler.disable", {});
  await new Promise((resolve) => setTimeout(resolve, 150));
  console.log("no update after disable:", events.length);
  session.disconnect();

  // A worker's session tracks the worker's own heap.
  const { Worker } = require("node:worker_threads");
  const worker = new Worker(`
    const session = new (require("node:inspector").Session)();
    session.connect();
    let updates = 0;
    let lastSeen = 0;
    session.on("HeapProfiler.lastSeenObjectId", (message) => { updates++; lastSeen = message.params.lastSeenObjectId; });
    session.post("HeapProfiler.startTrackingHeapObjects", {});
    globalThis.kept = Array.from({ length: 3000 }, (_, n) => ({ n }));
    setTimeout(() => {
      let text = "";
      session.on("HeapProfiler.addHeapSnapshotChunk", (message) => (text += message.params.chunk));
      session.post("HeapProfiler.stopTrackingHeapObjects", {}, (error) =>
        require("node:worker_threads").parentPort.postMessage([error, updates > 2, lastSeen > 0, JSON.parse(text).snapshot.node_count > 3000]));
    }, 200);
  `, { eval: true });
  worker.on("message", (facts) => console.log("in a worker:", JSON.stringify(facts)));
})();
