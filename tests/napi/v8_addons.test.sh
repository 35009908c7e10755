# Native addons built against Node's V8 headers (NODE_MODULE, ObjectWrap): one C++ addon written
# for this test is compiled with g++, then one script runs under kiv and under node and both print
# the same lines: value tests and conversions, return values, strings of every encoding, objects
# and arrays, calls and exceptions both ways (TryCatch, ReThrow), handle scopes, Buffers and
# backing stores, a wrapped class with methods, an accessor and a subclass, weak persistents and
# weak ObjectWrap instances collected (also while a synchronous loop runs), internal fields,
# functions with data, externals, BigInts, a cleanup hook at exit. Then the registration paths and
# their failures.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
headers=/usr/include/node
if [ ! -f "$headers/v8.h" ]; then
  echo "the V8 headers are missing ($headers, from the nodejs package)"
  exit 1
fi
compile() { # <output> <flags...>
  local output=$1
  shift
  g++ -shared -fPIC -O1 -std=c++17 -Wall -Werror -I"$headers" -o "$output" "$@" || { echo "FAIL: compiling $output"; failures=$((failures + 1)); }
}
compile v8_addon.node -DNODE_GYP_MODULE_NAME=v8_addon "$KIV_TEST_DIR/fixtures/v8_addon.cc"

cat > main.js <<'EOF2'
const addon = require("./v8_addon.node");
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : typeof x === "bigint" ? `${x}n` : JSON.stringify(x, (k, v) => typeof v === "bigint" ? `${v}n` : v) ?? String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return typeof e === "object" ? `${e.constructor.name}: ${e.message}` : `thrown ${e}`; } };
log(addon.add(2, 3.5), addon.add(2 ** 31, 1), attempt(() => addon.add("x", 1)), addon.moduleIsObject);
for (const v of [undefined, null, true, false, 0, -0, 1.5, -1, 2 ** 32, "s", Symbol("q"), {}, () => 1, [1], 1n, new Date(0), Promise.resolve(), new Map(), /x/, new Error("e"), new ArrayBuffer(2), new Uint8Array(2), new Float64Array(1), addon.external()])
  log(addon.kinds(v));
for (const v of [2 ** 32 + 5, -1.5, NaN, -1, 1e19, -Infinity, "7", true, null]) log(addon.convert(v));
for (let i = 0; i <= 11; i++) { const r = addon.returns(i); log(i, typeof r, Object.is(r, -0) ? "-0" : r); }
for (const s of ["hello", "h\u00e9llo", "ab\u{1F600}", "\ud800x", "", "\u20ac".repeat(3)]) log(addon.strings(s));
const obj = { a: 1, b: 2, c: 3 };
const o = addon.objects(obj);
log(o, obj, o[7], Object.getOwnPropertyDescriptor(o, "fixed"), Object.getOwnPropertySymbols(o).length, addon.objects(new (class Point { constructor() { this.a = "p"; } })()).ctor);
log(addon.callBack((a, b) => a * b, 6, 7), addon.callBack(() => { throw new Error("inner"); }, 0, 0));
log(attempt(() => addon.callThrough(() => { throw new RangeError("through"); })), addon.callThrough(() => 5));
log(attempt(() => addon.rethrow(() => { throw new TypeError("again"); })));
for (const k of ["error", "type", "range", "syntax", "reference", "value"]) log(attempt(() => addon.throwKind(k)));
log(addon.construct(Date, 0) instanceof Date, addon.construct(class P { constructor(x) { this.x = x; } }, 5));
log(addon.scopes());
const input = Buffer.from("abc");
const b = addon.buffers(input);
log(input.toString(), b.isBuffer, b.copy.toString(), b.adopted.toString(), b.encoded.toString(), Buffer.isBuffer(b.copy), b.view instanceof Uint8Array, b.view[0], b.storeLength, b.storeFirst, b.viewLength);
const { Counter } = addon;
const c = new Counter(5);
c.increment().increment();
log(c.value, c instanceof Counter, Counter.name, Counter.kind, typeof Counter.prototype.increment, addon.isCounter(c), addon.isCounter({}), attempt(() => Counter(1)));
class Sub extends Counter { twice() { return this.increment().increment(); } }
const s = new Sub(1);
log(s.twice().value, s instanceof Sub, s instanceof Counter, addon.isCounter(s));
// Instances dropped inside one long synchronous loop are destroyed while it runs, as under node.
const destroyedBefore = addon.destroyedCounters();
for (let i = 0; i < 600000; i++) new Counter(i);
log("destroyed during the loop", addon.destroyedCounters() > destroyedBefore);
log(addon.fields());
const f = addon.makeFunction({ tag: 1 });
log(f.name, f(1, 2, 3), f.call("str", 4), new f(9).construct);
log(addon.external(addon.external()));
log(addon.bigints(5n), addon.bigints(-(2n ** 64n) - 3n), addon.bigints(2n ** 63n));
const builtins = addon.builtins(new Date(1234.5), {});
log(builtins.date instanceof Date, builtins.date.getTime(), builtins.dateValue, builtins.states, builtins.result, builtins.parsed, builtins.json, builtins.badJson, builtins.private, builtins.hasPrivate);
builtins.rejected.catch((e) => log("rejected", e.message));
builtins.resolved.then((v) => log("resolved", v));
log(addon.holdWeakly({ big: new Array(1000).fill(1) }, { keep: true }));
(async () => {
  const turns = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => setImmediate(r)); };
  for (let i = 0; i < 2000; i++) new Counter(i);
  for (let i = 0; i < 20; i++) addon.buffers(Buffer.from("x"));
  for (let round = 0; round < 30 && (addon.weakState().calls === 0 || addon.destroyedCounters() < 1900 || addon.freedBuffers() < 15); round++) { globalThis.gc(); await turns(3); }
  log(addon.weakState(), addon.destroyedCounters() >= 1900 ? "most counters destroyed" : `destroyed ${addon.destroyedCounters()}`, addon.freedBuffers() >= 15 ? "buffers freed" : `freed ${addon.freedBuffers()}`);
})();
EOF2
if ! command -v node >/dev/null; then
  echo "FAIL: node is needed to compare with"
  exit 1
fi
expected=$(node --expose-gc main.js 2>&1)
# The lines that matter most, so that a change of node's output cannot hide a fault here.
for line in '5.5 2147483649 TypeError: Wrong arguments true' \
  '7 true Counter counter function true false TypeError: Counter must be called with new' \
  'destroyed during the loop true' \
  '{"calls":1,"empty":true,"strong":{"keep":true}} most counters destroyed buffers freed' \
  'cleanup hook ran'; do
  grep -qxF -- "$line" <<<"$expected" || { echo "FAIL: node does not print: $line"; failures=$((failures + 1)); }
done
check_kiv v8_addon 0 "$expected" "" --expose-gc main.js

# Registration: another ABI version and a record without entry point are refused with node's
# messages; an exported initializer without static constructor loads; a throwing one throws.
compile mismatch.node -DMISMATCH "$KIV_TEST_DIR/fixtures/v8_registration.cc"
compile empty.node -DNO_ENTRY "$KIV_TEST_DIR/fixtures/v8_registration.cc"
compile symbol.node -DINIT_SYMBOL "$KIV_TEST_DIR/fixtures/v8_registration.cc"
compile throws.node -DTHROWS -DNODE_GYP_MODULE_NAME=throws "$KIV_TEST_DIR/fixtures/v8_registration.cc"
cat > registration.js <<'EOF2'
for (const name of ["mismatch", "empty", "symbol", "throws"]) {
  try { console.log(name, JSON.stringify(require(`./${name}.node`))); } catch (e) { console.log(name, e.message); }
}
// A second load of the same library into another module object runs its initializer again.
const again = { exports: {} };
process.dlopen(again, require("path").resolve("symbol.node"));
console.log(again.exports.entry);
EOF2
check_kiv registration 0 "mismatch The module 'demo' was compiled against a different Node.js ABI version using NODE_MODULE_VERSION 114. This version of Kiv requires NODE_MODULE_VERSION 115. Please try re-compiling or re-installing the module.
empty The module 'empty' has no declared entry point.
symbol {\"entry\":\"by symbol\"}
throws init failed
by symbol" "" registration.js
exit $((failures > 0))
