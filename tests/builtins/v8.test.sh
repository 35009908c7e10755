# node:v8 with node's outputs: serialize/deserialize byte for byte in V8's wire format (primitives,
# strings of one and two bytes, objects with index keys, dense and sparse arrays, references and
# cycles, Date, RegExp, Map, Set, buffers and views, boxed primitives, errors), the Serializer and
# Deserializer pieces and hooks, an old format version, transferred buffers, the errors, and the
# heap statistics' shape.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > v8.cjs <<'JS'
const v8 = require("v8");
const util = require("util");
// V8's wire format, byte for byte, and back.
const circular = { name: "c" };
circular.self = circular;
const shared = { s: 1 };
const values = [
  undefined, null, true, false, 0, -1, 42, 2 ** 31, -0, 1.5, NaN, 123n, -(2n ** 70n), "", "latin \u00e9", "two \u4e2d\u{1f600}",
  { a: 1, b: "x", c: [1, 2], 7: "index" }, [1, , 3], Object.assign([1, 2], { extra: true }), [shared, shared], circular,
  new Date(0), /a.b/gimsuy, new Map([[1, { m: 2 }], ["k", [3]]]), new Set(["a", 1]), new ArrayBuffer(3),
  Buffer.from("buffer"), new Uint8Array([1, 2]), new Int16Array([-1, 2]), new Float64Array([0.5]), new BigInt64Array([-5n]),
  new DataView(new ArrayBuffer(4), 1, 2), Object(1), Object("s"), Object(false), Object(9n),
  new RangeError("range"), new Error("plain"),
];
for (const value of values) {
  const bytes = v8.serialize(value);
  const back = v8.deserialize(bytes);
  // An error's stack is the runtime's own text.
  const text = value instanceof Error ? bytes.toString("hex").slice(0, 24) : bytes.toString("hex");
  const same = value instanceof Error ? back.message === value.message && back.constructor === value.constructor && back.stack === value.stack : util.isDeepStrictEqual(back, value);
  console.log(text, same);
}
// The serializer and deserializer pieces.
const ser = new v8.Serializer();
ser.writeHeader();
ser.writeUint32(300);
ser.writeUint64(1, 2);
ser.writeDouble(-0.25);
ser.writeRawBytes(Buffer.from("raw"));
ser.writeValue({ after: true });
const buf = ser.releaseBuffer();
console.log(buf.toString("hex"));
const des = new v8.Deserializer(buf);
console.log(des.readHeader(), des.getWireFormatVersion(), des.readUint32(), des.readUint64(), des.readDouble(), des.readRawBytes(3).toString(), JSON.stringify(des.readValue()));
// Host objects: custom hooks on the default classes.
class Host {}
const host = new Host();
const hs = new v8.DefaultSerializer();
hs._writeHostObject = (object) => {
  hs.writeUint32(object === host ? 1 : 2);
};
hs.writeHeader();
hs.writeValue({ host, view: new Uint8Array([7]) });
const hostBytes = hs.releaseBuffer();
console.log(hostBytes.toString("hex"));
const hd = new v8.DefaultDeserializer(hostBytes);
hd._readHostObject = () => ({ kind: hd.readUint32() === 1 ? "the host" : "a view" });
hd.readHeader();
console.log(JSON.stringify(hd.readValue()));
// A view with the plain serializer goes with its buffer.
const plain = new v8.Serializer();
plain.writeHeader();
plain.writeValue(new Uint16Array([1, 2]).subarray(1));
const plainBytes = plain.releaseBuffer();
console.log(plainBytes.toString("hex"));
const pd = new v8.Deserializer(plainBytes);
pd.readHeader();
const view = pd.readValue();
console.log(view.constructor.name, view.length, view[0], view.byteOffset, view.buffer.byteLength);
// Old version and transfers.
const old = new v8.DefaultDeserializer(Buffer.from("ff0d6f2203666f6f5e007b01", "hex"));
old.readHeader();
const selfRef = old.readValue();
console.log(old.getWireFormatVersion(), selfRef.foo === selfRef);
const ab = new ArrayBuffer(2);
const ts = new v8.Serializer();
ts.writeHeader();
ts.transferArrayBuffer(5, ab);
ts.writeValue([ab]);
const tb = ts.releaseBuffer();
const td = new v8.Deserializer(tb);
td.readHeader();
const other = new ArrayBuffer(2);
td.transferArrayBuffer(5, other);
console.log(tb.toString("hex"), td.readValue()[0] === other);
// Errors.
for (const [label, fn] of [
  ["symbol", () => v8.serialize(Symbol("s"))],
  ["weakmap", () => v8.serialize(new WeakMap())],
  ["proxy", () => v8.serialize(new Proxy({}, {}))],
  ["raw", () => new v8.Serializer().writeRawBytes("x")],
  ["deserialize string", () => v8.deserialize("x")],
  ["truncated", () => v8.deserialize(Buffer.from("ff0f6f22", "hex"))],
  ["double", () => new v8.Deserializer(new v8.Serializer().releaseBuffer()).readDouble()],
  ["version", () => new v8.Deserializer(Buffer.from("ff20", "hex")).readHeader()],
  ["flags", () => v8.setFlagsFromString(1)],
]) {
  try { fn(); console.log(label, "no error"); } catch (e) { console.log(label, e.name, e.code, e.message); }
}
v8.setFlagsFromString("--allow-natives-syntax");
const stats = v8.getHeapStatistics();
console.log(Object.keys(stats).join(","), Object.values(stats).every((n) => typeof n === "number"), stats.used_heap_size > 0, stats.heap_size_limit >= stats.total_heap_size);
console.log(v8.getHeapSpaceStatistics().map((s) => s.space_name).join(","), Object.keys(v8.getHeapCodeStatistics()).join(","));
console.log(typeof v8.cachedDataVersionTag(), v8.cachedDataVersionTag() === v8.cachedDataVersionTag());
// The program's context and each live node:vm context count as native contexts.
const contexts = stats.number_of_native_contexts;
const kept = require("vm").createContext();
console.log("contexts", contexts >= 1, v8.getHeapStatistics().number_of_native_contexts === contexts + 1);
JS
check_run v8 0 'ff0f5f true
ff0f30 true
ff0f54 true
ff0f46 true
ff0f4900 true
ff0f4901 true
ff0f4954 true
ff0f4e000000000000e041 true
ff0f4e0000000000000080 true
ff0f4e000000000000f83f true
ff0f4e000000000000f87f true
ff0f5a107b00000000000000 true
ff0f5a2100000000000000004000000000000000 true
ff0f2200 true
ff0f22076c6174696e20e9 true
ff0f630e740077006f0020002d4e3dd800de true
ff0f6f490e2205696e64657822016149022201622201782201634102490249042400027b04 true
ff0f61034900490249044906400203 true
ff0f4102490249042205657874726154240102 true
ff0f41026f22017349027b015e01240002 true
ff0f6f22046e616d65220163220473656c665e007b02 true
ff0f440000000000000000 true
ff0f522203612e623f true
ff0f3b49026f22016d49047b0122016b410149062400013a04 true
ff0f2722016149022c02 true
ff0f4203000000 true
ff0f5c0a06627566666572 true
ff0f5c01020102 true
ff0f5c0304ffff0200 true
ff0f5c0808000000000000e03f true
ff0f5c0b08fbffffffffffffff true
ff0f5c09020000 true
ff0f6e000000000000f03f true
ff0f73220173 true
ff0f78 true
ff0f7a100900000000000000 true
ff0f72526d220572616e6765 true
ff0f726d2205706c61696e73 true
ff0fac028280808010000000000000d0bf7261776f22056166746572547b01
true 15 300 [ 1, 2 ] -0.25 raw {"after":true}
ff0f6f2204686f73746f7b002204766965775c027b02
{"host":{},"view":{"kind":"a view"}}
ff0f4204010002005657020200
Uint16Array 1 2 2 4
13 true
ff0f41017405240001 true
symbol Error undefined Symbol(s) could not be cloned.
weakmap Error undefined #<WeakMap> could not be cloned.
proxy Error undefined #<Object> could not be cloned.
raw TypeError ERR_INVALID_ARG_TYPE source must be a TypedArray or a DataView
deserialize string TypeError ERR_INVALID_ARG_TYPE buffer must be a TypedArray or a DataView
truncated Error undefined Unable to deserialize cloned data.
double Error undefined ReadDouble() failed
version Error undefined Unable to deserialize cloned data due to invalid or unsupported version.
flags TypeError ERR_INVALID_ARG_TYPE The "flags" argument must be of type string. Received type number (1)
total_heap_size,total_heap_size_executable,total_physical_size,total_available_size,used_heap_size,heap_size_limit,malloced_memory,peak_malloced_memory,does_zap_garbage,number_of_native_contexts,number_of_detached_contexts,total_global_handles_size,used_global_handles_size,external_memory true true true
read_only_space,new_space,old_space,code_space,shared_space,new_large_object_space,large_object_space,code_large_object_space,shared_large_object_space code_and_metadata_size,bytecode_and_metadata_size,external_script_source_size,cpu_profiler_metadata_size
number true
contexts true true' "" v8.cjs

# GCProfiler: the collections between start() and stop() in node's report shape; stop() without a
# running start() gives undefined; two profilers at once each see the collections of their time.
cat > gc_profiler.cjs <<'JS'
const { GCProfiler } = require("v8");
const jsc = require("kiv:jsc");
const outer = new GCProfiler();
const inner = new GCProfiler();
console.log(outer.stop());
outer.start();
jsc.fullGC();
inner.start();
jsc.edenGC();
jsc.fullGC();
const second = inner.stop();
const first = outer.stop();
console.log(Object.keys(first).join(), first.version, first.statistics.length >= 3, second.statistics.length >= 2, first.endTime >= first.startTime);
const entry = first.statistics.find((s) => s.gcType === "MarkSweepCompact");
console.log(Object.keys(entry).join(), typeof entry.cost, entry.cost >= 0);
console.log(Object.keys(entry.beforeGC.heapStatistics).join());
console.log(entry.afterGC.heapSpaceStatistics.map((s) => s.spaceName).join(), Object.keys(entry.afterGC.heapSpaceStatistics[0]).join());
console.log(entry.afterGC.heapStatistics.usedHeapSize > 0, second.statistics.every((s) => ["Scavenge", "MarkSweepCompact"].includes(s.gcType)));
console.log(outer.stop(), inner.stop());
outer.start();
JS
check_run gc_profiler 0 "undefined
version,startTime,statistics,endTime 1 true true true
gcType,beforeGC,cost,afterGC number true
totalHeapSize,totalHeapSizeExecutable,totalPhysicalSize,totalAvailableSize,totalGlobalHandlesSize,usedGlobalHandlesSize,usedHeapSize,heapSizeLimit,mallocedMemory,externalMemory,peakMallocedMemory
read_only_space,new_space,old_space,code_space,shared_space,new_large_object_space,large_object_space,code_large_object_space,shared_large_object_space spaceName,spaceSize,spaceUsedSize,spaceAvailableSize,physicalSpaceSize
true true
undefined undefined" "" gc_profiler.cjs
# Heap snapshots in V8's format: a Readable of the JSON text (twice in a row), and a file under a
# chosen or node's default name; the nodes' edge counts add up to the edge list and every edge
# points at a node; bad options are refused.
cat > heap_snapshot.cjs <<'JS'
const v8 = require("v8");
const fs = require("fs");
function check(text) {
  const s = JSON.parse(text);
  const fields = s.snapshot.meta.node_fields.length;
  let edges = 0;
  for (let i = 4; i < s.nodes.length; i += fields) edges += s.nodes[i];
  const pointsAtNodes = s.edges.every((v, i) => i % 3 !== 2 || (v % fields === 0 && v / fields < s.snapshot.node_count));
  const root = s.snapshot.meta.node_types[0][s.nodes[0]];
  return [Object.keys(s).join(), s.snapshot.meta.node_fields.join(), s.snapshot.node_count * fields === s.nodes.length,
    edges === s.snapshot.edge_count && edges * 3 === s.edges.length, pointsAtNodes, root, s.strings.includes("Object")].join(" ");
}
async function read(stream) {
  let text = "";
  for await (const chunk of stream) text += chunk;
  return text;
}
(async () => {
  const first = v8.getHeapSnapshot();
  console.log(first.constructor.name, first instanceof require("stream").Readable);
  console.log(check(await read(first)));
  console.log(check(await read(v8.getHeapSnapshot({ exposeInternals: true }))));
  console.log(v8.writeHeapSnapshot("named.heapsnapshot"), check(fs.readFileSync("named.heapsnapshot", "utf8")));
  const name = v8.writeHeapSnapshot();
  console.log(/^Heap\.\d{8}\.\d{6}\.\d+\.0\.001\.heapsnapshot$/.test(name), fs.existsSync(name));
  for (const bad of [() => v8.getHeapSnapshot(5), () => v8.getHeapSnapshot({ exposeNumericValues: 1 }), () => v8.writeHeapSnapshot(1)])
    try { bad(); } catch (e) { console.log(e.code, e.message); }
})();
JS
shape="snapshot,nodes,edges,trace_function_infos,trace_tree,samples,locations,strings type,name,id,self_size,edge_count,trace_node_id,detachedness true true true synthetic true"
check_run heap_snapshot 0 "HeapSnapshotStream true
$shape
$shape
named.heapsnapshot $shape
true true
ERR_INVALID_ARG_TYPE The \"options\" argument must be of type object. Received type number (5)
ERR_INVALID_ARG_TYPE The \"options.exposeNumericValues\" property must be of type boolean. Received type number (1)
ERR_INVALID_ARG_TYPE The \"path\" argument must be of type string or an instance of Buffer or URL. Received type number (1)" "" heap_snapshot.cjs

# Startup snapshots are never built here: isBuildingSnapshot() is false and the functions for a
# build throw ERR_NOT_BUILDING_SNAPSHOT.
cat > snapshot.cjs <<'JS'
const { startupSnapshot } = require("v8");
console.log(Object.keys(startupSnapshot).join(), startupSnapshot.isBuildingSnapshot());
for (const name of ["addSerializeCallback", "addDeserializeCallback", "setDeserializeMainFunction"]) {
  try { startupSnapshot[name](() => {}); } catch (e) { console.log(name, e.name, e.code, e.message); }
}
JS
check_run snapshot 0 "addDeserializeCallback,addSerializeCallback,setDeserializeMainFunction,isBuildingSnapshot false
addSerializeCallback Error ERR_NOT_BUILDING_SNAPSHOT Operation cannot be invoked when not building startup snapshot
addDeserializeCallback Error ERR_NOT_BUILDING_SNAPSHOT Operation cannot be invoked when not building startup snapshot
setDeserializeMainFunction Error ERR_NOT_BUILDING_SNAPSHOT Operation cannot be invoked when not building startup snapshot" "" snapshot.cjs

exit $((failures > 0))
