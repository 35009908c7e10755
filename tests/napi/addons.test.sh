# Native addons through Node-API: C addons written for this test are compiled against the Node-API
# headers of the machine's Node installation, then one script runs under kiv and under node and
# both print the same lines: values and strings, objects and functions, errors both ways, classes
# wrapping native state, handle scopes, references and finalizers under collection, externals and
# type tags, buffers, async work and promises, a thread-safe function fed from another thread,
# instance data and cleanup hooks at exit. Then the registration paths and the failures.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
headers=/usr/include/node
if [ ! -f "$headers/node_api.h" ]; then
  echo "the Node-API headers are missing ($headers, from the nodejs package)"
  exit 1
fi
compile() { # <output> <flags...>
  local output=$1
  shift
  cc -shared -fPIC -O1 -Wall -Werror -I"$headers" -o "$output" "$@" -lpthread || { echo "FAIL: compiling $output"; failures=$((failures + 1)); }
}
compile addon.node "$KIV_TEST_DIR/fixtures/addon.c"

cat > main.js <<'EOF'
const addon = require("./addon.node");
const gc = globalThis.gc;
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : typeof x === "bigint" ? `${x}n` : JSON.stringify(x) ?? String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return typeof e === "object" ? `${e.constructor.name} ${e.code}: ${e.message}` : `thrown ${e}`; } };
const turns = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => setImmediate(r)); };

(async () => {
  // Values and strings.
  log(addon.add(2, 3.5), addon.hello(), attempt(() => addon.add("x", 1)));
  log([undefined, null, true, 1, "s", Symbol(), {}, () => 1, addon.makeExternal(), 1n].map(addon.typeOf));
  for (const v of [2 ** 32 + 5, -1.5, NaN, -1, 1e19, -Infinity]) log(addon.conversions(v));
  log(addon.conversions("7"));
  log(addon.utf8Read("h\u00e9llo"), addon.utf8Read("ab\u{1F600}"));
  log(addon.bigintWords(5n), addon.bigintWords(-(2n ** 64n) - 3n));
  // Strings made again and again from one reused buffer: each shows the units it was given that
  // time, across lengths near the word and short-string bounds, texts alike but for one unit, and
  // more distinct texts than a cache of recent ones could hold.
  const scratch = Buffer.alloc(512);
  const texts = ["", "a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "x".repeat(63), "x".repeat(64), "x".repeat(65),
    "x".repeat(62) + "y", "aaaaaaaa1aaaaaaaaaaa", "aaaaaaaa2aaaaaaaaaaa", "nul\0inside", "caf\u00e9", "\u00ff\u00fe", "\u{1F600} smile"];
  for (let i = 0; i < 1000; i++) texts.push(`key${i}`, `key-${String(i).padStart(12, "0")}`);
  const wrong = [];
  let checked = 0;
  for (let round = 0; round < 2; round++) {
    for (const kind of ["utf8", "latin1", "utf16"]) {
      for (const text of texts) {
        const units = kind === "utf16" ? text.length : Buffer.byteLength(text, kind);
        scratch.write(text, kind === "utf16" ? "utf16le" : kind);
        const expected = kind === "latin1" ? Buffer.from(text, "latin1").toString("latin1") : text;
        if (addon.stringFrom(scratch, units, kind) !== expected) wrong.push(`${kind} ${JSON.stringify(text)}`);
        checked++;
      }
    }
    gc();
  }
  log(checked, wrong);
  // Objects, properties, functions.
  const box = addon.makeObject();
  log(Object.keys(box), box.hidden, box.computed, box.describe(), box.list, addon.ownKeys(box));
  log(Object.getOwnPropertyDescriptor(box, "name"), typeof Object.getOwnPropertyDescriptor(box, "computed").get);
  const named = {};
  log(addon.named(named), Object.keys(named), named["caf\u00e9"]);
  log(addon.callBack((a, b) => a * b, 6, 7), addon.callBack(() => { throw new Error("inner"); }, 0, 0));
  log(addon.construct(Date, 0) instanceof Date, addon.construct(class P { constructor(x) { this.x = x; } }, 5));
  log(addon.add.name, addon.add.length, typeof addon.add.prototype);
  // Errors.
  for (const kind of ["error", "type", "range", "value"]) log(attempt(() => addon.throwKind(kind)));
  log(addon.lastError());
  const made = addon.makeError();
  log(made instanceof RangeError, made.code, made.message, made.isError, made.refused);
  // Classes with wrapped native state.
  const { Counter } = addon;
  const c = new Counter(5);
  c.increment().increment();
  log(c.value, c instanceof Counter, Object.keys(Counter.prototype), typeof Counter.finalized, attempt(() => Counter(1)));
  class Sub extends Counter { twice() { return this.increment().increment(); } }
  const s = new Sub(1);
  log(s.twice().value, s instanceof Sub, s instanceof Counter, addon.unwrapPlain({}));
  // Scopes.
  log(addon.scopes());
  // References and finalizers under collection.
  log(addon.refCounts({}));
  addon.holdWeakly({ big: new Array(1000).fill(1) });
  log(addon.weakAlive());
  for (let i = 0; i < 2000; i++) new Counter(i);
  for (let i = 0; i < 100; i++) addon.makeExternal();
  for (let round = 0; round < 20 && (addon.weakAlive() || addon.finalizerCounts() !== "counters=2000 externals=100"); round++) {
    gc(); await turns(3);
  }
  log(addon.weakAlive(), addon.finalizerCounts().replace(/\d+/g, (n) => Number(n) >= 1900 && Number(n) <= 2002 ? "most" : n));
  log(addon.readExternal(addon.makeExternal()), attempt(() => addon.readExternal({})));
  log(addon.tags({}));
  // Buffers.
  const [copy, external, typed, view, info, kept] = addon.buffers();
  log(Buffer.isBuffer(copy), copy.toString(), external.toString(), typed instanceof Uint16Array, typed.length, view instanceof DataView, view.byteLength);
  log(kept instanceof ArrayBuffer, kept.byteLength, Buffer.from(kept).toString());
  log(info);
  log(addon.detach(new ArrayBuffer(8)));
  // External buffers and array buffers made and dropped: their finalizers free the memory.
  (() => { for (let i = 0; i < 10; i++) addon.buffers(); })();
  const finalized = () => addon.bufferFinalizations().match(/\d+/g).map(Number);
  for (let round = 0; round < 20 && Math.min(...finalized()) < 10; round++) {
    gc(); await turns(3);
  }
  log(addon.bufferFinalizations().replace(/=(9|10|11)\b/g, "=most"));
  // Async work and promises.
  log(await addon.sumAsync(100000), await addon.sumAsync(-1).catch((e) => `rejected ${e}`));
  log(await Promise.all([1, 2, 3].map((n) => addon.sumAsync(n * 10))));
  // Thread-safe function from another thread, with a bounded queue.
  const seen = [];
  await new Promise((resolve) => { addon.produceFromThread((v) => { seen.push(v); if (seen.length === 50) resolve(); }, 50); });
  log(seen.length, seen.slice(0, 5), seen[49]);
  log(addon.countCall(), addon.countCall());
  process.on("exit", () => log("exit event"));
})();
EOF
expected='5.5 hello Error ERR_TEST: A number was expected
["undefined","null","boolean","number","string","symbol","object","function","external","bigint"]
status=0 i32=5 u32=5 i64=4294967301
status=0 i32=-1 u32=4294967295 i64=-1
status=0 i32=0 u32=0 i64=0
status=0 i32=-1 u32=4294967295 i64=-1
status=0 i32=-1981284352 u32=2313682944 i64=9223372036854775807
status=0 i32=0 u32=0 i64=0
status=6 i32=0 u32=0 i64=0
written=1 full=6 first=h written=2 full=6 first=ab
-10n 36893488147419103238n
12096 []
["name","computed","list"] 1 got box [7,"x"] ["name","hidden","computed","describe","list"]
{"value":"box","writable":false,"enumerable":true,"configurable":false} function
[2,true,false] ["plain","café"] 2
42 caught(pending=1): inner
true {"x":5}
add 0 object
Error ERR_CODE: an error
TypeError undefined: a type error
RangeError ERR_RANGE: a range error
thrown 42
6 6 A number was expected / 0 null
true ERR_MADE made 1 3
7 true ["value"] function TypeError undefined: Counter must be called with new
3 true true 1
{"kept":1,"statuses":"escaped once","second":"second scope"}
2 1 0 9
true
false counters=most externals=101
99 Error ERR_TEST: Invalid argument
a=1 b=0 again=1
true abcde wxyz true 2 true 4
true 6 native
type=4 length=2 offset=2 misaligned:failed=1 pending=1 view:buffer=1 typed=0 external=4 kept:same=1 length=6
0 1
buffers=most arraybuffers=most
5000050000 rejected negative
[55,210,465]
50 [0,1,4,9,16] 2401
1 2
exit event
cleanup hook second
cleanup hook first
async cleanup hook zeroth
instance data finalized after 2 calls'
check_kiv addons 0 "$expected" "" --expose-gc main.js
if command -v node >/dev/null; then
  node_output=$(node --expose-gc main.js 2>&1)
  if [ "$node_output" != "$expected" ]; then
    echo "FAIL: node prints otherwise:"
    diff <(echo "$expected") <(echo "$node_output")
    failures=$((failures + 1))
  fi
fi

# Statuses where this runtime's rules differ from node's: instanceof with a plain object and a
# throwing script leave the exception pending, a put on undefined throws from the engine, elements
# need an object, a null scope closes as a no-op, deleting a wrap's reference unwraps the object.
# Checked under kiv only.
cat > edges.js <<'EOF'
const addon = require("./addon.node");
const holder = Object.defineProperty({ shown: 1 }, "hidden", { value: 2, enumerable: false });
for (const line of addon.edges({}, holder)) console.log(line);
EOF
check_kiv edges 0 "number ref=1 enumerable own keys=1
instanceof plain=10 (Constructor must be a function)
run_script=0 2-4-6 threw=10 pending=1 number=3
dataview=10 ERR_NAPI_INVALID_DATAVIEW_ARGS set on undefined=10 set_element on string=8 get_element=2
utf16 copied=0 array length=0 equal=1,0 coerced=1.5
threadsafe first=0 full=15 released=0
close null scope=0 null env=1 unwrap after deleting the wrap=1
cleanup hook second
cleanup hook first
async cleanup hook zeroth
instance data finalized after 0 calls" "" edges.js

# An addon imported from a module is the one require loads, as its default export.
cat > imported.mjs <<'EOF'
import addon from "./addon.node";
import { createRequire } from "node:module";
const again = await import("./addon.node");
console.log(addon.add(1, 2), again.default === addon, createRequire(import.meta.url)("./addon.node") === addon);
EOF
check_kiv imported 0 "3 true true
cleanup hook second
cleanup hook first
async cleanup hook zeroth
instance data finalized after 0 calls" "" imported.mjs

# A million wrapped objects made and dropped: their finalizers run and the heap stays bounded.
cat > memory.js <<'EOF'
const { Counter, finalizerCounts } = require("./addon.node");
const turns = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => setImmediate(r)); };
(async () => {
  const heaps = [];
  for (let round = 0; round < 10; round++) {
    for (let i = 0; i < 100000; i++) new Counter(i).increment();
    gc(); await turns(2);
    heaps.push(process.memoryUsage().heapUsed);
  }
  gc(); await turns(5);
  const finalized = Number(/counters=(\d+)/.exec(finalizerCounts())[1]);
  console.log(finalized >= 900000 ? "most finalized" : `only ${finalized} finalized`,
    heaps[9] < heaps[1] * 3 ? "heap bounded" : `heap grew ${heaps.map((h) => (h / 1e6).toFixed(1)).join(" ")}`);
})();
EOF
check_kiv memory 0 "most finalized heap bounded
cleanup hook second
cleanup hook first
async cleanup hook zeroth
instance data finalized after 0 calls" "" --expose-gc memory.js

# Registration: a static constructor (no file name then), an entry returning a new exports object
# (its file URL escapes the blank), a library that is no addon, and a V8-interface record of another
# ABI version (tests/napi/v8_addons.test.sh has the V8 interface itself).
compile static.node -DSTATIC_REGISTRATION "$KIV_TEST_DIR/fixtures/registration.c"
mkdir -p "with blank"
compile "with blank/new.node" -DNEW_EXPORTS "$KIV_TEST_DIR/fixtures/registration.c"
compile plain.node "$KIV_TEST_DIR/fixtures/registration.c"
compile v8.node -DV8_STYLE "$KIV_TEST_DIR/fixtures/registration.c"
cat > register.js <<'EOF'
const path = require("path");
const attempt = (f) => { try { return f(); } catch (e) { return `${e.code}: ${e.message.replace(/^.*?(symbol|cannot open)/, "$1")}`; } };
console.log(JSON.stringify(require("./static.node")));
const second = { exports: {} };
process.dlopen(second, path.resolve("static.node"));
console.log(JSON.stringify(second.exports));
console.log(require("./with blank/new.node").file === "file://" + path.resolve("with%20blank/new.node"));
console.log(attempt(() => require("./plain.node")));
console.log(attempt(() => process.dlopen({ exports: {} }, "/nonexistent/x.node")));
console.log(attempt(() => require("./v8.node")).replace(/'.*'/, "'v8.node'"));
EOF
check_kiv register 0 '{"registered":"statically","file":"(null)"}
{"registered":"statically","file":"(null)"}
true
ERR_DLOPEN_FAILED: symbol '"'"'napi_register_module_v1'"'"' not found in native module. Is this a Node API (napi) module?
ERR_DLOPEN_FAILED: cannot open shared object file: No such file or directory
undefined: The module '"'"'v8.node'"'"' was compiled against a different Node.js ABI version using NODE_MODULE_VERSION 0. This version of Kiv requires NODE_MODULE_VERSION 115. Please try re-compiling or re-installing the module.' "" register.js

# An exception thrown from a finalizer reaches the uncaught-exception handling; the process lives.
compile throwing.node -DTHROWING_FINALIZER "$KIV_TEST_DIR/fixtures/registration.c"
cat > throwing.js <<'EOF'
const addon = require("./throwing.node");
process.on("uncaughtException", (e) => { console.log("caught", e.message); process.exit(0); });
for (let i = 0; i < 1000; i++) addon.make();
(async () => { for (;;) { gc(); await new Promise((r) => setTimeout(r, 5)); } })();
EOF
check_kiv throwing 0 "caught from a finalizer" "" --expose-gc throwing.js

# napi_fatal_error and an unsupported libuv function end the process naming what happened (with
# neither a crash report nor a core file, as the two switches ask).
export KIV_INTERNAL_SUPPRESS_CRASH_ON_NAPI_ABORT=1 KIV_INTERNAL_SUPPRESS_CRASH_ON_UV_STUB=1
compile fatal.node -DFATAL "$KIV_TEST_DIR/fixtures/registration.c"
echo 'require("./fatal.node")' > fatal.js
check_kiv fatal 133 "" "NAPI FATAL ERROR: init:10 fatal error" fatal.js
compile uv.node -DUV_STUB "$KIV_TEST_DIR/fixtures/registration.c"
echo 'require("./uv.node")' > uv.js
check_kiv uv 133 "hrtime ordered 1 pid 1" "unsupported uv function: uv_loop_new" uv.js

# A worker terminated while its addon's async work runs: a blocking thread-safe call in it answers
# napi_closing and the work ends; the environment's cleanup hooks run after the work ended.
compile worker_exit_work.node "$KIV_TEST_DIR/fixtures/worker_exit_work.c"
cat > worker_exit_work.js <<'EOF2'
const { Worker, isMainThread, parentPort, workerData } = require("worker_threads");
if (isMainThread) {
  const w = new Worker(__filename, { workerData: process.argv[2] });
  w.on("message", () => setTimeout(() => w.terminate().then((c) => console.log("terminated", c)), 300));
  w.on("exit", (c) => console.log("exit", c));
} else {
  require("./worker_exit_work.node")[workerData](() => {});
  parentPort.postMessage("go");
  const end = Date.now() + 20000;
  while (Date.now() < end);
}
EOF2
check_timeout=15 check_kiv blocked_threadsafe_call 0 "exit 1
terminated 1" "call 0 status 0
call 1 status 16" worker_exit_work.js blocked
check_timeout=15 check_kiv cleanup_after_running_work 0 "exit 1
terminated 1" "execute start
execute end, data says alive
cleanup hook: frees the work's data" worker_exit_work.js cleanup
exit $((failures > 0))
