# The callback and promise forms of node:fs run on the worker pool: the event loop goes on while an
# operation waits (an open of a FIFO without a writer), many operations run at once, results and
# node's errors come back through callbacks and promises, and a buffer being read into stays valid.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkfifo pipe || exit 1
cat > waits.cjs <<'EOF2'
const fs = require("fs");
const order = [];
fs.readFile("pipe", "utf8", (error, text) => {
  order.push("read " + (error ? error.code : text));
  console.log(order.join(", "));
});
// Only a loop that is not blocked in the open above runs this timer, which gives the FIFO its writer.
setTimeout(() => {
  order.push("timer");
  fs.writeFileSync("pipe", "through the pipe");
}, 50);
fs.stat(__filename, (error, stats) => order.push("stat " + stats.isFile()));
order.push("sync end");
EOF2
check_run waits 0 "sync end, stat true, timer, read through the pipe" "" waits.cjs

# Abort signals of readFile and writeFile: aborted before, nothing is opened; aborted while the
# operation waits, it ends with node's AbortError all the same.
cat > aborts.mjs <<'EOF2'
import fs from "fs";
import fsp from "fs/promises";
const aborted = AbortSignal.abort("why");
for (const call of [() => fsp.readFile("pipe", { signal: aborted }), () => fsp.writeFile("never.txt", "x", { signal: aborted })])
  await call().then(() => console.log("no error"), (e) => console.log(e.name, e.code, e.cause));
console.log(fs.existsSync("never.txt"));
try { fs.readFile("pipe", { signal: 1 }, () => {}); } catch (e) { console.log(e.code); }
const controller = new AbortController();
const read = new Promise((resolve) => fs.readFile("pipe", { signal: controller.signal }, (e, data) => resolve([e?.name, data])));
controller.abort();
fs.writeFileSync("pipe", "late");
console.log(...(await read));
EOF2
check_run aborts 0 "AbortError ABORT_ERR why
AbortError ABORT_ERR why
false
ERR_INVALID_ARG_TYPE
AbortError undefined" "" aborts.mjs

# util.promisify of the two-value callbacks, a missing callback, and watchFile's event emitter.
cat > shapes.cjs <<'EOF2'
const fs = require("fs");
const { promisify } = require("util");
(async () => {
  const fd = fs.openSync(__filename, "r");
  const read = await promisify(fs.read)(fd, Buffer.alloc(5), 0, 5, 0);
  console.log(read.bytesRead, Buffer.isBuffer(read.buffer), read.buffer.toString());
  console.log(await promisify(fs.exists)(__filename), Object.keys(await promisify(fs.readv)(fd, [Buffer.alloc(2)], 0)).join());
  fs.closeSync(fd);
  for (const call of [() => fs.fchmod(false, 0o666), () => fs.stat(1), () => fs.chmod(__filename, 0o666)])
    try { call(); } catch (e) { console.log(e.message); }
  const watcher = fs.watchFile(__filename, { interval: 10 }, () => {});
  console.log(watcher instanceof require("events"), watcher.listenerCount("change"));
  watcher.once("stop", () => console.log("stop"));
  fs.unwatchFile(__filename);
})();
EOF2
check_run shapes 0 "5 true const
true bytesRead,buffers
The \"cb\" argument must be of type function. Received undefined
The \"cb\" argument must be of type function. Received undefined
The \"cb\" argument must be of type function. Received undefined
true 1
stop" "" shapes.cjs

# An operation that never returns (the FIFO never gets a writer) does not hold up process.exit.
cat > exits.cjs <<'EOF2'
const fs = require("fs");
fs.readFile("pipe", () => console.log("never"));
setTimeout(() => { console.log("exiting"); process.exit(3); }, 50);
EOF2
check_run exits 3 "exiting" "" exits.cjs

cat > many.mjs <<'EOF2'
import fs from "fs";
import fsp from "fs/promises";
import os from "os";
const d = fs.mkdtempSync(os.tmpdir() + "/kiv-pool-");
const n = 400;
await Promise.all(Array.from({ length: n }, (_, i) => fsp.writeFile(`${d}/f${i}`, "x".repeat(i))));
const texts = await Promise.all(Array.from({ length: n }, (_, i) => fsp.readFile(`${d}/f${i}`, "utf8")));
const sizes = await Promise.all(Array.from({ length: n }, (_, i) => fsp.stat(`${d}/f${i}`).then((s) => s.size)));
console.log(texts.every((t, i) => t.length === i), sizes.reduce((a, b) => a + b, 0), (await fsp.readdir(d)).length);
const results = await Promise.allSettled([
  fsp.readFile(d + "/none"), fsp.stat(d + "/none"), fsp.mkdir(d), fsp.rmdir(d + "/f1"),
  fsp.rename(d + "/none", d + "/x"), fsp.access(d + "/none"), fsp.readlink(d + "/f1"),
  fsp.copyFile(d + "/none", d + "/y"), fsp.rm(d + "/none"), fsp.rm(d), fsp.chmod(d + "/f1"),
]);
for (const r of results) console.log(r.status, r.reason.code, r.reason.syscall, r.reason.message.replaceAll(d, "D"));
const h = await fsp.open(d + "/f10", "r+");
console.log((await h.read(Buffer.alloc(4), 0, 4, 2)).bytesRead, (await h.write("AB", 0)).bytesWritten, (await h.stat()).size, await h.readFile("utf8"));
await h.close();
const fd = fs.openSync(d + "/f20", "r");
const view = new Uint8Array(16);
// The buffer a read fills stays valid: its memory cannot be moved away while the read runs.
const done = new Promise((resolve) => fs.read(fd, view, 0, 16, 0, (error, count, buffer) => resolve([error, count, buffer === view])));
try { view.buffer.transfer(); } catch {}
console.log(...(await done), view.byteLength, Buffer.from(view).toString("latin1") === "x".repeat(16));
fs.closeSync(fd);
await new Promise((resolve) => fs.readv(fs.openSync(d + "/f20", "r"), [Buffer.alloc(5), Buffer.alloc(30)], 0, (e, count, buffers) => { console.log("readv", e, count, buffers.length); resolve(); }));
await new Promise((resolve) => fs.writev(fs.openSync(d + "/w", "w"), [Buffer.from("ab"), Buffer.from("cd")], (e, count) => { console.log("writev", e, count, fs.readFileSync(d + "/w", "utf8")); resolve(); }));
await new Promise((resolve) => fs.writeFile(d + "/flushed", "data", { flush: true }, (e) => { console.log("flush", e, fs.readFileSync(d + "/flushed", "utf8")); resolve(); }));
await new Promise((resolve) => fs.access(d, (...args) => { console.log("access", args); resolve(); }));
await new Promise((resolve) => fs.exists(d + "/none", (...args) => { console.log("exists", args); resolve(); }));
await fsp.rm(d, { recursive: true });
console.log(fs.existsSync(d));
EOF2
check_run many 0 "true 79800 400
rejected ENOENT open ENOENT: no such file or directory, open 'D/none'
rejected ENOENT stat ENOENT: no such file or directory, stat 'D/none'
rejected EEXIST mkdir EEXIST: file already exists, mkdir 'D'
rejected ENOTDIR rmdir ENOTDIR: not a directory, rmdir 'D/f1'
rejected ENOENT rename ENOENT: no such file or directory, rename 'D/none' -> 'D/x'
rejected ENOENT access ENOENT: no such file or directory, access 'D/none'
rejected EINVAL readlink EINVAL: invalid argument, readlink 'D/f1'
rejected ENOENT copyfile ENOENT: no such file or directory, copyfile 'D/none' -> 'D/y'
rejected ENOENT lstat ENOENT: no such file or directory, lstat 'D/none'
rejected ERR_FS_EISDIR rm Path is a directory: rm returned EISDIR (is a directory) D
rejected ERR_INVALID_ARG_TYPE undefined The \"mode\" argument must be of type number. Received undefined
4 2 10 ABxxxxxxxx
null 16 true 16 true
readv null 20 2
writev null 4 abcd
flush null data
access [ null ]
exists [ false ]
false" "" many.mjs
# Tree operations on the pool: cp with an async filter, recursive readdir, opendir, and their
# errors (argument errors throw at once).
cat > trees.mjs <<'EOF2'
import fs from "fs";
import fsp from "fs/promises";
import os from "os";
const d = fs.mkdtempSync(os.tmpdir() + "/kiv-cp-");
fs.mkdirSync(d + "/src/a/b", { recursive: true });
fs.writeFileSync(d + "/src/top.txt", "top");
fs.writeFileSync(d + "/src/a/mid.txt", "mid");
fs.writeFileSync(d + "/src/a/b/low.txt", "low");
fs.symlinkSync("top.txt", d + "/src/link");
await fsp.cp(d + "/src", d + "/dst", { recursive: true, filter: async (s) => !s.endsWith("mid.txt") });
console.log((await fsp.readdir(d + "/dst", { recursive: true })).sort().join(), fs.readFileSync(d + "/dst/a/b/low.txt", "utf8"));
await new Promise((r) => fs.cp(d + "/src", d + "/dst2", (e) => { console.log("no recursive:", e.code); r(); }));
await new Promise((r) => fs.cp(d + "/src/top.txt", d + "/src/top.txt", (e) => { console.log("same:", e.code); r(); }));
await new Promise((r) => fs.readdir(d + "/src", { recursive: true, withFileTypes: true }, (e, list) => { console.log(list.map((x) => x.name).sort().join()); r(); }));
const names = [];
for await (const e of await fsp.opendir(d + "/src")) names.push(e.name + (e.isDirectory() ? "/" : ""));
console.log(names.sort().join());
await new Promise((r) => fs.opendir(d + "/none", (e) => { console.log("opendir", e.code, e.syscall); r(); }));
try { fs.cp(1, 2, () => {}); } catch (e) { console.log("throws", e.code); }
try { await fsp.cp(d + "/src", d + "/dst3", { recursive: true, filter: () => { throw new Error("filter fails"); } }); } catch (e) { console.log(e.message); }
fs.rmSync(d, { recursive: true });
EOF2
check_run trees 0 "a,a/b,a/b/low.txt,link,top.txt low
no recursive: ERR_FS_EISDIR
same: ERR_FS_CP_EINVAL
a,b,link,low.txt,mid.txt,top.txt
a/,link,top.txt
opendir ENOENT opendir
throws ERR_INVALID_ARG_TYPE
filter fails" "" trees.mjs
# Files the pool's unlinks remove while rmSync walks their directory: the walk takes them as gone
# (it failed with ENOENT for a file listed before another call removed it).
cat > race.cjs <<'EOF2'
const fs = require("fs");
let failures = 0;
for (let round = 0; round < 20; round++) {
  const dir = "race/d" + round;
  fs.mkdirSync(dir + "/sub", { recursive: true });
  const files = [];
  for (let i = 0; i < 50; i++) {
    files.push(dir + (i % 2 ? "/sub" : "") + "/f" + i);
    fs.writeFileSync(files[i], "x");
  }
  for (const file of files) fs.unlink(file, () => {});
  try {
    fs.rmSync(dir, { recursive: true, force: true });
  } catch (error) {
    if (!failures++) console.log(error.code, error.message);
  }
}
setTimeout(() => console.log("failures", failures, fs.readdirSync("race").length), 100);
EOF2
check_run race 0 "failures 0 0" "" race.cjs

exit $((failures > 0))
