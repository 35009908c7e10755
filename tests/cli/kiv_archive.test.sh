# Kiv.Archive: tarballs made from an object of files (strings, bytes, Blobs, long names) that system
# tar reads; system tarballs (plain, gzip, laid end to end) listed and extracted with modes and
# links; glob filters; unsafe paths left out; Archive.write; and the argument errors.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
command -v tar >/dev/null && command -v python3 >/dev/null || { echo "tar or python3 is not installed"; exit 77; }

project made
cat > made.cjs <<'EOF2'
const fs = require("fs");
const { execFileSync } = require("child_process");
const long = "l".repeat(120) + ".txt";
(async () => {
  const archive = new Kiv.Archive({ "a.txt": "hi", "d/b.bin": new Uint8Array([1, 2]), "blob.txt": new Blob(["yo"]), [long]: "long" });
  const files = await archive.files();
  console.log([...files].map(([path, file]) => `${path === long ? "LONG" : path}:${file.name === path}:${file.size}:${file.lastModified % 1000}`).join(" "));
  fs.writeFileSync("made.tar", await archive.bytes());
  console.log(execFileSync("tar", ["tf", "made.tar"]).toString().trim().replace(long, "LONG").split("\n").join(" "));
  console.log(await archive.extract("out"), fs.readFileSync("out/a.txt", "utf8"), fs.readFileSync("out/" + long, "utf8"), [...fs.readFileSync("out/d/b.bin")].join());
  const gz = new Kiv.Archive({ q: "z" }, { compress: "gzip", level: 12 });
  const bytes = await gz.bytes();
  const blob = await gz.blob();
  console.log(bytes[0], bytes[1], blob instanceof Blob, blob.size === bytes.length, [...(await new Kiv.Archive(blob).files()).keys()].join());
  await Kiv.Archive.write("w.tgz", { k: "v" }, { compress: "gzip" });
  await Kiv.Archive.write("w.tar", archive);
  console.log(execFileSync("tar", ["tzf", "w.tgz"]).toString().trim(), fs.readFileSync("w.tar").equals(fs.readFileSync("made.tar")));
  await Kiv.Archive.write("/nonexistent/x.tar", {}).catch((e) => console.log(e.code, e.syscall));
})();
EOF2
check_run made 0 "a.txt:true:2:0 d/b.bin:true:2:0 blob.txt:true:2:0 LONG:true:4:0
a.txt d/b.bin blob.txt LONG
4 hi long 1,2
31 139 true true q
k true
ENOENT open" "" made.cjs

project system
mkdir -p src/sub && echo one > src/one && echo two > src/sub/two && chmod 750 src/one && ln -s one src/link
echo more > extra && tar cf plain.tar -C src . && tar czf packed.tgz -C src . && tar cf extra.tar extra && cat plain.tar extra.tar > twice.tar
# Entries a careful extractor must not write: a path that climbs out, an absolute one, a link out.
mkdir -p evil && echo x > evil/f && ln -s /etc/passwd evil/out
tar cf evil.tar -C evil f out --transform 's,^f$,../escape,'
tar rf evil.tar -P /etc/hostname 2>/dev/null
cat > system.cjs <<'EOF2'
const fs = require("fs");
const rows = [["plain", "plain.tar"], ["packed", "packed.tgz"], ["twice", "twice.tar"]];
(async () => {
  for (const [name, file] of rows) console.log(name, [...(await new Kiv.Archive(fs.readFileSync(file)).files())].map(([p]) => p).sort().join(" "));
  const plain = new Kiv.Archive(fs.readFileSync("plain.tar"));
  console.log("extract", await plain.extract("x"), fs.readlinkSync("x/link"), (fs.statSync("x/one").mode & 0o777).toString(8), fs.readFileSync("x/sub/two", "utf8").trim());
  console.log("glob", await plain.extract("g", { glob: ["**/t*", "!./one"] }), fs.existsSync("g/one"), fs.existsSync("g/sub/two"));
  const globs = [["string", "./sub/*"], ["array", ["./sub/*"]], ["negative", ["!./sub/*"]], ["empty", ""], ["empties", ["", ""]]];
  for (const [name, glob] of globs) console.log(name, [...(await plain.files(glob)).keys()].sort().join(" "));
  console.log("evil", await new Kiv.Archive(fs.readFileSync("evil.tar")).extract("e", { glob: "**" }), `[${fs.readdirSync("e").join()}]`, fs.existsSync("escape"));
  await new Kiv.Archive(new Uint8Array(1024).fill(7)).files().catch((e) => console.log("garbage files", e.message));
  await new Kiv.Archive(new Uint8Array(1024).fill(7)).extract("z").catch((e) => console.log("garbage extract", e.message));
})();
EOF2
check_run system 0 "plain ./one ./sub/two
packed ./one ./sub/two
twice ./one ./sub/two extra
extract 3 one 750 two
glob 1 false true
string ./sub/two
array ./sub/two
negative ./one
empty ./one ./sub/two
empties ./one ./sub/two
evil 0 [] false
garbage files Unrecognized archive format
garbage extract ReadError" "" system.cjs

project errors
cat > errors.cjs <<'EOF2'
const show = (name, f) => { try { f(); console.log(name, "ok"); } catch (e) { console.log(name, e.name, e.code, e.message); } };
const archive = new Kiv.Archive({});
const rows = [
  ["no argument", () => new Kiv.Archive()],
  ["no new", () => Kiv.Archive({})],
  ["number", () => new Kiv.Archive(42)],
  ["options", () => new Kiv.Archive({}, 5)],
  ["compress", () => new Kiv.Archive({}, { compress: "zip" })],
  ["compress type", () => new Kiv.Archive({}, { compress: 1 })],
  ["level", () => new Kiv.Archive({}, { compress: "gzip", level: 13 })],
  ["level type", () => new Kiv.Archive({}, { compress: "gzip", level: "x" })],
  ["glob", () => archive.files({})],
  ["glob item", () => archive.files([1])],
  ["extract path", () => archive.extract()],
  ["extract options", () => archive.extract("o", 5)],
  ["write arguments", () => Kiv.Archive.write("x")],
  ["write path", () => Kiv.Archive.write(1, {})],
  ["write data", () => Kiv.Archive.write("x", 5)],
  ["receiver", () => Kiv.Archive.prototype.blob.call({})],
];
for (const [name, run] of rows) show(name, run);
console.log(Object.prototype.toString.call(archive), Kiv.Archive.write.length, Kiv.Archive.prototype.extract.length, Kiv.Archive.prototype.files.length);
EOF2
check_run errors 0 'no argument Error undefined new Archive() requires an argument
no new TypeError ERR_ILLEGAL_CONSTRUCTOR Archive constructor cannot be invoked without '"'new'"'
number Error undefined Expected an object, Blob, TypedArray, or ArrayBuffer
options Error undefined Archive: options must be an object
compress TypeError ERR_INVALID_ARG_TYPE Archive: compress option must be "gzip"
compress type TypeError ERR_INVALID_ARG_TYPE Archive: compress option must be a string
level Error undefined Archive: level must be between 1 and 12
level type Error undefined Archive: level must be a number
glob TypeError ERR_INVALID_ARG_TYPE Archive.files: glob must be a string or array of strings
glob item TypeError ERR_INVALID_ARG_TYPE Archive.files: glob array must contain only strings
extract path Error undefined Archive.extract requires a path argument
extract options Error undefined Archive.extract: second argument must be an options object
write arguments TypeError ERR_INVALID_ARG_TYPE Archive.write requires 2 arguments (path, data)
write path TypeError ERR_INVALID_ARG_TYPE Archive.write: first argument must be a string path
write data TypeError ERR_INVALID_ARG_TYPE Expected an object, Blob, TypedArray, ArrayBuffer, or Archive
receiver TypeError ERR_INVALID_THIS Expected this to be instanceof Archive
[object Archive] 2 2 0' "" errors.cjs

# Entries an extractor must keep inside the target, with or without a glob: paths that climb out
# with "..", absolute and drive-letter paths, links whose target is absolute or climbs, hard links
# that climb; the rest comes out with its mode (set-id bits dropped, 0 read as 0644), a hard link
# as the same file, a link in a folder that does not exist yet, a FIFO left out.
project edges
python3 - <<'EOF2'
import io, tarfile
def add(t, name, data=b"", mode=0o644, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name); info.mode = mode; info.type = kind; info.linkname = link; info.size = len(data); info.mtime = 1600000000
    t.addfile(info, io.BytesIO(data) if data else None)
with tarfile.open("edge.tar", "w", format=tarfile.GNU_FORMAT) as t:
    for name, data, mode in [("zero", b"0", 0), ("suid", b"s", 0o4755), ("../climb", b"c", 0o644), ("/abs-file", b"a", 0o644), ("C:drive", b"d", 0o644), ("a\\..\\..\\back", b"b", 0o644)]:
        add(t, name, data, mode)
    add(t, "emptydir/", kind=tarfile.DIRTYPE, mode=0o755)
    for name, link in [("deep/new/link", "../../zero"), ("near", "zero"), ("deep/ok", "x/y"), ("abs", "/etc/passwd"), ("up", "../outside")]:
        add(t, name, kind=tarfile.SYMTYPE, link=link)
    add(t, "fifo", kind=tarfile.FIFOTYPE)
    add(t, "hard", kind=tarfile.LNKTYPE, link="suid")
    add(t, "hardout", kind=tarfile.LNKTYPE, link="../outside")
EOF2
cat > edges.cjs <<'EOF2'
const fs = require("fs");
const tree = (root) => fs.readdirSync(root, { recursive: true }).sort().map((p) => {
  const s = fs.lstatSync(root + "/" + p);
  return p + (s.isSymbolicLink() ? "->" + fs.readlinkSync(root + "/" + p) : s.isDirectory() ? "/" : ":" + (s.mode & 0o7777).toString(8) + ":" + s.nlink);
}).join(" ");
(async () => {
  const archive = new Kiv.Archive(fs.readFileSync("edge.tar"));
  console.log("files", [...(await archive.files())].map(([p, f]) => p + ":" + f.size).join(" "));
  fs.mkdirSync("t");
  console.log("plain", await archive.extract("t/out"), tree("t"));
  console.log("glob", await archive.extract("t/glob", { glob: ["**", "../*", "/*", "C:*"] }), tree("t/glob"));
  console.log("outside", fs.readdirSync(".").sort().join(" "), fs.existsSync("/abs-file"));
})();
EOF2
(umask 022; check_run edges 0 'files zero:1 suid:1 ../climb:1 /abs-file:1 C:drive:1 a\..\..\back:1 hard:1
plain 5 out/ out/deep/ out/deep/ok->x/y out/emptydir/ out/hard:755:2 out/near->zero out/suid:755:2 out/zero:644:1
glob 5 deep/ deep/ok->x/y emptydir/ hard:755:2 near->zero suid:755:2 zero:644:1
outside edge.tar edges.cjs t false' "" edges.cjs)

# What the library reads and writes: non-ASCII and long names system tar reads back, gzip at
# levels 1 to 12 that gunzip reads, a damaged or cut archive (the entries before a bad header
# still count; a bad gzip stream or cut data rejects), the value printer, many jobs at once on
# one archive, and bytes() handing out a copy.
project library
cat > library.cjs <<'EOF2'
const fs = require("fs");
const zlib = require("zlib");
const util = require("util");
const { execFileSync } = require("child_process");
const names = { "é/ünï.txt": "x", ["d/" + "n".repeat(150)]: "long", "plain.txt": "p".repeat(5000) };
const result = (promise) => promise.then((value) => value instanceof Map ? [...value.keys()].map((k) => k.slice(0, 12)).join(",") : value, (e) => "rejects " + e.message);
(async () => {
  const archive = new Kiv.Archive(names);
  fs.writeFileSync("u.tar", await archive.bytes());
  console.log(execFileSync("tar", ["tf", "u.tar"], { env: { LANG: "C.UTF-8" } }).toString().trim().split("\n").map((n) => n.slice(0, 12)).join(","));
  const sizes = [];
  for (const level of [1, 6, 9, 12]) {
    const gz = await new Kiv.Archive(names, { compress: "gzip", level }).bytes();
    sizes.push(gz.length);
    if (!zlib.gunzipSync(gz).includes(Buffer.from("é/ünï.txt"))) console.log("level", level, "bad");
  }
  console.log("levels", sizes[3] <= sizes[0], sizes.every((n) => n < 2000));
  const plain = await archive.bytes();
  const cut = plain.subarray(0, plain.indexOf(Buffer.from("plain.txt")) + 100);
  const damaged = Buffer.from(plain); damaged.fill(0x41, damaged.indexOf(Buffer.from("plain.txt")), damaged.indexOf(Buffer.from("plain.txt")) + 8);
  const gz = await new Kiv.Archive(names, { compress: "gzip" }).bytes();
  const badGzip = Buffer.from(gz); badGzip[10] = 0xff;  // the first deflate block of a reserved type
  const rows = [["cut header", cut], ["damaged header", damaged], ["cut data", plain.subarray(0, plain.indexOf(Buffer.from("pppp")) + 100)],
    ["bad gzip", badGzip], ["cut gzip", gz.subarray(0, 20)], ["garbage", Buffer.alloc(600, 7)], ["empty", new Uint8Array(0)]];
  for (const [name, bytes] of rows) {
    const a = new Kiv.Archive(bytes);
    console.log(name, "|", await result(a.files()), "|", await result(a.extract("x-" + name.replace(" ", "-"))), "|", util.inspect(a).split("\n")[1].trim());
  }
  console.log(util.inspect({ nested: archive }));
  const many = await Promise.all(Array.from({ length: 16 }, () => archive.files()));
  console.log("many", many.every((m) => m.size === 3 && m.get("plain.txt").size === 5000));
  plain.fill(0);
  console.log("copy", (await archive.files()).size, (await archive.bytes()).equals(fs.readFileSync("u.tar")));
})();
EOF2
check_run library 0 "é/ünï.txt,d/nnnnnnnnnn,plain.txt
levels true true
cut header | é/ünï.txt,d/nnnnnnnnnn | 2 | files: 2
damaged header | é/ünï.txt,d/nnnnnnnnnn | 2 | files: 2
cut data | rejects Truncated tar archive | 2 | files: 3
bad gzip | rejects gzip decompression failed | rejects ReadError | files: 0
cut gzip | rejects truncated gzip input | rejects ReadError | files: 0
garbage | rejects Unrecognized archive format | rejects ReadError | files: 0
empty | rejects Unrecognized archive format | rejects ReadError | files: 0
{
  nested: Archive (20480) {
    files: 3
  }
}
many true
copy 3 true" "" library.cjs

# Reading Kiv.Archive or Kiv.FileSystemRouter loads no module: node:zlib still reads a patched
# buffer.kMaxLength when it is first required (as node's own tests rely on).
project lazy
cat > lazy.cjs <<'EOF2'
const buffer = require("buffer");
console.log(typeof Kiv.Archive, typeof Kiv.FileSystemRouter);
const max = buffer.kMaxLength;
buffer.kMaxLength = 64;
const zlib = require("zlib");
buffer.kMaxLength = max;
try { zlib.brotliDecompressSync(Buffer.from("G38A+CXCIrFAIAM=", "base64")); console.log("no limit"); } catch (e) { console.log(e.name); }
EOF2
check_run lazy 0 "function function
RangeError" "" lazy.cjs

exit $((failures > 0))
