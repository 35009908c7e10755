// node:inspector's heap object ids: an object has one once a heap snapshot numbered it (0 before),
// it is the id of its node in that snapshot and the later ones, it finds the object again, and it
// finds nothing once the object is collected. Bad ids get the protocol's errors.
const inspector = require("node:inspector");

const session = new inspector.Session();
session.connect();
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? `error ${error.message}` : result));
  return answer;
}
const objectIdOf = (expression, objectGroup) => post("Runtime.evaluate", { expression, objectGroup }).result.objectId;
const heapIdOf = (objectId) => post("HeapProfiler.getHeapObjectId", { objectId }).heapSnapshotObjectId;
function snapshotNames() {
  const chunks = [];
  const collect = (message) => chunks.push(message.params.chunk);
  session.on("HeapProfiler.addHeapSnapshotChunk", collect);
  post("HeapProfiler.takeHeapSnapshot", {});
  session.off("HeapProfiler.addHeapSnapshotChunk", collect);
  const { snapshot, nodes, strings } = JSON.parse(chunks.join(""));
  const fields = snapshot.meta.node_fields;
  const names = new Map();
  for (let i = 0; i < nodes.length; i += fields.length)
    names.set(nodes[i + fields.indexOf("id")], strings[nodes[i + fields.indexOf("name")]]);
  return names;
}

class Kept {}
class Late {}
globalThis.kept = new Kept();
globalThis.other = { other: true };
const keptObject = objectIdOf("kept");
console.log("before any snapshot:", heapIdOf(keptObject));
let names = snapshotNames();
const id = heapIdOf(keptObject);
console.log("an id of digits:", /^\d+$/.test(id), id !== "0");
console.log("the same id again:", heapIdOf(keptObject) === id, heapIdOf(objectIdOf("kept")) === id);
console.log("another object's differs:", heapIdOf(objectIdOf("other")) !== id);
const found = post("HeapProfiler.getObjectByHeapObjectId", { objectId: id, objectGroup: "found" });
console.log("found:", found.result.type, found.result.className);
console.log("found is the object:", post("Runtime.callFunctionOn", {
  objectId: found.result.objectId, functionDeclaration: "function () { return this === globalThis.kept; }", returnByValue: true,
}).result.value);

// The object's node in the snapshot that numbered it and in a later one; an object made after a
// snapshot has no id until the next.
console.log("in the first snapshot:", names.get(Number(id)));
names = snapshotNames();
console.log("in the second snapshot:", names.get(Number(id)));
globalThis.late = new Late();
console.log("made after the snapshots:", heapIdOf(objectIdOf("late")));
globalThis.fn = function named() {};
names = snapshotNames();
const lateId = heapIdOf(objectIdOf("late"));
console.log("numbered by the next:", names.get(Number(lateId)));
const fnFound = post("HeapProfiler.getObjectByHeapObjectId", { objectId: heapIdOf(objectIdOf("fn")) });
console.log("a function:", fnFound.result.type, fnFound.result.description.startsWith("function named"));

for (const bad of [{ objectId: "abc" }, { objectId: "-3" }, { objectId: "999999999" }, {}, { objectId: 3 }])
  console.log("getObjectByHeapObjectId", JSON.stringify(bad), post("HeapProfiler.getObjectByHeapObjectId", bad));
for (const bad of [{ objectId: "nonsense" }, {}, { objectId: 7 }])
  console.log("getHeapObjectId", JSON.stringify(bad), post("HeapProfiler.getHeapObjectId", bad));

// Collected: the ids of dropped objects find nothing once a collection ran.
let dropped = Array.from({ length: 20 }, (_, n) => ({ n }));
globalThis.dropped = dropped;
snapshotNames();
const droppedIds = dropped.map((_, n) => heapIdOf(objectIdOf(`dropped[${n}]`, "drop")));
const findable = () => droppedIds.filter((droppedId) =>
  post("HeapProfiler.getObjectByHeapObjectId", { objectId: droppedId, objectGroup: "drop" }).result).length;
console.log("findable before:", findable());
post("Runtime.releaseObjectGroup", { objectGroup: "drop" });
dropped = globalThis.dropped = null;
setTimeout(() => {
  post("HeapProfiler.collectGarbage", {});
  // The engine's collector also scans the stack conservatively: one or two may stay.
  console.log("nearly all gone after a collection:", findable() < 5);
  console.log("kept still found:", post("HeapProfiler.getObjectByHeapObjectId", { objectId: id }).result.className);
  session.disconnect();
}, 10);
