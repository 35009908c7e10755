# Kiv.Archive: tarballs made from an object of files (strings, bytes, Blobs, long names) that system
# tar reads; system tarballs (plain, gzip, laid end to end) listed and extracted with modes and
# links; glob filters; unsafe paths left out; Archive.write; and the argument errors.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
command -v tar >/dev/null || { echo "tar is not installed"; exit 77; }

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
