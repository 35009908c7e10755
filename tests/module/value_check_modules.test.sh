# Built-in modules made of value checks: node:util/types (also "util/types"), utf-8-validate and
# abort-controller, and kiv:jsc serialize/deserialize. The predicate table's lines are node's answers
# for the same values (node has no isFloat16Array or isEventTarget: those are checked on their own).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > types.cjs <<'EOS'
const types = require("util/types");
const { isDate } = require("node:util/types");
function* gen() {}
async function* agen() {}
class Sub extends Error {}
const values = {
  "undefined": undefined, "number": 1, "plain object": {}, "array": [],
  "date": new Date(0), "Date.prototype": Date.prototype, "arguments": (function () { return arguments; })(),
  "Object(1n)": Object(1n), "Object(true)": Object(true), "Object(1)": Object(1), "Object('s')": Object("s"),
  "Object(Symbol())": Object(Symbol()), "Symbol.prototype": Symbol.prototype, "error": new TypeError("x"),
  "Error subclass": new Sub(), "Object.create(Error.prototype)": Object.create(Error.prototype), "regexp": /x/,
  "async function": async function () {}, "async arrow": async () => {}, "bound async": (async function () {}).bind(null),
  "generator function": gen, "async generator function": agen, "generator": gen(), "async generator": agen(),
  "promise": Promise.resolve(), "thenable": { then() {} }, "map": new Map(), "set": new Set(),
  "map iterator": new Map().keys(), "set iterator": new Set().values(), "weak map": new WeakMap(), "weak set": new WeakSet(),
  "array buffer": new ArrayBuffer(1), "shared array buffer": new SharedArrayBuffer(1), "data view": new DataView(new ArrayBuffer(1)),
  "proxy": new Proxy({}, {}), "proxied function": new Proxy(function () {}, {}),
  "uint8": new Uint8Array(1), "uint8 clamped": new Uint8ClampedArray(1), "uint16": new Uint16Array(1), "uint32": new Uint32Array(1),
  "int8": new Int8Array(1), "int16": new Int16Array(1), "int32": new Int32Array(1), "float32": new Float32Array(1),
  "float64": new Float64Array(1), "bigint64": new BigInt64Array(1), "biguint64": new BigUint64Array(1),
  "plain function": function () {}, "class": class {},
};
const names = Object.keys(types).filter(n => n !== "isFloat16Array" && n !== "isEventTarget");
for (const [label, value] of Object.entries(values))
  console.log(label + ":" + names.filter(n => types[n](value)).map(n => " " + n).join(""));
console.log("no argument:" + names.filter(n => types[n]()).map(n => " " + n).join(""));
console.log("same function:", isDate === types.isDate, typeof types.default);
EOS
check_run util_types 0 "$(cat <<'EOS'
undefined:
number:
plain object:
array:
date: isDate
Date.prototype:
arguments: isArgumentsObject
Object(1n): isBigIntObject isBoxedPrimitive
Object(true): isBooleanObject isBoxedPrimitive
Object(1): isNumberObject isBoxedPrimitive
Object('s'): isStringObject isBoxedPrimitive
Object(Symbol()): isSymbolObject isBoxedPrimitive
Symbol.prototype:
error: isNativeError
Error subclass: isNativeError
Object.create(Error.prototype):
regexp: isRegExp
async function: isAsyncFunction
async arrow: isAsyncFunction
bound async:
generator function: isGeneratorFunction
async generator function: isAsyncFunction isGeneratorFunction
generator: isGeneratorObject
async generator: isGeneratorObject
promise: isPromise
thenable:
map: isMap
set: isSet
map iterator: isMapIterator
set iterator: isSetIterator
weak map: isWeakMap
weak set: isWeakSet
array buffer: isArrayBuffer isAnyArrayBuffer
shared array buffer: isSharedArrayBuffer isAnyArrayBuffer
data view: isDataView isArrayBufferView
proxy: isProxy
proxied function: isProxy
uint8: isArrayBufferView isTypedArray isUint8Array
uint8 clamped: isArrayBufferView isTypedArray isUint8ClampedArray
uint16: isArrayBufferView isTypedArray isUint16Array
uint32: isArrayBufferView isTypedArray isUint32Array
int8: isArrayBufferView isTypedArray isInt8Array
int16: isArrayBufferView isTypedArray isInt16Array
int32: isArrayBufferView isTypedArray isInt32Array
float32: isArrayBufferView isTypedArray isFloat32Array
float64: isArrayBufferView isTypedArray isFloat64Array
bigint64: isArrayBufferView isTypedArray isBigInt64Array
biguint64: isArrayBufferView isTypedArray isBigUint64Array
plain function:
class:
no argument:
same function: true undefined
EOS
)" "" types.cjs

# ES imports: named and default forms, the predicates node lacks, utf-8-validate's check (views and
# buffers, its own argument and detached-buffer errors), and abort-controller's constructors.
echo 'module.exports = {};' > plain.cjs
cat > esm.mjs <<'EOS'
import * as ns from "./plain.cjs";
import types, { isModuleNamespaceObject, isEventTarget, isFloat16Array } from "node:util/types";
import utf8Validate from "utf-8-validate";
import AC, { AbortController as Named, AbortSignal as Sig, __esModule } from "abort-controller";
console.log("namespace:", isModuleNamespaceObject(ns), isModuleNamespaceObject({}), types.isModuleNamespaceObject === isModuleNamespaceObject);
console.log("event target:", isEventTarget(new EventTarget()), isEventTarget(new AbortController().signal), isEventTarget({}));
console.log("float16:", typeof Float16Array === "function" ? isFloat16Array(new Float16Array(1)) : "none", isFloat16Array(new Float32Array(1)));
console.log("predicates:", Object.keys(types).length, types.isDate.name, types.isDate.length);
const r = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
console.log("utf8Validate:", utf8Validate.name, utf8Validate.length, utf8Validate(new Uint8Array([0xc3, 0xa9])), utf8Validate(new Uint8Array([0xff])),
  utf8Validate(new ArrayBuffer(0)), utf8Validate(new Uint8Array([0x61, 0xff, 0x62]).subarray(2)), utf8Validate(new SharedArrayBuffer(2)));
console.log(utf8Validate(new DataView(new Uint8Array([0x61, 0xc3, 0xa9]).buffer, 1)), utf8Validate(new DataView(new Uint8Array([0xc3]).buffer)));
console.log(r(() => utf8Validate("x")), "|", r(() => utf8Validate()));
const moved = new ArrayBuffer(4); const view = new Uint8Array(moved); moved.transfer();
console.log(r(() => utf8Validate(moved)), "|", r(() => utf8Validate(view)));
console.log("constructed:", typeof new utf8Validate(new Uint8Array([0xff])), typeof new utf8Validate(new Uint8Array([0x61])), r(() => new utf8Validate(1)));
console.log("abort-controller:", AC === AbortController, Named === AbortController, Sig === AbortSignal, __esModule);
console.log("on the constructor:", AbortController.AbortController === AbortController, AbortController.default === AbortController, AbortController.AbortSignal === AbortSignal);
console.log("not deletable:", Reflect.deleteProperty(AbortController, "default"), JSON.stringify(Object.keys(AbortController)));
EOS
check_run esm_forms 0 "$(cat <<'EOS'
namespace: true false true
event target: true true false
float16: true false
predicates: 44 isDate 1
utf8Validate: utf8Validate 1 true false true true true
true false
TypeError ERR_INVALID_ARG_TYPE: First argument must be an ArrayBufferView | TypeError ERR_INVALID_ARG_TYPE: First argument must be an ArrayBufferView
Error ERR_INVALID_STATE: Invalid state: Cannot validate on a detached buffer | TypeError undefined: ArrayBufferView is detached
constructed: object object TypeError ERR_INVALID_ARG_TYPE: First argument must be an ArrayBufferView
abort-controller: true true true true
on the constructor: true true true
not deletable: false ["AbortSignal","AbortController","default"]
EOS
)" "" esm.mjs

# kiv:jsc serialize/deserialize: a round trip, the binaryType option, views read by their window,
# and the errors.
cat > jsc.mjs <<'EOS'
import { serialize, deserialize } from "kiv:jsc";
const r = (f) => { try { return f(); } catch (e) { return `${e.name}: ${e.message}`; } };
const value = { n: 1, list: [1, "two", { three: 3 }], when: new Date(0), map: new Map([[1, 2]]) };
const bytes = serialize(value);
console.log(Object.prototype.toString.call(bytes), bytes.byteLength > 0);
const back = deserialize(bytes);
console.log(JSON.stringify(back), back.when instanceof Date, back.map.get(1));
for (const options of [undefined, {}, { binaryType: "arraybuffer" }, { binaryType: "NodeBuffer" }])
  console.log(Object.prototype.toString.call(serialize(1, options)));
console.log(r(() => serialize(1, { binaryType: undefined })));
console.log(r(() => serialize(1, { binaryType: 5 })));
console.log(r(() => serialize(1, { binaryType: "nodebuffer" })));
const inner = new Uint8Array(serialize("inside"));
const padded = new Uint8Array(inner.length + 4);
padded.set(inner, 2);
console.log(deserialize(padded.subarray(2, 2 + inner.length)), deserialize(new DataView(padded.buffer, 2, inner.length)));
console.log(r(() => deserialize("x")), "|", r(() => deserialize({})), "|", r(() => deserialize()));
const gone = serialize(1); gone.transfer();
console.log(r(() => deserialize(gone)));
console.log(r(() => serialize(() => 1)));
// A map's entry count only sizes its table: a forged one still gives the entries that follow.
const forged = new Uint8Array(serialize(new Map([[1, 2], [3, 4]])));
for (const count of [0, 1, 0xffffffff]) {
  new DataView(forged.buffer).setUint32(5, count, true);
  const map = deserialize(forged);
  console.log("count", count, map.size, map.get(3));
}
console.log(r(() => deserialize(forged.subarray(0, forged.length - 1))));
// Bytes of the version before maps carried their count still read.
const older = new Uint8Array(forged.length - 4);
older.set(forged.subarray(0, 5));
older.set(forged.subarray(9), 5);
older[0] = 2;
const oldMap = deserialize(older);
console.log("version 2", oldMap.size, oldMap.get(1), oldMap.get(3));
EOS
check_run jsc_serialize 0 "$(cat <<'EOS'
[object ArrayBuffer] true
{"n":1,"list":[1,"two",{"three":3}],"when":"1970-01-01T00:00:00.000Z","map":{}} true 2
[object ArrayBuffer]
[object ArrayBuffer]
[object ArrayBuffer]
[object ArrayBuffer]
TypeError: binaryType must be a string
TypeError: binaryType must be a string
<Buffer 03 00 00 00 05 01 00 00 00>
inside inside
TypeError: First argument must be an ArrayBuffer | TypeError: First argument must be an ArrayBuffer | TypeError: First argument must be an ArrayBuffer
TypeError: Cannot deserialize a detached ArrayBuffer
DataCloneError: () => 1 could not be cloned.
count 0 2 4
count 1 2 4
count 4294967295 2 4
DataCloneError: The message could not be read.
version 2 2 2 4
EOS
)" "" jsc.mjs

# kiv:jsc setTimeZone: an alias gives its canonical identifier, an unknown one a TypeError that keeps
# the zone set before, the empty string clears the override.
cat > zone.mjs <<'EOS'
import { setTimeZone } from "kiv:jsc";
for (const zone of ["US/Eastern", "Nope/Zone", 5]) {
  try { console.log(setTimeZone(zone)); } catch (e) { console.log(e.name + ": " + e.message); }
}
console.log(new Date(0).getHours(), JSON.stringify(setTimeZone("")));
EOS
TZ=UTC check_run jsc_time_zone 0 'America/New_York
TypeError: Invalid timezone: "Nope/Zone"
TypeError: setTimeZone requires a timezone string
19 ""' "" zone.mjs

# kiv:jsc profile: a run's profile in three parts, the further arguments reach the function, a
# promise gives a promise of the profile, and its rejection comes through unchanged.
cat > profile.mjs <<'EOS'
import { profile, startSamplingProfiler, samplingProfilerStackTraces } from "kiv:jsc";
function spin(ms) { const end = Date.now() + ms; let x = 0; while (Date.now() < end) x++; return x; }
const sync = profile(spin, 100, 20);
console.log(Object.keys(sync).join(), typeof sync.functions, typeof sync.bytecodes, typeof sync.stackTraces, sync.functions.includes("Top functions"));
const got = [];
profile((...args) => { got.push(...args); }, 100, "a", "b");
console.log(got.join());
try { profile(5); } catch (e) { console.log(e.name + ": " + e.message); }
const later = await profile(async () => { spin(5); return 1; });
console.log(Object.keys(later).join());
const thrown = new Error("x");
try { await profile(async () => { throw thrown; }); } catch (e) { console.log("rejected with it:", e === thrown); }
startSamplingProfiler(undefined, 500);
spin(5);
console.log(typeof samplingProfilerStackTraces());
EOS
check_run jsc_profile 0 "functions,bytecodes,stackTraces string string object true
a,b
TypeError: First argument must be a function.
functions,bytecodes,stackTraces
rejected with it: true
object" "" profile.mjs

# The same modules through require in a CommonJS file: the registry's values, no file lookup.
cat > required.cjs <<'EOS'
const AC = require("abort-controller");
console.log(AC === AbortController, AC.AbortSignal === AbortSignal, require("utf-8-validate").name);
console.log(require("util/types") === require("node:util/types"), require("util/types").isMap(new Map()));
console.log(Object.keys(require.cache).some(k => k.includes("abort")));
EOS
check_run required 0 "true true utf8Validate
true true
false" "" required.cjs

# startSamplingProfiler with a directory: made with its parents, one report file there when the
# process ends (also through process.exit, also after a second call); a path below a regular file
# cannot be made.
touch plain_file
cat > report.cjs <<'EOS'
const { startSamplingProfiler } = require("kiv:jsc");
try { startSamplingProfiler("plain_file/sub"); } catch (e) { console.log(e.name + ": " + e.message); }
startSamplingProfiler("reports/deep", 500);
startSamplingProfiler("reports/deep");
const end = Date.now() + 20;
while (Date.now() < end);
process.exit(0);
EOS
check_run sampling_report 0 "TypeError: directory couldn't be created" "" report.cjs
reports=("$work"/reports/deep/JSCSampilingProfile-*.txt)
if [ "${#reports[@]}" != 1 ] || ! grep -q "Sampling rate: 500" "${reports[0]}"; then
  echo "sampling_report: want one report file sampled every 500 microseconds, got: ${reports[*]}"
  failures=$((failures + 1))
fi

exit $((failures > 0))
