# The property side of the V8 interface for addons built against Node's headers: a template with
# named and indexed property handlers (getter, setter, query, deleter, enumerator, definer,
# descriptor) over a backing object, handlers that do not mask found properties or see strings
# only, accessors and lazy data properties put on plain objects, property descriptors made and
# read by the addon, and the context's embedder data (values and aligned pointers, read through
# the headers' inline paths, through a persistent context, past the first block, after a
# collection). One script runs under kiv and under node and both print the same lines.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
headers=/usr/include/node
[ -f "$headers/v8.h" ] || { echo "the V8 headers are missing ($headers, from the nodejs package)"; exit 1; }
command -v node >/dev/null || { echo "FAIL: node is needed to compare with"; exit 1; }
g++ -shared -fPIC -O1 -std=c++17 -Wall -Werror -I"$headers" -DNODE_GYP_MODULE_NAME=v8_properties -o v8_properties.node "$KIV_TEST_DIR/fixtures/v8_properties.cc" \
  || { echo "FAIL: compiling the addon"; exit 1; }

cat > main.js <<'EOF2'
const addon = require("./v8_properties.node");
const show = (v) => typeof v === "string" ? v : typeof v === "symbol" ? v.toString() : typeof v === "function" ? `function ${v.name}` : JSON.stringify(v);
const log = (...a) => console.log(a.map(show).join(" | "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.constructor.name}: ${e.message}`; } };
const journal = () => addon.journal().join(", ");

// Named handlers over a backing object.
const store = new addon.Store();
addon.journal();
store.a = 1;
store.b = "two";
log("writes", journal());
log("reads", store.a, store.b, store.secret, String(store.nothing), journal());
log("has", "a" in store, "secret" in store, "nothing" in store, Object.prototype.hasOwnProperty.call(store, "b"), journal());
log("keys", Object.keys(store), Object.getOwnPropertyNames(store), journal());
const seen = [];
for (const key in store) seen.push(key);
log("for in", seen, JSON.stringify(store));
addon.journal();
log("descriptors", Object.getOwnPropertyDescriptor(store, "a"), Object.getOwnPropertyDescriptor(store, "secret"), String(Object.getOwnPropertyDescriptor(store, "nothing")), journal());
const { described } = addon;
log("described", Object.getOwnPropertyDescriptor(described, "described"), String(Object.getOwnPropertyDescriptor(described, "other")), Object.keys(described));
log("defined", attempt(() => Object.defineProperty(described, "trapped", { get() { return 1; } }) === described), attempt(() => Object.defineProperty(described, "kept", { value: 2, writable: true }).kept), journal());
log("throws", attempt(() => store.throws), journal());
store._own = "mine";
log("left to the object", store._own, Object.getOwnPropertyNames(store), journal());
log("read-only", attempt(() => { store.readonly = 1; return store.readonly; }), journal());
log("delete", delete store.a, String(store.a), attempt(() => delete store.secret), journal());
log("define", attempt(() => Object.defineProperty(store, "trapped", { value: 5, writable: false, enumerable: true }) === store), journal());
log("define through", attempt(() => Object.defineProperty(store, "plain", { value: 6, enumerable: false }).plain), Object.getOwnPropertyDescriptor(store, "_own"), journal());
log("symbol", String(store[Symbol.for("s")]), journal());

// Indexed handlers.
log("elements", store[0], store[1], store[2], String(store[3]), 1 in store, 5 in store, journal());
store[1] = "one";
store[4] = "four";
log("element writes", store[4], journal(), Object.keys(store));
log("element delete", attempt(() => delete store[1]), delete store[0], journal());
log("element descriptor", Object.getOwnPropertyDescriptor(store, 2), journal());

// Handlers that leave found properties alone, and that skip symbols.
log("non-masking", addon.soft.own, addon.soft.x, typeof addon.soft.toString, typeof addon.soft.hasOwnProperty, addon.soft.hasOwnProperty("own"));
log("strings only", addon.stringsOnly.x, String(addon.stringsOnly[Symbol.iterator]), addon.every[Symbol.iterator]);

// Accessors on a plain object.
const counter = { reads: 0 };
const plain = { before: 1 };
log("accessors set", addon.accessors(plain, counter));
log("accessor reads", plain.computed, plain.computed, plain.native, counter.reads);
plain.computed = "assigned";
log("accessor write", counter.written, Object.keys(plain));
log("lazy", plain.lazy, plain.lazy, counter.reads, Object.getOwnPropertyDescriptor(plain, "lazy"));

// Descriptors made by the addon.
const target = {};
const made = addon.describe(target, function getIt() { return "from getter"; });
log("made", made, target.viaGetter, Object.keys(target), (target.fixed = 9, target.fixed));

// Context embedder data.
addon.setData(5, { kept: [1, 2] });
addon.setData(6, "text");
addon.setData(7, 1.5);
addon.setData(8, 12);
addon.setData(9, null);
addon.setData(100, "far");
addon.setPointer(10, 2);
addon.setPointer(11, 3);
for (let i = 0; i < 5; i++) { new Array(10000).fill({}); }
globalThis.gc?.();
log("embedder data", addon.getData(5), addon.getData(6), addon.getData(7), addon.getData(8), addon.getData(9), String(addon.getData(20)), addon.getData(100));
log("through the saved context", addon.getData(5, true), addon.getData(100, true), addon.getPointer(10), addon.getPointer(11));
addon.setPointer(10, 0);
addon.setData(6, "changed");
log("replaced", addon.getPointer(10), addon.getData(6, true));
EOF2
expected=$(node --expose-gc main.js 2>&1)
# The lines that matter most, so that a change of node's output cannot hide a fault here.
for line in 'keys | ["0","1","a","b"] | ["0","1","2","a","b","secret"] | list names, query a, query b, query secret, list names' \
  'element writes | four | set [1] one, set [4] four, get [4] | ["4","0","1","_own","b","plain","element1"]' \
  'lazy | lazy read 4 | lazy read 4 | 4 | {"value":"lazy read 4","writable":true,"enumerable":true,"configurable":true}' \
  'through the saved context | {"kept":[1,2]} | far | 33 | 44'; do
  grep -qxF -- "$line" <<<"$expected" || { echo "FAIL: node does not print: $line"; failures=$((failures + 1)); }
done
check_kiv v8_properties 0 "$expected" "" --expose-gc main.js
exit $((failures > 0))
