# The global structuredClone: a deep copy of maps, sets, dates, regular expressions, BigInts, typed
# arrays (views over one buffer still share one), primitive wrappers, errors, DOMExceptions and cycles; ArrayBuffers in options.transfer move to the copy; values that cannot
# be copied, bad transfer lists and throwing getters end the call with their errors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > clone.js <<'EOF'
const orig = { a: new Map([[1, { b: new Date(0) }]]), s: new Set([1, "x"]), arr: [1, 2, [3]], re: /x/gi, big: 10n, u8: new Uint8Array([1, 2]), err: new RangeError("r"), nested: { deep: { v: undefined, n: null } } };
orig.self = orig;
const c = structuredClone(orig);
console.log(c !== orig, c.self === c, c.a !== orig.a, c.a.get(1).b instanceof Date, c.a.get(1).b.getTime(), [...c.s].join(), c.arr[2][0], c.re.flags, c.big, c.u8[1], c.err instanceof RangeError, c.err.message, "v" in c.nested.deep);
console.log(structuredClone.length, structuredClone.name);
const buf = new ArrayBuffer(8);
new Uint8Array(buf)[0] = 7;
const moved = structuredClone({ buf }, { transfer: [buf] });
console.log("moved", buf.byteLength, moved.buf.byteLength, new Uint8Array(moved.buf)[0]);
const rows = [
  () => structuredClone(),
  () => structuredClone(() => 1),
  () => structuredClone(Symbol("s")),
  () => structuredClone(1, { transfer: [{}] }),
  () => { const b = new ArrayBuffer(1); structuredClone(1, { transfer: [b, b] }); },
  () => { const b = new ArrayBuffer(1); structuredClone(b, { transfer: [b] }); return structuredClone(1, { transfer: [b] }); },
  () => structuredClone({ get g() { throw new TypeError("getter"); } }),
];
for (const row of rows) {
  try { console.log("returned", row()); } catch (e) { console.log(e.name, e.message); }
}
// Views keep their place in one shared buffer; wrappers, error stacks and huge sparse arrays.
const views = (() => { const b = new ArrayBuffer(8); const c = structuredClone({ x: new Uint8Array(b, 2, 2), y: new Uint16Array(b), d: new DataView(b, 1), b }); c.d.setUint8(1, 9); return [c.x.buffer === c.y.buffer, c.b === c.d.buffer, c.x.byteOffset, c.x.length, c.x.buffer.byteLength, c.x[0], c.y.length]; })();
const transferred = (() => { const b = new ArrayBuffer(4); new Uint8Array(b)[1] = 5; const v = new Uint8Array(b, 1); const c = structuredClone({ v }, { transfer: [b] }); return [b.byteLength, v.length, c.v.byteOffset, c.v[0], c.v.buffer.byteLength]; })();
const wrappers = [new Number(3), new String("s"), new Boolean(false), Object(5n)].map(v => { const c = structuredClone(v); return typeof c + ":" + c.constructor.name + ":" + c.valueOf(); });
const stackKept = (() => { const e = new Error("m"); return structuredClone(e).stack === e.stack; })();
const sparse = (() => { const a = []; a[4294967294] = 1; a.p = "x"; const c = structuredClone(a); return [c.length, c[4294967294], Object.keys(c).length, c.p]; })();
// A dense array's own names (not its elements again), holes and hidden properties left as they are.
const named = (() => { const a = [1, , 3]; a.name = "x"; Object.defineProperty(a, "hidden", { value: 1 }); const c = structuredClone(a); return [Object.keys(c), c.length, c.name, "hidden" in c, 1 in c]; })();
console.log(JSON.stringify([views, transferred, wrappers, stackKept, sparse, named]));
for (const row of [() => structuredClone(new Proxy([1], {})), () => structuredClone(Object(Symbol("x"))), () => structuredClone({ u: new URL("http://h/") }), () => structuredClone(new URLSearchParams("a=1"))]) {
  try { console.log("returned", row()); } catch (e) { console.log(e.name, e.message); }
}
console.log(structuredClone(5), structuredClone(null), structuredClone(undefined), structuredClone(1, null), structuredClone(2, { transfer: null }), structuredClone(3, { transfer: {} }));
for (const row of [() => structuredClone(1, "not an object"), () => structuredClone(2, { transfer: "x" })]) {
  try { console.log("returned", row()); } catch (e) { console.log(e.name, e.code, e.message); }
}
// Views over shared memory get one copy of it for the whole message.
const shared = (() => { const s = new SharedArrayBuffer(8); const a = new Int32Array(s); a[0] = 7; a[1] = 9; const [ca, cb] = structuredClone([a, new Uint8Array(s, 4, 4)]); ca[1] = 1; return [ca[0], cb[0], cb.byteOffset, ca.buffer === cb.buffer, a[1]]; })();
console.log(JSON.stringify(shared));
try { structuredClone(() => 1); } catch (e) { console.log(e instanceof DOMException, e.code, Object.prototype.toString.call(e)); }
EOF
check_run clone 0 'true true true true 0 1,x 3 gi 10n 2 true r true
2 structuredClone
moved 0 8 7
TypeError The value argument must be specified
DataCloneError () => 1 could not be cloned.
DataCloneError Symbol(s) could not be cloned.
DataCloneError The object can not be cloned.
DataCloneError Transfer list contains duplicate ArrayBuffer
DataCloneError An ArrayBuffer is detached and could not be cloned.
TypeError getter
[[true,true,2,2,8,9,4],[0,0,1,5,4],["object:Number:3","object:String:s","object:Boolean:false","object:BigInt:5"],true,[4294967295,1,2,"x"],[["0","2","name"],3,"x",false,false]]
DataCloneError #<Object> could not be cloned.
DataCloneError #<Symbol> could not be cloned.
DataCloneError #<URL> could not be cloned.
DataCloneError #<URLSearchParams> could not be cloned.
5 null undefined 1 2 3
TypeError ERR_INVALID_ARG_TYPE The options argument must be either an object or undefined
TypeError ERR_INVALID_ARG_TYPE Optional transferList argument must be an iterable
[7,1,4,true,9]
true 25 [object DOMException]' "" clone.js

# A DOMException is copied as one: its name, message (and so its legacy code) and stack, in a copy
# and through a port; a DOMException subclass copies as a plain one.
cat > dom_exception.js <<'EOF'
const original = new DOMException("m", "DataCloneError");
const copy = structuredClone(original);
console.log(copy !== original, copy instanceof DOMException, copy.name, copy.message, copy.code, copy.stack === original.stack);
class Mine extends DOMException {}
const rows = [new DOMException("plain"), new DOMException("gone", "AbortError"), new DOMException("x", "NotAName"), new Mine("sub", "SyntaxError")];
console.log(JSON.stringify(structuredClone({ rows }).rows.map((e) => [e.constructor.name, e.name, e.message, e.code])));
const { port1, port2 } = new MessageChannel();
port1.once("message", (e) => { console.log("through a port", e instanceof DOMException, e.name, e.message, e.code); port1.close(); });
port2.postMessage(new DOMException("sent", "TimeoutError"));
EOF
check_run dom_exception 0 'true true DataCloneError m 25 true
[["DOMException","Error","plain",0],["DOMException","AbortError","gone",20],["DOMException","NotAName","x",0],["DOMException","SyntaxError","sub",12]]
through a port true TimeoutError sent 23' "" dom_exception.js

# Plain values (flat objects of primitives and strings, arrays of them) are copied without the
# byte form; the copy must still be what the byte form gives: shared objects stay shared, a hole,
# an accessor, a hidden or symbol-keyed property, a class instance and nesting take the long way.
cat > plain.js <<'EOF'
const o = { a: 1, b: "x", c: null, d: undefined, e: true };
const c = structuredClone(o);
console.log(c !== o, JSON.stringify(c), Object.keys(c).join(), "d" in c, Object.getPrototypeOf(c) === Object.prototype);
const shared = { v: 1 };
const arr = [1, "s", shared, shared, { w: "y" }];
const ca = structuredClone(arr);
console.log(ca !== arr, ca[2] === ca[3], ca[2] !== shared, JSON.stringify(ca));
console.log(JSON.stringify(structuredClone([1.5, 2.5])), structuredClone("str"), structuredClone(5), structuredClone([ , 1]).hasOwnProperty(0));
class K { constructor() { this.x = 1; } }
const ck = structuredClone(new K());
console.log(Object.getPrototypeOf(ck) === Object.prototype, ck.x);
const withGetter = { get g() { return 7; } };
console.log(JSON.stringify(structuredClone(withGetter)));
const hidden = Object.defineProperty({ a: 1 }, "h", { value: 2, enumerable: false });
console.log(JSON.stringify(structuredClone(hidden)), "h" in structuredClone(hidden));
const sym = { [Symbol("s")]: 1, k: 2 };
console.log(Object.getOwnPropertySymbols(structuredClone(sym)).length, structuredClone(sym).k);
const named = [1, 2]; named.extra = "e";
console.log(structuredClone(named).extra);
const idx = { 1: "one", b: "bee", 0: "zero" };
console.log(Object.keys(structuredClone(idx)).join());
try { structuredClone({ f() {} }); } catch (e) { console.log(e.name); }
try { structuredClone([Symbol("x")]); } catch (e) { console.log(e.name); }
const nested = { inner: { deep: 1 } };
const cn = structuredClone(nested);
console.log(cn.inner !== nested.inner, cn.inner.deep);
const del = { a: 1, b: 2, c: 3 }; delete del.b;
console.log(Object.keys(structuredClone(del)).join());
EOF
check_run plain 0 'true {"a":1,"b":"x","c":null,"e":true} a,b,c,d,e true true
true true true [1,"s",{"v":1},{"v":1},{"w":"y"}]
[1.5,2.5] str 5 false
true 1
{"g":7}
{"a":1} false
0 2
e
0,1,b
DataCloneError
DataCloneError
true 1
a,c' "" plain.js

exit $((failures > 0))
# Maps and sets from their tables, as node copies them.
cat > maps.js <<'EOF'
// Maps and sets are copied from their tables: a replaced iterator is not asked, a getter that
// changes the table while it is written does not change what is copied, and deleted entries,
// shared keys and nesting come through in order.
const show = (value) => value instanceof Map ? "Map{" + [...value].map(([k, v]) => show(k) + "=>" + show(v)).join(",") + "}"
  : value instanceof Set ? "Set{" + [...value].map(show).join(",") + "}"
  : value && typeof value === "object" ? JSON.stringify(value) : String(value);
const cases = [];
const replaced = new Map([[1, "a"], [2, "b"]]);
replaced[Symbol.iterator] = function* () { yield [9, "z"]; };
replaced.entries = () => [][Symbol.iterator]();
cases.push(["replaced iterator", replaced]);
const replacedSet = new Set([1, 2]);
replacedSet[Symbol.iterator] = function* () { yield 9; };
replacedSet.values = () => [][Symbol.iterator]();
cases.push(["replaced set iterator", replacedSet]);
const changing = new Map();
changing.set("first", { get value() { changing.delete("second"); changing.set("third", 3); return 1; } });
changing.set("second", 2);
cases.push(["changed while written", changing]);
const changingSet = new Set();
changingSet.add({ get value() { changingSet.clear(); return 1; } }).add("kept");
cases.push(["set cleared while written", changingSet]);
const holes = new Map(Array.from({ length: 40 }, (_, i) => [i, i * i]));
for (let i = 0; i < 40; i += 3) holes.delete(i);
holes.set(0, "again");
cases.push(["deleted entries", holes]);
const key = { k: 1 };
const shared = new Map([[key, key], ["same", key]]);
cases.push(["shared key", shared]);
cases.push(["nested", new Map([["inner", new Map([[new Set([1, 2]), new Map()]])], [NaN, -0], [undefined, null]])]);
cases.push(["empty", new Map()], ["empty set", new Set()]);
for (const [label, value] of cases) {
  const copy = structuredClone(value);
  let extra = "";
  if (label === "shared key") { const [[k, v], [, w]] = copy; extra = " " + (k === v && v === w); }
  if (label === "nested") extra = " " + Object.is([...copy.values()][1], -0);
  console.log(label, show(copy), copy.size + extra);
}
// Large ones, whose copy starts with a table of their size: every entry, in order.
for (const size of [5, 4096, 70000, 100000]) {
  const map = new Map(Array.from({ length: size }, (_, i) => [i % 2 ? "k" + i : i, i]));
  const set = new Set(map.keys());
  const copy = structuredClone(map), setCopy = structuredClone(set);
  let bad = 0, at = 0;
  for (const [k, v] of copy) if (v !== at++ || k !== (v % 2 ? "k" + v : v) || !setCopy.has(k)) bad++;
  copy.set("more", 1); setCopy.add("more");
  console.log("size", size, copy.size, setCopy.size, bad, copy.get(size - 1), [...setCopy].at(-2));
}
EOF
check_run maps 0 'replaced iterator Map{1=>a,2=>b} 2
replaced set iterator Set{1,2} 2
changed while written Map{first=>{"value":1},second=>2} 2
set cleared while written Set{{"value":1},kept} 2
deleted entries Map{1=>1,2=>4,4=>16,5=>25,7=>49,8=>64,10=>100,11=>121,13=>169,14=>196,16=>256,17=>289,19=>361,20=>400,22=>484,23=>529,25=>625,26=>676,28=>784,29=>841,31=>961,32=>1024,34=>1156,35=>1225,37=>1369,38=>1444,0=>again} 27
shared key Map{{"k":1}=>{"k":1},same=>{"k":1}} 2 true
nested Map{inner=>Map{Set{1,2}=>Map{}},NaN=>0,undefined=>null} 3 true
empty Map{} 0
empty set Set{} 0
size 5 6 6 0 4 4
size 4096 4097 4097 0 undefined k4095
size 70000 70001 70001 0 undefined k69999
size 100000 100001 100001 0 undefined k99999' "" maps.js
