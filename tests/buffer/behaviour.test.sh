# Buffer and node:buffer against tables of cases: each cases/<name>.js prints one line per case,
# compared with cases/<name>.out (node's results, except where the runtime deliberately differs:
# a lone surrogate counts 2 UTF-8 bytes, detached views throw...).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

for case in "$KIV_TEST_DIR"/cases/*.js; do
  name=$(basename "$case" .js)
  check_run "$name" 0 "$(cat "$KIV_TEST_DIR/cases/$name.out")" "" "$case"
done

# Views whose bytes move out of the collector's heap when .buffer is read, with the collector
# running all the time and with the interpreter alone (no compiled allocation paths).
JSC_collectContinuously=true check_run view_memory_collecting 0 "$(cat "$KIV_TEST_DIR/cases/view_memory.out")" "" "$KIV_TEST_DIR/cases/view_memory.js"
JSC_useJIT=false check_run view_memory_interpreted 0 "$(cat "$KIV_TEST_DIR/cases/view_memory.out")" "" "$KIV_TEST_DIR/cases/view_memory.js"

# --zero-fill-buffers clears the memory of allocUnsafe, allocUnsafeSlow and SlowBuffer.
cat > zero.js <<'EOF2'
// Freed Buffer memory is handed out again by the allocator: without the flag some of it is dirty.
const { SlowBuffer } = require("buffer");
let dirty = 0;
for (let round = 0; round < 20; round++) {
  let junk = [];
  for (let i = 0; i < 2000; i++) junk.push(Buffer.alloc(64, 0xab));
  junk = null;
  for (let i = 0; i < 2000; i++)
    for (const b of [Buffer.allocUnsafe(64), Buffer.allocUnsafeSlow(64), SlowBuffer(64)])
      if (b.some((x) => x !== 0)) dirty++;
}
console.log("dirty", dirty);
EOF2
check_kiv zero 0 "dirty 0" "" run --zero-fill-buffers zero.js

# Strings made from Buffers count toward the collector's memory: three million 1 KB results
# (8-bit, 16-bit and Latin-1), none kept, leave the process far below the 3 GB they add up to.
cat > string_memory.js <<'EOF2'
const samples = [[Buffer.alloc(1000, "a"), "utf8"], [Buffer.alloc(1000, "\u00e9"), "utf8"], [Buffer.alloc(1000, 0xe9), "latin1"]];
let peak = 0;
for (const [bytes, encoding] of samples) {
  for (let i = 0; i < 1e6; i++) {
    if (bytes.toString(encoding).length < 500) throw new Error("short result");
    if (i % 100000 === 0) peak = Math.max(peak, process.memoryUsage().rss);
  }
}
console.log(peak < 400 * 1024 * 1024 ? "bounded" : `grew to ${Math.round(peak / 1048576)} MB`);
EOF2
check_run string_memory 0 "bounded" "" string_memory.js

# Results of 1 MB made and dropped next to 24 MB of live strings stay bounded (~140 MB; node 175 MB):
# collections come every few MB of them, and a full one once the few a young collection keeps add up
# (the engine's pacing alone reached 260 MB here, and went on growing in longer loops).
cat > large_results_memory.js <<'EOF2'
const live = [];
for (let i = 0; i < 24; i++) live.push(Buffer.alloc(1 << 20, 97 + i).toString("latin1"));
const bytes = Buffer.alloc(1 << 20, "lorem ipsum ");
const parts = Array.from({ length: 16 }, () => bytes.subarray(0, 65536));
const text = bytes.toString("latin1");
let peak = 0;
for (let i = 0; i < 4000; i++) {
  const k = i % 4;
  const r = k === 0 ? bytes.toString("latin1") : k === 1 ? Buffer.concat(parts) : k === 2 ? Buffer.from(text, "latin1") : bytes.toString("base64");
  if (r.length < 1 << 20) throw new Error("short result");
  if (i % 50 === 0) peak = Math.max(peak, process.memoryUsage().rss);
}
console.log(peak < 200 * 1024 * 1024 && live.length === 24 ? "bounded" : `grew to ${Math.round(peak / 1048576)} MB`);
EOF2
check_run large_results_memory 0 "bounded" "" large_results_memory.js

# The global Buffer and node:buffer's are one class, for CommonJS and ES modules alike.
cat > same.mjs <<'EOF2'
import { Buffer as B, kMaxLength, constants } from "node:buffer";
import buffer from "buffer";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
console.log(B === Buffer, buffer.Buffer === Buffer, require("buffer") === buffer, kMaxLength === constants.MAX_LENGTH);
EOF2
check_run same 0 "true true true true" "" same.mjs
# Buffer() warns once (DEP0005) when a script outside node_modules calls it; the built-ins' own
# calls (Buffer.from, a typed array method's species) and a package's calls never do.
cat > deprecated.js <<'EOF2'
const vm = require("vm");
const calls = [["/app/node_modules/pkg/x.js", "new Buffer(1)"], ["/app/main.js", "Buffer.from('ab').map((x) => x); Buffer.from([1]); Buffer.alloc(2)"],
  ["/app/node_modules/a/node_modules/b.js", "Buffer(1)"], ["C:\\app\\node_modules\\x.js", "Buffer(1)"], ["/app/main.js", "Buffer(1)"], ["/app/other.js", "new Buffer(2)"]];
process.on("warning", (w) => console.log("warning", w.code, w.name));
for (const [filename, code] of calls) {
  vm.runInNewContext(code, { Buffer }, { filename });
  console.log("ran", filename);
}
EOF2
check_run deprecated 0 "ran /app/node_modules/pkg/x.js
ran /app/main.js
ran /app/node_modules/a/node_modules/b.js
ran C:\\app\\node_modules\\x.js
ran /app/main.js
ran /app/other.js
warning DEP0005 DeprecationWarning" "" deprecated.js
# Called by the event loop with no script frame below it, Buffer() still warns.
cat > deprecated_timer.js <<'EOF2'
process.on("warning", (w) => console.log("warning", w.code));
setTimeout(Buffer, 0, 4);
EOF2
check_run deprecated_timer 0 "warning DEP0005" "" deprecated_timer.js

# Under --pending-deprecation (or NODE_PENDING_DEPRECATION=1) a package's call warns too.
cat > deprecated_pending.js <<'EOF2'
process.on("warning", (w) => console.log("warning", w.code));
require("vm").runInNewContext("Buffer(1)", { Buffer }, { filename: "/app/node_modules/pkg/index.js" });
EOF2
check_kiv deprecated_pending_flag 0 "warning DEP0005" "" --pending-deprecation deprecated_pending.js
NODE_PENDING_DEPRECATION=1 check_run deprecated_pending_env 0 "warning DEP0005" "" deprecated_pending.js
check_run deprecated_pending_off 0 "" "" deprecated_pending.js

# Node looks at the stack of the first 10,000 Buffer() calls only; the built-ins' and the engine's
# constructions are not such calls, so a script's Buffer() after many of them still warns.
cat > deprecated_late.js <<'EOF2'
process.on("warning", (w) => console.log("warning", w.code));
const small = Buffer.alloc(4);
for (let i = 0; i < 20000; i++) {
  Buffer.from("ab");
  Buffer.from([1, 2]);
  small.map((x) => x);
  small.filter(() => true);
}
Buffer(4);
EOF2
check_run deprecated_late 0 "warning DEP0005" "" deprecated_late.js
# The same with the species maps made in a function hot enough for the compilers to inline map into.
cat > deprecated_late_inlined.js <<'EOF2'
process.on("warning", (w) => console.log("warning", w.code));
const small = Buffer.alloc(4);
function hot(view) { return view.map((x) => x + 1).length; }
let total = 0;
for (let i = 0; i < 300000; i++) total += hot(small);
Buffer(4);
EOF2
check_run deprecated_late_inlined 0 "warning DEP0005" "" deprecated_late_inlined.js
# UTF-8 writes of long UTF-16 text into every room size, through a short view and through the
# length argument: nothing past the room changes, and the counts are node's.
cat > bounded_write.js <<'EOF2'
for (const [name, text] of [["pairs", "a\ud83d\ude00\u00e9\u4e16".repeat(12)], ["cjk", "\u65e5\u672c\u8a9e".repeat(20) + "abc"], ["latin1", "caf\u00e9 ".repeat(20)]]) {
  const full = Buffer.byteLength(text);
  let spilled = 0, total = 0;
  for (let room = 0; room <= full + 1; room++) {
    const big = Buffer.alloc(full + 8, 0xaa);
    const n = big.subarray(0, room).write(text);
    const m = big.write(text, 0, room);
    if (big.subarray(room).some((b) => b !== 0xaa) || n !== m) spilled++;
    total += n;
  }
  console.log(name, full, spilled, total);
}
EOF2
check_run bounded_write 0 "pairs 120 0 7260
cjk 183 0 16839
latin1 120 0 7360" "" bounded_write.js

exit $((failures > 0))
