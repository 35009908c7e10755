# node:fs: whole-file reads and writes in each encoding, descriptors, status objects, listings,
# tree operations, the callback and promise forms, and the errors node gives (system errors with
# code, errno, syscall, path and dest; argument errors; a full device; a descriptor limit).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > files.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fs-");
fs.mkdirSync(d + "/a/b", { recursive: true });
fs.writeFileSync(d + "/a/f.txt", "h\u00e9llo");
console.log(fs.readFileSync(d + "/a/f.txt", "utf8"), fs.readFileSync(d + "/a/f.txt", "hex"), fs.readFileSync(d + "/a/f.txt", { encoding: "base64" }), fs.readFileSync(d + "/a/f.txt").length);
fs.writeFileSync(d + "/h.bin", "00ff10", "hex");
fs.appendFileSync(d + "/h.bin", "\u00e9", "latin1");
console.log(Array.from(fs.readFileSync(d + "/h.bin")).join());
const s = fs.statSync(d + "/a/f.txt");
console.log(s.isFile(), s.isDirectory(), s.size, s.mtime instanceof Date, Math.abs(s.mtimeMs - Date.now()) < 60000, typeof fs.statSync(d, { bigint: true }).ino);
console.log(fs.statSync(d + "/none", { throwIfNoEntry: false }), fs.existsSync(d + "/a"), fs.existsSync(d + "/none"), fs.existsSync(null));
console.log(fs.readdirSync(d + "/a").sort().join(), fs.readdirSync(d + "/a", { withFileTypes: true }).map((e) => e.name + ":" + e.isDirectory() + ":" + (e.parentPath === d + "/a")).sort().join());
console.log(fs.readdirSync(d, { recursive: true }).sort().join());
const fd = fs.openSync(d + "/b.bin", "w+");
console.log(fs.writeSync(fd, "abcdef"), fs.writeSync(fd, new Uint8Array([1, 2, 3]), 0, 3, 10));
const buf = new Uint8Array(16);
console.log(fs.readSync(fd, buf, 0, 16, 0), buf.join(), fs.fstatSync(fd).size);
fs.ftruncateSync(fd, 2);
console.log(fs.readSync(fd, buf, { position: 0 }), fs.fstatSync(fd).size);
fs.closeSync(fd);
fs.copyFileSync(d + "/a/f.txt", d + "/c.txt");
fs.symlinkSync("c.txt", d + "/l");
console.log(fs.readlinkSync(d + "/l"), fs.lstatSync(d + "/l").isSymbolicLink(), fs.realpathSync(d + "/l") === d + "/c.txt");
fs.cpSync(d + "/a", d + "/a2", { recursive: true });
console.log(fs.readdirSync(d + "/a2").sort().join(), fs.readFileSync(d + "/a2/f.txt", "utf8"));
fs.rmSync(d + "/a2", { recursive: true });
fs.utimesSync(d + "/c.txt", 1000, 2000.5);
console.log(fs.existsSync(d + "/a2"), fs.statSync(d + "/c.txt").mtimeMs, fs.statSync(d + "/c.txt").atimeMs);
fs.chmodSync(d + "/c.txt", "600");
console.log((fs.statSync(d + "/c.txt").mode & 0o777).toString(8), fs.mkdirSync(d + "/m/n", { recursive: true }) === d + "/m", fs.mkdirSync(d + "/m", { recursive: true }));
const dir = fs.opendirSync(d + "/a");
const names = [];
for (let e; (e = dir.readSync()); ) names.push(e.name);
dir.closeSync();
console.log(names.sort().join());
fs.rmSync(d, { recursive: true, force: true });
console.log(fs.existsSync(d));
EOF2
check_run files 0 "héllo 68c3a96c6c6f aMOpbGxv 6
0,255,16,233
true false 6 true true bigint
undefined true false false
b,f.txt b:true:true,f.txt:false:true
a,a/b,a/f.txt,h.bin
6 3
13 97,98,99,100,101,102,0,0,0,0,1,2,3,0,0,0 13
2 2
c.txt true true
b,f.txt héllo
false 2000500 1000000
600 true undefined
b,f.txt
false" "" files.cjs

cat > errors.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fs-");
fs.writeFileSync(d + "/f", "x");
const calls = [() => fs.readFileSync(d + "/none"), () => fs.statSync(d + "/none"), () => fs.mkdirSync(d), () => fs.rmSync(d),
  () => fs.renameSync(d + "/x", d + "/y"), () => fs.readdirSync(d + "/f"), () => fs.readFileSync(d), () => fs.rmdirSync(d),
  () => fs.linkSync(d + "/f", d + "/f"), () => fs.mkdirSync(d + "/f/g", { recursive: true }),
  () => fs.statSync(1), () => fs.openSync(d + "/q", "zz"), () => fs.closeSync(-1), () => fs.readSync(0, new Uint8Array(1), -1, 1, 0),
  () => fs.writeFileSync(d + "/w", 5), () => fs.mkdirSync(d + "/k", { recursive: "yes" }), () => fs.chmodSync(d + "/f", "9")];
for (const call of calls) {
  try { call(); console.log("no error"); } catch (e) { console.log(e.name, e.code, e.errno, e.syscall, e.path && e.path.replace(d, "D"), e.dest && e.dest.replace(d, "D"), "|", e.message.replaceAll(d, "D")); }
}
// One after another: the operations run on the worker pool and may finish in any order.
const chain = (async () => {
  await new Promise((resolve) => fs.stat(d + "/none", (error, stats) => resolve(console.log("callback", error.code, stats))));
  await new Promise((resolve) => fs.readFile(d + "/f", "utf8", (error, text) => resolve(console.log("callback", error, text))));
  await fs.promises.readFile(d + "/none").catch((error) => console.log("promise", error.code, error.syscall));
  const handle = await fs.promises.open(d + "/f", "r+");
  await handle.write("yz", 1);
  console.log("handle", handle.fd > 2, await handle.readFile("utf8"), (await handle.stat()).size);
  await handle.close();
  fs.rmSync(d, { recursive: true });
})();
try { fs.stat(d); } catch (e) { console.log(e.code, e.message); }
EOF2
check_run errors 0 "Error ENOENT -2 open D/none undefined | ENOENT: no such file or directory, open 'D/none'
Error ENOENT -2 stat D/none undefined | ENOENT: no such file or directory, stat 'D/none'
Error EEXIST -17 mkdir D undefined | EEXIST: file already exists, mkdir 'D'
SystemError ERR_FS_EISDIR 21 rm D undefined | Path is a directory: rm returned EISDIR (is a directory) D
Error ENOENT -2 rename D/x D/y | ENOENT: no such file or directory, rename 'D/x' -> 'D/y'
Error ENOTDIR -20 scandir D/f undefined | ENOTDIR: not a directory, scandir 'D/f'
Error EISDIR -21 read undefined undefined | EISDIR: illegal operation on a directory, read
Error ENOTEMPTY -39 rmdir D undefined | ENOTEMPTY: directory not empty, rmdir 'D'
Error EEXIST -17 link D/f D/f | EEXIST: file already exists, link 'D/f' -> 'D/f'
Error ENOTDIR -20 mkdir D/f/g undefined | ENOTDIR: not a directory, mkdir 'D/f/g'
TypeError ERR_INVALID_ARG_TYPE undefined undefined undefined undefined | The \"path\" argument must be of type string or an instance of Buffer or URL. Received type number (1)
TypeError ERR_INVALID_ARG_VALUE undefined undefined undefined undefined | The argument 'flags' is invalid. Received 'zz'
RangeError ERR_OUT_OF_RANGE undefined undefined undefined undefined | The value of \"fd\" is out of range. It must be >= 0 && <= 2147483647. Received -1
RangeError ERR_OUT_OF_RANGE undefined undefined undefined undefined | The value of \"offset\" is out of range. It must be >= 0 && <= 9007199254740991. Received -1
TypeError ERR_INVALID_ARG_TYPE undefined undefined undefined undefined | The \"data\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5)
TypeError ERR_INVALID_ARG_TYPE undefined undefined undefined undefined | The \"options.recursive\" property must be of type boolean. Received type string ('yes')
TypeError ERR_INVALID_ARG_VALUE undefined undefined undefined undefined | The argument 'mode' must be a 32-bit unsigned integer or an octal string. Received '9'
ERR_INVALID_ARG_TYPE The \"cb\" argument must be of type function. Received undefined
callback ENOENT undefined
callback null x
promise ENOENT open
handle true xyz 3" "" errors.cjs

# A full device reports ENOSPC; a descriptor limit reports EMFILE and the process goes on.
cat > faults.cjs <<'EOF2'
const fs = require("fs");
try { fs.writeFileSync("/dev/full", "data"); } catch (e) { console.log(e.code, e.syscall, e.message); }
const fd = fs.openSync("/dev/full", "w");
try { fs.writeSync(fd, "data"); } catch (e) { console.log(e.code, e.errno, e.syscall); }
fs.closeSync(fd);
const open = [];
try { for (;;) open.push(fs.openSync("/dev/null", "r")); } catch (e) { console.log(e.code, e.syscall, e.path, open.length > 0); }
for (const each of open) fs.closeSync(each);
console.log(fs.readFileSync("/dev/null").length);
EOF2
ulimit -n 256
if [ -w /dev/full ]; then
  check_kiv faults 0 "ENOSPC write ENOSPC: no space left on device, write
ENOSPC -28 write
EMFILE open /dev/null true
0" "" run faults.cjs
fi
# A real file system that fills up (a 64 KB tmpfs with 16 inodes; needs root): every write form
# reports node's ENOSPC, a short write counts the bytes that fit, a failed copy leaves no half-copied
# file, a stream ends in its error, space freed is usable again, and running out of inodes fails
# creation with ENOSPC as well.
if [ "$(id -u)" = 0 ] && mkdir -p full && mount -t tmpfs -o size=64k,nr_inodes=16 tmpfs full 2>/dev/null; then
  previous=$(trap -p EXIT); previous=${previous#trap -- \'}; previous=${previous%\' EXIT}
  trap "umount '$work/full' 2>/dev/null; $previous" EXIT
  head -c 262144 /dev/urandom > big_source.bin
  cat > full.cjs <<'EOF2'
const fs = require("fs");
const dir = process.argv[2];
const src = process.argv[3];
const big = Buffer.alloc(256 * 1024, 97);
const text = (e) => [e.code, e.errno, e.syscall, e.message.split(dir).join("D").split(src).join("S")].join(" ");
const left = (name) => {
  const p = dir + "/" + name;
  if (!fs.existsSync(p)) return "none";
  const n = fs.statSync(p).size;
  fs.unlinkSync(p);
  return n === 0 ? "empty" : n < big.length ? "partial" : "whole";
};
const sync = [
  ["writeFileSync", () => fs.writeFileSync(dir + "/a", big)],
  ["appendFileSync", () => fs.appendFileSync(dir + "/a", big)],
  ["writeFileSync text", () => fs.writeFileSync(dir + "/a", big.toString("latin1"), "latin1")],
  ["copyFileSync", () => fs.copyFileSync(src, dir + "/a")],
  ["cpSync", () => fs.cpSync(src, dir + "/a")],
];
for (const [name, run] of sync) {
  try { run(); console.log(name, "ok", left("a")); } catch (e) { console.log(name, text(e), left("a")); }
}
// A short write reports the bytes that fit; the next one fails.
const fd = fs.openSync(dir + "/a", "w");
const first = fs.writeSync(fd, big);
console.log("writeSync short", first > 0 && first < big.length);
try { fs.writeSync(fd, big); console.log("writeSync again ok"); } catch (e) { console.log("writeSync again", text(e)); }
fs.closeSync(fd);
console.log("after close", left("a"));
const later = [
  ["promises.writeFile", () => fs.promises.writeFile(dir + "/a", big)],
  ["writeFile", () => new Promise((ok, no) => fs.writeFile(dir + "/a", big, (e) => (e ? no(e) : ok())))],
  ["promises.copyFile", () => fs.promises.copyFile(src, dir + "/a")],
  ["handle.write", async () => { const h = await fs.promises.open(dir + "/a", "w"); try { await h.write(big); await h.write(big); } finally { await h.close(); } }],
  ["createWriteStream", () => new Promise((ok, no) => {
    const w = fs.createWriteStream(dir + "/a");
    let failure = null;
    w.on("error", (e) => { failure = e; });
    w.on("close", () => (failure ? no(failure) : ok()));
    for (let i = 0; i < 8; i++) w.write(big.subarray(0, 64 * 1024));
    w.end();
  })],
];
(async () => {
  for (const [name, run] of later) {
    try { await run(); console.log(name, "ok", left("a")); } catch (e) { console.log(name, text(e), left("a")); }
  }
  // With the space back, the same write succeeds.
  fs.writeFileSync(dir + "/a", "fits");
  console.log("after", fs.readFileSync(dir + "/a", "utf8"));
  fs.unlinkSync(dir + "/a");
  // Out of inodes: creating a file or a folder is ENOSPC too.
  const made = [];
  try { for (let i = 0; i < 100; i++) { fs.writeFileSync(dir + "/f" + i, ""); made.push(i); } } catch (e) { console.log("inodes file", text(e).replace(/f\d+/, "fN"), made.length > 0); }
  try { fs.mkdirSync(dir + "/d"); console.log("inodes mkdir ok"); } catch (e) { console.log("inodes mkdir", text(e)); }
  try { fs.mkdtempSync(dir + "/t-"); console.log("inodes mkdtemp ok"); } catch (e) { console.log("inodes mkdtemp", text(e).replace(/t-\w+/, "t-X")); }
  for (const i of made) fs.unlinkSync(dir + "/f" + i);
})();
EOF2
  check_kiv full_disk 0 "writeFileSync ENOSPC -28 write ENOSPC: no space left on device, write partial
appendFileSync ENOSPC -28 write ENOSPC: no space left on device, write partial
writeFileSync text ENOSPC -28 write ENOSPC: no space left on device, write partial
copyFileSync ENOSPC -28 copyfile ENOSPC: no space left on device, copyfile 'S' -> 'D/a' none
cpSync ENOSPC -28 copyfile ENOSPC: no space left on device, copyfile 'S' -> 'D/a' none
writeSync short true
writeSync again ENOSPC -28 write ENOSPC: no space left on device, write
after close partial
promises.writeFile ENOSPC -28 write ENOSPC: no space left on device, write partial
writeFile ENOSPC -28 write ENOSPC: no space left on device, write partial
promises.copyFile ENOSPC -28 copyfile ENOSPC: no space left on device, copyfile 'S' -> 'D/a' none
handle.write ENOSPC -28 write ENOSPC: no space left on device, write partial
createWriteStream ENOSPC -28 write ENOSPC: no space left on device, write partial
after fits
inodes file ENOSPC -28 open ENOSPC: no space left on device, open 'D/fN' true
inodes mkdir ENOSPC -28 mkdir ENOSPC: no space left on device, mkdir 'D/d'
inodes mkdtemp ENOSPC -28 mkdtemp ENOSPC: no space left on device, mkdtemp 'D/t-X'" "" run full.cjs "$work/full" "$work/big_source.bin"
  umount full
fi

# The promise writeFile takes any iterable or async iterable (a stream, a generator): chunks are
# written as they come (strings in the given encoding), with the flag, bad chunks and abort.
cat > write_iterable.mjs <<'EOF2'
import { writeFile, readFile, open } from "node:fs/promises";
import { Readable } from "node:stream";
const file = "iter.txt";
await writeFile(file, Readable.from(["ümlaut", " ", "sechzig"]), "latin1");
console.log(await readFile(file, "latin1"));
await writeFile(file, (function* () { yield "a"; yield Buffer.from("b"); yield new Uint8Array([99]); })());
console.log(await readFile(file, "utf8"));
await writeFile(file, { async *[Symbol.asyncIterator]() { yield "x"; yield "y"; } }, { flag: "a" });
console.log(await readFile(file, "utf8"));
const handle = await open(file, "w");
await handle.writeFile(Readable.from(["via ", "handle"]));
await handle.close();
console.log(await readFile(file, "utf8"));
for (const bad of [42, null, {}]) {
  try { await writeFile(file, { *[Symbol.iterator]() { yield bad; } }); } catch (e) { console.log(e.code); }
}
const controller = new AbortController();
try {
  await writeFile(file, { async *[Symbol.asyncIterator]() { yield "1"; controller.abort(); yield "2"; } }, { signal: controller.signal });
} catch (e) { console.log(e.name, await readFile(file, "utf8")); }
EOF2
check_run write_iterable 0 "ümlaut sechzig
abc
abcxy
via handle
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
AbortError 1" "" write_iterable.mjs

# Node's edge cases of the callback and promise forms: a recursive rmdir of a file fails with
# ENOTDIR (and warns once); a given offset must be an integer; a closed FileHandle's methods reject;
# writev of nothing calls back later; a missing path under watchFile is reported once, zeroed.
cat > edges.cjs <<'EOF2'
const fs = require("fs");
process.on("warning", (w) => console.log("warning", w.code));
fs.writeFileSync("f.txt", "");
try { fs.rmdirSync("f.txt", { recursive: true }); } catch (e) { console.log("sync", e.code, e.syscall); }
fs.rmdir("f.txt", { recursive: true }, (e) => {
  console.log("callback", e.code, fs.existsSync("f.txt"));
  fs.mkdirSync("d/e", { recursive: true });
  fs.rmdirSync("d", { recursive: true });
  console.log("tree gone", !fs.existsSync("d"));
  const fd = fs.openSync("w.txt", "w");
  for (const offset of [false, "1", 1.5]) {
    try { fs.writeSync(fd, Buffer.from("ab"), { offset }); } catch (e) { console.log("offset", JSON.stringify(offset), e.code); }
  }
  console.log("null offset", fs.writeSync(fd, Buffer.from("ab"), { offset: null }));
  let after = false;
  fs.writev(fd, [], (err, written) => {
    console.log("writev", err, written, after);
    fs.closeSync(fd);
    handles();
  });
  after = true;
});
async function handles() {
  const handle = await fs.promises.open("w.txt");
  await handle.close();
  const pending = handle.stat();
  console.log("a promise", pending instanceof Promise);
  await pending.catch((e) => console.log("stat", e.code, e.syscall));
  const w = fs.watchFile("missing.txt", { interval: 20 }, (cur, prev) => {
    console.log("watchFile", cur.ino, prev.ino, cur.mtimeMs);
    fs.unwatchFile("missing.txt");
  });
  w.on("stop", () => console.log("stopped"));
}
EOF2
check_run edges 0 "sync ENOTDIR rmdir
warning DEP0147
callback ENOTDIR true
tree gone true
offset false ERR_INVALID_ARG_TYPE
offset \"1\" ERR_INVALID_ARG_TYPE
offset 1.5 ERR_OUT_OF_RANGE
null offset 2
writev null 0 true
a promise true
stat EBADF fstat
watchFile 0 0 0
stopped" "" edges.cjs

# Text written in hex: odd-length text is refused (not cut short) by write, writeSync and a file
# handle's write, whatever the case of the encoding's name; even text writes its bytes.
cat > hex.cjs <<'EOF2'
const fs = require("fs");
const fd = fs.openSync("hex.bin", "w");
for (const [text, encoding] of [["abc", "hex"], ["abc", "HEX"], ["abcd", "hex"], ["abc", "utf8"]]) {
  try { console.log(text, encoding, fs.writeSync(fd, text, null, encoding)); } catch (e) { console.log(text, encoding, e.code, e.message); }
}
try { fs.write(fd, "abc", 0, "hex", () => console.log("callback called")); } catch (e) { console.log("write", e.code); }
fs.promises.open("hex.bin", "r+")
  .then((h) => h.write("123", 0, "hex").catch((e) => console.log("handle", e.code)).finally(() => h.close()))
  .then(() => console.log(fs.readFileSync("hex.bin", "hex")));
EOF2
check_run hex 0 "abc hex ERR_INVALID_ARG_VALUE The argument 'encoding' is invalid for data of length 3. Received 'hex'
abc HEX ERR_INVALID_ARG_VALUE The argument 'encoding' is invalid for data of length 3. Received 'HEX'
abcd hex 2
abc utf8 3
write ERR_INVALID_ARG_VALUE
handle ERR_INVALID_ARG_VALUE
abcd616263" "" hex.cjs

# A text write whose position is no integer writes at the current position, as node does: the old
# write(fd, string, encoding) form (sonic-boom, under pino) passes the encoding there.
cat > text_position.cjs <<'EOF2'
const fs = require("fs");
const file = "text_position.out";
const fd = fs.openSync(file, "w");
const written = [["utf8"], ["latin1"], ["hex", "utf8"], [{}], [1.5], [null, "utf8"], [-5], [2 ** 53], [1e300]].map((rest) => fs.writeSync(fd, "é" + rest.length, ...rest));
fs.writeSync(fd, "AB", 0);
fs.write(fd, "!", "utf8", (error, count) => {
  fs.closeSync(fd);
  console.log(written.join(","), error, count, JSON.stringify(fs.readFileSync(file, "utf8")));
});
EOF2
check_run text_position 0 '3,3,3,3,3,3,3,3,3 null 1 "AB1é1é2é1é1é2é1é1é1!"' "" text_position.cjs

# Written text reaches the file as node's UTF-8 (lone surrogates as U+FFFD) through every writer,
# whether the string is ASCII (written in place), Latin-1, UTF-16 or a rope; one digest a row.
cat > text_writers.cjs <<'EOF2'
const fs = require("fs");
const crypto = require("crypto");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fs-text-");
const texts = {
  empty: "",
  ascii: "plain text\n",
  latin1: "h\u00e9llo \u00ff\u0080",
  bmp: "\u4e2d\u6587 \u20ac",
  astral: "a\u{1f600}b",
  lone: "\ud800 x \udc00 \ud83d",
  rope: "left ".repeat(3) + String(Date.now()).slice(0, 0) + "right",
  "long ascii": "abcdefgh".repeat(100000),
  "long latin1": "\u00e9a".repeat(50000),
};
const digest = (bytes) => bytes.length + ":" + crypto.createHash("sha256").update(bytes).digest("hex").slice(0, 12);
const writers = {
  writeFileSync: (f, t) => fs.writeFileSync(f, t),
  appendFileSync: (f, t) => { fs.writeFileSync(f, ""); fs.appendFileSync(f, t); },
  writeSync: (f, t) => { const fd = fs.openSync(f, "w"); fs.writeSync(fd, t); fs.closeSync(fd); },
  "writeSync at": (f, t) => { const fd = fs.openSync(f, "w"); fs.writeSync(fd, t, 0, "utf8"); fs.closeSync(fd); },
  "writeFileSync fd": (f, t) => { const fd = fs.openSync(f, "w"); fs.writeFileSync(fd, t); fs.closeSync(fd); },
  writeFile: (f, t) => new Promise((ok, no) => fs.writeFile(f, t, (e) => (e ? no(e) : ok()))),
  "promises.writeFile": (f, t) => fs.promises.writeFile(f, t),
};
(async () => {
  for (const [name, text] of Object.entries(texts)) {
    const seen = new Set();
    for (const [writer, write] of Object.entries(writers)) {
      const f = d + "/" + writer;
      await write(f, text);
      seen.add(digest(fs.readFileSync(f)));
    }
    console.log(name.padEnd(12), [...seen].join(" | "), digest(Buffer.from(text)) === [...seen][0]);
  }
  fs.rmSync(d, { recursive: true });
})();
EOF2
check_run text_writers 0 "empty        0:e3b0c44298fc true
ascii        11:c30a92f9ef88 true
latin1       11:462bdd940a60 true
bmp          10:abed5971a5ec true
astral       6:6fba5b2ea783 true
lone         13:458bfbed2467 true
rope         20:7235f1d54794 true
long ascii   800000:ba98550be887 true
long latin1  150000:d0e994f136af true" "" text_writers.cjs

# Text written in another encoding has the bytes node's Buffer.from gives it: ascii keeps each
# unit's low byte, hex stops at the first pair that is not hex, base64 skips what it does not know.
cat > text_encodings.cjs <<'EOF2'
const fs = require("fs");
const texts = ["h\u00e9llo \u00ff\u0100\u4e2d", "\ud83d\ude00\ud800", "YWJj ZA==", "YW-_Jj", "abc", "abcx12", "0g12", "AbCdEf1", "!!"];
for (const enc of ["latin1", "binary", "ascii", "utf16le", "ucs2", "base64", "base64url", "hex", "HEX", "Latin1"]) {
  const row = texts.map((t) => { fs.writeFileSync("encodings.out", t, enc); return fs.readFileSync("encodings.out", "hex") || "-"; });
  console.log(enc, row.join(" "));
}
EOF2
check_run text_encodings 0 "latin1 68e96c6c6f20ff002d 3d0000 59574a6a205a413d3d 59572d5f4a6a 616263 616263783132 30673132 41624364456631 2121
binary 68e96c6c6f20ff002d 3d0000 59574a6a205a413d3d 59572d5f4a6a 616263 616263783132 30673132 41624364456631 2121
ascii 68e96c6c6f20ff002d 3d0000 59574a6a205a413d3d 59572d5f4a6a 616263 616263783132 30673132 41624364456631 2121
utf16le 6800e9006c006c006f002000ff0000012d4e 3dd800de00d8 590057004a006a0020005a0041003d003d00 590057002d005f004a006a00 610062006300 610062006300780031003200 3000670031003200 4100620043006400450066003100 21002100
ucs2 6800e9006c006c006f002000ff0000012d4e 3dd800de00d8 590057004a006a0020005a0041003d003d00 590057002d005f004a006a00 610062006300 610062006300780031003200 3000670031003200 4100620043006400450066003100 21002100
base64 865968 - 61626364 616fbf26 69b7 69b731d7 d20d76 01b09d11fd -
base64url 865968 - 61626364 616fbf26 69b7 69b731d7 d20d76 01b09d11fd -
hex - - - - ab ab - abcdef -
HEX - - - - ab ab - abcdef -
Latin1 68e96c6c6f20ff002d 3d0000 59574a6a205a413d3d 59572d5f4a6a 616263 616263783132 30673132 41624364456631 2121" "" text_encodings.cjs

# Listings come sorted byte-wise, as node's scandir gives them, whatever order the disk keeps:
# linters and test runners print files in listing order.
cat > listing_order.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fs-");
const names = ["zeta.js", "Alpha.js", "beta", "10.txt", "9.txt", "_under", "b\u00e9ta", "a.b.c", "A", "-dash"];
for (const [i, name] of names.entries()) (i % 3 ? fs.writeFileSync(d + "/" + name, "") : fs.mkdirSync(d + "/" + name));
(async () => {
  const ways = {
    sync: fs.readdirSync(d),
    types: fs.readdirSync(d, { withFileTypes: true }).map((e) => e.name + (e.isDirectory() ? "/" : "")),
    buffers: fs.readdirSync(d, { encoding: "buffer" }).map(String),
    callback: await new Promise((resolve, reject) => fs.readdir(d, (error, list) => (error ? reject(error) : resolve(list)))),
    promise: await fs.promises.readdir(d, { withFileTypes: true }).then((list) => list.map((e) => e.name)),
  };
  for (const [way, list] of Object.entries(ways)) console.log(way, list.join(" "));
  fs.rmSync(d, { recursive: true });
})();
EOF2
check_run listing_order 0 "sync -dash 10.txt 9.txt A Alpha.js _under a.b.c beta béta zeta.js
types -dash/ 10.txt/ 9.txt A Alpha.js _under a.b.c beta béta/ zeta.js/
buffers -dash 10.txt 9.txt A Alpha.js _under a.b.c beta béta zeta.js
callback -dash 10.txt 9.txt A Alpha.js _under a.b.c beta béta zeta.js
promise -dash 10.txt 9.txt A Alpha.js _under a.b.c beta béta zeta.js" "" listing_order.cjs

# The byte-wise order holds where names share their first 8 bytes, one is a prefix of another, or
# bytes past 0x7f come in (UTF-8 of é, ÿ, ￠, 😀 sorts after every ASCII byte).
cat > listing_prefixes.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fs-");
const names = ["abcdefghij", "abcdefgh", "abcdefgh1", "abcdefg", "abcdefgha", "abcdefgh\u00e9", "abcdefg\u00ff", "abcdefgh\u00e9a", "package.json", "package-lock.json", "packages", "packagez", "\u{1f600}", "\uffe0", "~x", "abcdefgh0abcdefgh1", "abcdefgh0abcdefgh"];
for (const [i, name] of names.entries()) (i % 2 ? fs.writeFileSync(d + "/" + name, "") : fs.mkdirSync(d + "/" + name));
console.log(fs.readdirSync(d).join(" "));
console.log(fs.readdirSync(d, { withFileTypes: true }).map((e) => e.name + (e.isDirectory() ? "/" : "")).join(" "));
fs.rmSync(d, { recursive: true });
EOF2
check_run listing_prefixes 0 "abcdefg abcdefgh abcdefgh0abcdefgh abcdefgh0abcdefgh1 abcdefgh1 abcdefgha abcdefghij abcdefghé abcdefghéa abcdefgÿ package-lock.json package.json packages packagez ~x ￠ 😀
abcdefg abcdefgh abcdefgh0abcdefgh/ abcdefgh0abcdefgh1 abcdefgh1/ abcdefgha/ abcdefghij/ abcdefghé abcdefghéa abcdefgÿ/ package-lock.json package.json/ packages/ packagez ~x/ ￠ 😀/" "" listing_prefixes.cjs

# A recursive rm removes links inside the tree, never what they point to, and empties nested and
# read-only entries.
cat > rm_tree.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fs-");
fs.mkdirSync(d + "/keep");
fs.writeFileSync(d + "/keep/x", "x");
fs.mkdirSync(d + "/t/a/b/c", { recursive: true });
fs.writeFileSync(d + "/t/a/b/c/f", "");
fs.writeFileSync(d + "/t/ro", "");
fs.chmodSync(d + "/t/ro", 0o444);
fs.symlinkSync(d + "/keep", d + "/t/a/to-dir");
fs.symlinkSync(d + "/keep/x", d + "/t/to-file");
fs.symlinkSync(d + "/none", d + "/t/dangling");
fs.rmSync(d + "/t", { recursive: true });
console.log(fs.existsSync(d + "/t"), fs.readdirSync(d).join(), fs.readdirSync(d + "/keep").join());
fs.rmSync(d, { recursive: true });
EOF2
check_run rm_tree 0 "false keep x" "" rm_tree.cjs

# watchFile reads its options as node does: a bad interval is refused before anything is watched,
# and a non-object in the options place is the listener.
cat > watchfile_options.cjs <<'EOF2'
const fs = require("fs");
const rows = [{ interval: "x" }, { interval: null }, { interval: 1.5 }, { interval: -1 }, { interval: 2 ** 33 }, { interval: 0 }, "listener", null];
for (const options of rows) {
  try { fs.watchFile(__filename, options, () => {}); console.log(JSON.stringify(options), "watching"); } catch (e) { console.log(JSON.stringify(options), e.code, e.message); }
  fs.unwatchFile(__filename);
}
EOF2
check_run watchfile_options 0 '{"interval":"x"} ERR_INVALID_ARG_TYPE The "interval" argument must be of type number. Received type string ('"'x'"')
{"interval":null} ERR_INVALID_ARG_TYPE The "interval" argument must be of type number. Received null
{"interval":1.5} ERR_OUT_OF_RANGE The value of "interval" is out of range. It must be an integer. Received 1.5
{"interval":-1} ERR_OUT_OF_RANGE The value of "interval" is out of range. It must be >= 0 && <= 4294967295. Received -1
{"interval":8589934592} ERR_OUT_OF_RANGE The value of "interval" is out of range. It must be >= 0 && <= 4294967295. Received 8_589_934_592
{"interval":0} watching
"listener" ERR_INVALID_ARG_TYPE The "listener" argument must be of type function. Received type string ('"'listener'"')
null ERR_INVALID_ARG_TYPE The "listener" argument must be of type function. Received null' "" watchfile_options.cjs

# fs.glob, fs.globSync and fs.promises.glob: files and folders relative to cwd (absolute for an
# absolute pattern), several patterns matched once each, Dirents, exclusion by function or pattern
# (an excluded folder hides its contents), a URL cwd, and node's argument errors.
cat > glob.mjs <<'EOF2'
import fs from "node:fs";
import fsp from "node:fs/promises";
const cwd = fs.mkdtempSync(fs.realpathSync(process.env.TMPDIR || "/tmp") + "/kiv-glob-");
for (const dir of ["a/b", ".hidden"]) fs.mkdirSync(`${cwd}/${dir}`, { recursive: true });
for (const file of ["x.js", "a/y.js", "a/b/z.ts", ".hidden/q.js", ".dot.js"]) fs.writeFileSync(`${cwd}/${file}`, "");
const sorted = (list) => JSON.stringify([...list].sort());
const rows = [
  ["files", () => fs.globSync("**/*.js", { cwd })],
  ["top", () => fs.globSync("*", { cwd })],
  ["patterns", () => fs.globSync(["*.js", "x.js", "a/*"], { cwd })],
  ["leading ./", () => fs.globSync("./*.js", { cwd })],
  ["absolute", () => fs.globSync(`${cwd}/*.js`).map((p) => p.replace(cwd, "CWD"))],
  ["dirents", () => fs.globSync("a/*", { cwd, withFileTypes: true }).map((d) => `${d.name}:${d.isDirectory()}:${d.parentPath === cwd + "/a"}`)],
  ["exclude fn", () => fs.globSync("**", { cwd, exclude: (p) => p === "a" })],
  ["exclude globs", () => fs.globSync("**", { cwd, exclude: ["a/**"] })],
  ["exclude dirent", () => fs.globSync("**", { cwd, withFileTypes: true, exclude: (d) => d.name === "b" }).map((d) => d.name)],
  ["url cwd", () => fs.globSync("*.js", { cwd: new URL(`file://${cwd}`) })],
  ["none", () => fs.globSync("nope/*", { cwd })],
  ["bad pattern", () => fs.globSync(1)],
  ["bad item", () => fs.globSync(["a", 2])],
  ["bad options", () => fs.globSync("a", 5)],
  ["bad exclude", () => fs.globSync("a", { exclude: 5 })],
  ["no callback", () => fs.glob("a")],
];
for (const [name, run] of rows) {
  try { console.log(name, sorted(run())); } catch (e) { console.log(name, e.code, e.message); }
}
const seen = [];
for await (const path of fsp.glob("**/*.js", { cwd })) seen.push(path);
console.log("promises", sorted(seen));
// The callback's throw is uncaught, not a rejection of the glob's own promise.
process.once("uncaughtException", (e, origin) => console.log(origin, e.message));
fs.glob("a/**", { cwd }, (error, matches) => {
  console.log("callback", error, sorted(matches));
  fs.rmSync(cwd, { recursive: true });
  throw new Error("from the callback");
});
EOF2
check_run glob 0 'files ["a/y.js","x.js"]
top ["a","x.js"]
patterns ["a/b","a/y.js","x.js"]
leading ./ ["x.js"]
absolute ["CWD/x.js"]
dirents ["b:true:true","y.js:false:true"]
exclude fn ["x.js"]
exclude globs ["a","x.js"]
exclude dirent ["a","x.js","y.js"]
url cwd ["x.js"]
none []
bad pattern ERR_INVALID_ARG_TYPE The "pattern" argument must be of type string. Received type number (1)
bad item ERR_INVALID_ARG_TYPE The "pattern[1]" argument must be of type string. Received type number (2)
bad options ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received type number (5)
bad exclude ERR_INVALID_ARG_TYPE The "options.exclude" property must be of type function. Received type number (5)
no callback ERR_INVALID_ARG_TYPE The "callback" argument must be of type function. Received undefined
promises ["a/y.js","x.js"]
callback null ["a/b","a/b/z.ts","a/y.js"]
uncaughtException from the callback' "" glob.mjs

# Permission errors, in a child that runs as an unprivileged user (root passes every mode check):
# reads and writes of a mode-000 file, creating in a read-only folder, access, chmod of a file of
# another owner, and the promise form.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  mkdir -p perm/ro perm/closed && echo secret > perm/locked && chmod 000 perm/locked perm/closed && chmod 555 perm/ro
  chmod 711 "$work" && chmod 777 perm
  cat > perm/denied.cjs <<'EOF2'
const fs = require("fs");
const at = (name) => __dirname + "/" + name;
const rows = [
  ["read", () => fs.readFileSync(at("locked"))],
  ["write", () => fs.openSync(at("locked"), "w")],
  ["create", () => fs.writeFileSync(at("ro/new"), "x")],
  ["mkdir", () => fs.mkdirSync(at("ro/d"))],
  ["access", () => fs.accessSync(at("locked"), fs.constants.R_OK)],
  ["chmod", () => fs.chmodSync(at("denied.cjs"), 0o777)],
];
for (const [name, run] of rows) {
  try { run(); console.log(name, "allowed"); } catch (e) { console.log(name, e.code, e.errno, e.syscall, e.message.replace(__dirname, "D")); }
}
fs.promises.readFile(at("locked")).catch((e) => {
  console.log("promise", e.code, e.syscall, e.path === at("locked"));
  // A path that cannot be reached is polled as zeroed statuses, never thrown.
  fs.watchFile(at("closed/x"), { interval: 20 }, (current) => {
    console.log("watchFile", current.ino, current.size);
    fs.unwatchFile(at("closed/x"));
  });
});
EOF2
  chmod 644 perm/denied.cjs
  printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "%s" "$@"\n' "$KIV" > as_nobody.sh && chmod 755 as_nobody.sh
  KIV="$work/as_nobody.sh" check_kiv permissions 0 "read EACCES -13 open EACCES: permission denied, open 'D/locked'
write EACCES -13 open EACCES: permission denied, open 'D/locked'
create EACCES -13 open EACCES: permission denied, open 'D/ro/new'
mkdir EACCES -13 mkdir EACCES: permission denied, mkdir 'D/ro/d'
access EACCES -13 access EACCES: permission denied, access 'D/locked'
chmod EPERM -1 chmod EPERM: operation not permitted, chmod 'D/denied.cjs'
promise EACCES open true
watchFile 0 0" "" run perm/denied.cjs
fi

# Node's texts for bad times and buffer lists: "time" for a path, "atime"/"mtime" for a descriptor.
cat > argument_texts.cjs <<'EOF2'
const fs = require("fs");
const rows = [() => fs.utimesSync(".", "x", 1), () => fs.lutimesSync(".", 1, {}), () => fs.futimesSync(1, "x", 1), () => fs.futimesSync(1, 1, "x"),
  () => fs.writevSync(1, [1]), () => fs.writevSync(1, "x"), () => fs.readvSync(1, [1])];
for (const run of rows) try { run(); } catch (e) { console.log(e.code, e.message); }
EOF2
check_run argument_texts 0 "ERR_INVALID_ARG_TYPE The \"time\" argument must be an instance of Date or an Time in seconds. Received type string ('x')
ERR_INVALID_ARG_TYPE The \"time\" argument must be an instance of Date or an Time in seconds. Received an instance of Object
ERR_INVALID_ARG_TYPE The \"atime\" argument must be an instance of Date or an Time in seconds. Received type string ('x')
ERR_INVALID_ARG_TYPE The \"mtime\" argument must be an instance of Date or an Time in seconds. Received type string ('x')
ERR_INVALID_ARG_TYPE The \"buffers\" argument must be an ArrayBufferView[]. Received an instance of Array
ERR_INVALID_ARG_TYPE The \"buffers\" argument must be an ArrayBufferView[]. Received type string ('x')
ERR_INVALID_ARG_TYPE The \"buffers\" argument must be an ArrayBufferView[]. Received an instance of Array" "" argument_texts.cjs

cat > copy_onto.cjs <<'EOF2'
const fs = require("fs");
// copyFile onto the source itself (the same path, a symbolic or hard link to it) leaves it whole;
// onto another file it replaces a longer old content.
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-fs-copy-");
const src = d + "/src", dst = d + "/dst";
const text = (p) => (fs.existsSync(p) ? fs.readFileSync(p, "utf8") : "gone");
const cases = [
  ["same path", () => {}, () => fs.copyFileSync(src, src)],
  ["symbolic link", () => fs.symlinkSync(src, dst), () => fs.copyFileSync(src, dst)],
  ["hard link", () => fs.linkSync(src, dst), () => fs.copyFileSync(src, dst)],
  ["promise, same path", () => {}, () => fs.promises.copyFile(src, src)],
  ["longer old file", () => fs.writeFileSync(dst, "an older and longer content"), () => fs.copyFileSync(src, dst)],
];
(async () => {
  for (const [name, prepare, copy] of cases) {
    fs.writeFileSync(src, "source");
    fs.rmSync(dst, { force: true });
    prepare();
    let outcome = "ok";
    try { await copy(); } catch (e) { outcome = e.code; }
    console.log(`${name}: ${outcome} ${text(src)} ${text(dst)}`);
  }
  fs.rmSync(d, { recursive: true, force: true });
})();
EOF2
check_run copy_onto 0 "same path: ok source gone
symbolic link: ok source source
hard link: ok source source
promise, same path: ok source gone
longer old file: ok source source" "" copy_onto.cjs

# A copy that fails writing to a device removes no device node: a private node of the full device,
# made only where the tests run as root.
if [ "$(id -u)" = 0 ] && mknod full_device c 1 7 2>/dev/null; then
  echo data > copy_source
  cat > copy_device.cjs <<'EOF2'
const fs = require("fs");
try { fs.copyFileSync("copy_source", "full_device"); } catch (e) { console.log(e.code); }
console.log(fs.statSync("full_device").isCharacterDevice());
EOF2
  check_run copy_device 0 "ENOSPC
true" "" copy_device.cjs
  rm -f full_device copy_source
fi

# Recursive listings walk into links to folders under the link's name (names and buffers; Dirents
# list the link only, as node does) but not into a link back to a folder above it.
cat > listing_tree.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-tree-");
fs.mkdirSync(d + "/a/b", { recursive: true });
fs.writeFileSync(d + "/a/b/f", "");
fs.symlinkSync("a", d + "/la");
fs.symlinkSync("..", d + "/a/up");
fs.symlinkSync("missing", d + "/gone");
const names = fs.readdirSync(d, { recursive: true });
console.log([...names].sort().join(" "));
console.log(fs.readdirSync(d, { recursive: true, withFileTypes: true }).map((e) => e.name).sort().join(" "));
const bytes = fs.readdirSync(d + "/a/b", { recursive: true, encoding: "buffer" });
console.log(Buffer.isBuffer(bytes[0]), bytes.join());
// The pool reads folders in parallel; the order is still the synchronous form's.
fs.promises.readdir(d, { recursive: true }).then(async (list) => {
  console.log(list.join() === names.join());
  await fs.promises.readdir(d + "/none", { recursive: true }).catch((e) => console.log(e.code, e.syscall));
  fs.rmSync(d, { recursive: true });
});
EOF2
check_run listing_tree 0 "a a/b a/b/f a/up gone la la/b la/b/f la/up
a b f gone la up
true f
true
ENOENT scandir" "" listing_tree.cjs

# The rm and rmdir option readers: left out is the defaults, null or a wrong type is an error, and
# nothing is removed when the options are refused.
cat > rm_options.cjs <<'EOF2'
const fs = require("fs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-rmopt-");
const show = (f) => { try { f(); console.log("ok"); } catch (e) { console.log(e.code, e.message); } };
fs.writeFileSync(d + "/f", "");
fs.mkdirSync(d + "/e");
show(() => fs.rmSync(d + "/f", null));
show(() => fs.rmdirSync(d + "/e", null));
show(() => fs.rmSync(d + "/f", { recursive: 1 }));
show(() => fs.rmSync(d + "/f", { force: "y" }));
show(() => fs.rmSync(d + "/f", { maxRetries: 1.5 }));
show(() => fs.rmSync(d + "/f", { retryDelay: "1" }));
console.log(fs.existsSync(d + "/f"), fs.existsSync(d + "/e"));
show(() => fs.rmSync(d + "/f", undefined));
show(() => fs.rmdirSync(d + "/e", undefined));
fs.rmSync(d, { recursive: true });
EOF2
check_run rm_options 0 'ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received null
ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received null
ERR_INVALID_ARG_TYPE The "options.recursive" property must be of type boolean. Received type number (1)
ERR_INVALID_ARG_TYPE The "options.force" property must be of type boolean. Received type string ('"'"'y'"'"')
ERR_OUT_OF_RANGE The value of "options.maxRetries" is out of range. It must be an integer. Received 1.5
ERR_INVALID_ARG_TYPE The "options.retryDelay" property must be of type number. Received type string ('"'"'1'"'"')
true true
ok
ok' "" rm_options.cjs

exit $((failures > 0))
