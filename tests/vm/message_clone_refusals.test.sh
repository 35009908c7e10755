# The thread-message byte form (kiv:jsc serialize/deserialize and Worker postMessage): objects made
# while writing (by getters) stay distinct after collections, objects whose engine state a plain copy
# would lose are refused, detached buffers are refused, damaged bytes fail cleanly.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# case_ <name> <exit code> <expected stdout> <module body>
case_() {
  printf '%s\n' "$4" >"$1.mjs"
  check_run "$1" "$2" "$3" "" "$1.mjs"
}

# 300 getters, each answering a fresh object and collecting garbage every third call: a freed
# object's address was taken again and the later object came back as the earlier one.
getters='import { serialize, deserialize, fullGC } from "kiv:jsc";
const source = {};
for (let i = 0; i < 300; i++)
  Object.defineProperty(source, "k" + i, { enumerable: true, get() { if (i % 3 == 0) fullGC(); return { i, pair: [i, i + 1] }; } });
const wrong = (value) => { let n = 0; for (let i = 0; i < 300; i++) if (value["k" + i]?.i !== i || value["k" + i].pair[1] !== i + 1) n++; return n; };'

case_ fresh_objects 0 "wrong 0" "$getters"'
console.log("wrong", wrong(deserialize(serialize(source))));'

printf '%s\n' 'self.onmessage = (e) => { let n = 0; for (let i = 0; i < 300; i++) if (e.data["k" + i]?.i !== i) n++; postMessage(n); };' > counting_worker.js
case_ fresh_objects_to_worker 0 "worker wrong 0" "$getters"'
const worker = new Worker("./counting_worker.js");
worker.onmessage = (e) => { console.log("worker wrong", e.data); worker.terminate(); };
worker.postMessage(source);'

case_ refusals 0 "DataCloneError #<Symbol> could not be cloned.
DataCloneError #<WeakRef> could not be cloned.
DataCloneError #<FinalizationRegistry> could not be cloned.
DataCloneError An ArrayBuffer is detached and could not be cloned.
DataCloneError An ArrayBuffer is detached and could not be cloned.
DataCloneError An ArrayBuffer is detached and could not be cloned.
[object Object] {\"x\":1}
[object Object] {}
[object Object] {}" 'import { serialize, deserialize } from "kiv:jsc";
const buffer = new ArrayBuffer(8);
const view = new Uint8Array(buffer);
buffer.transfer();
const rows = [Object(Symbol("s")), new WeakRef({}), new FinalizationRegistry(() => {}), buffer, view, { inner: [view] },
  { x: 1 }, Math, new (class Point {})()];
for (const value of rows) {
  try { const copy = deserialize(serialize(value)); console.log(Object.prototype.toString.call(copy), JSON.stringify(copy)); }
  catch (e) { console.log(e.name, e.message); }
}'

# Every prefix and many damaged copies of a message: each is read or refused, nothing else.
case_ damaged_bytes 0 "all read or refused: true; errors: DataCloneError" 'import { serialize, deserialize } from "kiv:jsc";
const value = { a: [1, , "x", 2n, 1.5], m: new Map([[1, new Set([new Date(1)])]]), r: /x/g, e: new TypeError("q", { cause: [1] }),
  u: new Uint32Array([1, 2]), d: new DataView(new ArrayBuffer(2)), b: new ArrayBuffer(3), s: "\u65e5\u672c" };
value.self = value;
const bytes = new Uint8Array(serialize(value));
let count = 0;
const names = new Set();
const attempt = (b) => { try { deserialize(b); } catch (e) { names.add(e.name); } count++; };
for (let n = 0; n < bytes.length; n++) attempt(bytes.slice(0, n));
let seed = 1;
const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;
for (let round = 0; round < 20000; round++) {
  const copy = bytes.slice();
  for (let f = 0, flips = 1 + (random() * 4 | 0); f < flips; f++)
    copy[random() * copy.length | 0] = random() < 0.5 ? random() * 256 | 0 : [0, 1, 255, 0x7f, 0x80, 20, 21, 17, 16][random() * 9 | 0];
  attempt(copy);
}
console.log(`all read or refused: ${count === bytes.length + 20000}; errors: ${[...names].sort().join(",")}`);'

exit $((failures > 0))
