# The namespace utilities that sit over helpers of other layers, and the members that say their
# subsystem is not built yet.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

# Kiv.escapeHTML, Kiv.stripANSI, Kiv.wrapAnsi and Kiv.sliceAnsi: the strings left as they are (the
# very same value), the escapes, the conversions of non-strings, and the options.
project text
cat > text.cjs <<'EOF2'
const show = (f) => { try { const v = f(); console.log(typeof v === "string" ? JSON.stringify(v) : String(v)); } catch (e) { console.log(e.name, e.code, e.message); } };
const clean = "no specials here at all, long enough to pass thirty-two units";
console.log(Kiv.escapeHTML(clean) === clean, Kiv.escapeHTML.length);
for (const v of ["<a'>\"&", "x".repeat(40) + "<", "\u0100<\u4e00", 5, true, null, undefined, { toString: () => "<b>" }, ""]) show(() => Kiv.escapeHTML(v));
show(() => Kiv.escapeHTML());
show(() => Kiv.escapeHTML(Symbol("s")));
const red = "\x1b[31mred\x1b[0m";
for (const v of [red, "\x1b]8;;http://a\x07link\x1b]8;;\x07", "\x1b(Bx", "a\x1b", "\x1b\x1b[0mx", "\x1b[12\nabc", 123]) show(() => Kiv.stripANSI(v));
show(() => Kiv.stripANSI());
console.log(Kiv.stripANSI(clean) === clean);
for (const args of [["The quick brown fox", 10], ["abcdefghij", 4, { hard: true }], [red + " " + red, 3], ["a\r\nb", 5], ["  lead", 10], ["  lead", 10, { trim: false }], ["x", 0], ["", 5]]) show(() => Kiv.wrapAnsi(...args));
for (const args of [["hello world", 0, 5], [red, 1, 2], ["hello", -3], ["hello", 1, 4, "…"], ["hello", 1, 4, { ellipsis: "…" }], ["日本語", 0, 3], ["abc", 2, 1], ["", 0, 1]]) show(() => Kiv.sliceAnsi(...args));
console.log(Kiv.sliceAnsi(clean) === clean, Kiv.sliceAnsi.length, Kiv.wrapAnsi.length, Kiv.stripANSI.length);
EOF2
check_run text 0 $'true 2\n"&lt;a&#x27;&gt;&quot;&amp;"\n"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx&lt;"\n"Ā&lt;一"\n"5"\n"true"\n"null"\n"undefined"\n"&lt;b&gt;"\n""\n"undefined"\nTypeError undefined Cannot convert a symbol to a string\n"red"\n"link"\n"x"\n"a"\n"[0mx"\n"bc"\n"123"\n"undefined"\ntrue\n"The quick\\nbrown fox"\n"abcd\\nefgh\\nij"\n"\\u001b[31mred\\u001b[0m\\n\\u001b[31mred\\u001b[0m"\n"a\\nb"\n"lead"\n"  lead"\n"x"\n""\n"hello"\n"\\u001b[31me\\u001b[39m"\n"llo"\n"…l…"\n"…l…"\n"日本"\n""\n""\ntrue 5 3 1' "" text.cjs

# Kiv.concatArrayBuffers, Kiv.zstdCompressSync / zstdDecompressSync, Kiv.sha, Kiv.unsafe and Kiv.JSONL:
# results, limits and every argument error.
project bytes
cat > bytes.cjs <<'EOF2'
const show = (f) => { try { const v = f(); console.log(v instanceof Uint8Array || v instanceof ArrayBuffer ? `${v.constructor.name}(${[...new Uint8Array(v.buffer ?? v)]})` : typeof v === "string" ? JSON.stringify(v) : v); } catch (e) { console.log(e.name, e.code, e.message); } };
const c = Kiv.concatArrayBuffers;
for (const args of [[[new Uint8Array([1, 2]), new Uint8Array([3]).buffer, new DataView(new Uint8Array([9, 4]).buffer, 1)]], [[new Uint8Array([1, 2, 3])], 2], [[new Uint8Array([1, 2, 3])], 2, true], [[]], [[new Uint8Array([5])], "1"], [[new Uint8Array([1])], -1], [], [5], [[1]]]) show(() => c(...args));
const data = "hello hello hello hello";
const z = Kiv.zstdCompressSync(data);
console.log(Buffer.isBuffer(z), Kiv.zstdDecompressSync(z).toString() === data, Kiv.zstdDecompressSync(Kiv.zstdCompressSync("")).length);
console.log(Kiv.zstdDecompressSync(Kiv.zstdCompressSync(new Uint8Array([1, 2, 3]), { level: 22 })).join());
for (const options of [{ level: 0 }, { level: 23 }, { level: NaN }, null, 5]) show(() => Kiv.zstdCompressSync(data, options));
console.log(Kiv.zstdCompressSync(data, { level: null }).length === z.length, Kiv.zstdCompressSync(data, undefined).length === z.length);
for (const input of ["not zstd", z.subarray(0, z.length - 3), 5, undefined]) show(() => Kiv.zstdDecompressSync(input));
show(() => Kiv.sha("abc", "hex"));
show(() => Kiv.sha("abc").length);
const out = new Uint8Array(40);
console.log(Kiv.sha(new TextEncoder().encode("abc"), out) === out, Buffer.from(out.subarray(0, 32)).toString("hex") === Kiv.sha("abc", "hex"), out[32]);
show(() => Kiv.sha(new Blob(["abc"]), "base64"));
show(() => Kiv.sha(new Blob(["xabcx"]).slice(1, 4), "hex") === Kiv.sha("abc", "hex"));
show(() => Kiv.sha("abc", new Uint8Array(16)));
show(() => Kiv.sha("abc", "nope"));
show(() => Kiv.sha(5));
show(() => Kiv.sha(Kiv.file("/etc/hostname")));
show(() => typeof Kiv.sha("abc", {}));
const u = Kiv.unsafe;
show(() => u.arrayBufferToString(new Uint8Array([0x68, 0x69])));
show(() => u.arrayBufferToString(new Uint8Array([0xe9])));
show(() => u.arrayBufferToString(new Uint16Array([0x68, 0x69])));
show(() => u.arrayBufferToString(new Uint8Array([0x68, 0x69]).buffer));
for (const bad of [new DataView(new ArrayBuffer(1)), "x", undefined]) show(() => u.arrayBufferToString(bad));
console.log([u.gcAggressionLevel(2), u.gcAggressionLevel(), u.gcAggressionLevel(3), u.gcAggressionLevel(-1), u.gcAggressionLevel(2.5), u.gcAggressionLevel(NaN), u.gcAggressionLevel("1"), u.gcAggressionLevel(true), u.gcAggressionLevel()].join());
console.log(typeof u.memoryFootprint(), u.memoryFootprint() > 0, u.mimallocDump.length);
const J = Kiv.JSONL;
show(() => JSON.stringify(J.parse('{"a":1}\n[2]\n\n  \n"x"\r\n')));
show(() => JSON.stringify(J.parse(new TextEncoder().encode('1\n"é"'))));
show(() => J.parse('1\n{bad}\n3'));
show(() => J.parse('1\n{"a":'));
show(() => J.parse(5));
for (const args of [['1\n2\n{"a"'], ['1\n{x}\n3'], ['1\n2\n3', 2], ['1\n2\n3', 0, 3], [new TextEncoder().encode('"é"\n"b"'), 5]]) {
  const r = J.parseChunk(...args);
  console.log(JSON.stringify(r.values), r.read, r.done, r.error && r.error.name);
}
EOF2
check_run bytes 0 $'ArrayBuffer(1,2,3,4)\nArrayBuffer(1,2)\nUint8Array(1,2)\nArrayBuffer()\nArrayBuffer(5)\nRangeError undefined Maximum length must be >= 0\nTypeError undefined Expected at least one argument\nTypeError undefined Argument must be an array\nTypeError undefined Expected TypedArray\ntrue true 0\n1,2,3\nError undefined Compression level must be between 1 and 22\nError undefined Compression level must be between 1 and 22\nError undefined Compression level must be between 1 and 22\nTypeError ERR_INVALID_ARG_TYPE Expected options to be an object\nTypeError ERR_INVALID_ARG_TYPE Expected options to be an object\ntrue true\nError ERR_ZSTD Decompression failed: InvalidZstdData\nError ERR_ZSTD Decompression failed: DecompressionFailed\nTypeError ERR_INVALID_ARG_TYPE Expected buffer to be a string or buffer\nTypeError ERR_INVALID_ARG_TYPE Expected buffer to be a string or buffer\n"53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"\n32\ntrue true 0\n"UwSOJoGUHvmbLim3a0x9q+TC0MY0/G1G4OLxMQfnryM="\ntrue\nError undefined TypedArray must be at least 32 bytes\nTypeError ERR_INVALID_ARG_VALUE Unknown encoding: nope\nError undefined expected string, buffer, TypedArray, or Blob\nTypeError ERR_INVALID_ARG_TYPE File blob cannot be used here\n"object"\n"hi"\n"é"\n"hi"\n"hi"\nTypeError ERR_INVALID_ARG_TYPE Expected an ArrayBuffer\nTypeError ERR_INVALID_ARG_TYPE Expected an ArrayBuffer\nTypeError ERR_INVALID_ARG_TYPE Expected an ArrayBuffer\n0,2,2,2,2,2,0,1,1\nnumber true 1\n"[{\\"a\\":1},[2],\\"x\\"]"\n"[1,\\"é\\"]"\nSyntaxError undefined JSON Parse error: Expected \'}\'\nSyntaxError undefined JSON Parse error: unexpected end of input\nTypeError undefined Expected a string or buffer\n[1,2] 4 false null\n[1] 2 false SyntaxError\n[2,3] 5 true null\n[1,2] 3 true null\n["b"] 8 true null' "" bytes.cjs

# Kiv.gc, nanoseconds, generateHeapSnapshot, embeddedFiles, enableANSIColors, mmap (shared and private
# mappings, offsets rounded to a page, the system errors) and openInEditor (fake editors record their
# arguments; a failed choice keeps the editor chosen before).
project process
cat > process.cjs <<'EOF2'
const fs = require("fs");
const show = (f) => { try { const v = f(); console.log(typeof v === "string" ? JSON.stringify(v) : v); } catch (e) { console.log(e.name, e.code, e.syscall ?? "", e.message); } };
console.log(Kiv.gc.length, typeof Kiv.gc(true), Kiv.gc(true) > 0, Kiv.gc() > 0, Kiv.gc(false) > 0);
const a = Kiv.nanoseconds(), b = Kiv.nanoseconds();
console.log(Kiv.nanoseconds.length, Number.isInteger(a), a > 0, b >= a, a < 60e9);
const snapshot = Kiv.generateHeapSnapshot();
console.log(Kiv.generateHeapSnapshot.length, typeof snapshot, Array.isArray(snapshot.nodes), snapshot.version);
console.log(Array.isArray(Kiv.embeddedFiles), Kiv.embeddedFiles.length, Kiv.enableANSIColors);
const file = `${process.cwd()}/map.bin`;
fs.writeFileSync(file, "abcdef");
const shared = Kiv.mmap("map.bin");
console.log(shared.constructor.name, shared.length, String.fromCharCode(...shared));
shared[0] = 0x41;
const copy = Kiv.mmap(file, { shared: false, offset: 4000, size: 3 });
copy[1] = 0x5a;
console.log(fs.readFileSync(file, "latin1"), String.fromCharCode(...copy), Kiv.mmap(file, { size: 2 }).length);
fs.writeFileSync("empty.bin", "");
for (const args of [["empty.bin"], ["missing.bin"], [5], ["x".repeat(1100)], [file, 5], [file, { size: -1 }], [file, { offset: -2 }]]) show(() => Kiv.mmap(...args));
console.log(Kiv.mmap(file, null).length, Kiv.mmap(file, undefined).length);
console.log(Kiv.openInEditor.length);
for (const args of [["/tmp/a.ts", { editor: "no-such-editor-anywhere" }], ["", { editor: "/bin/true" }], [undefined, 5]]) show(() => Kiv.openInEditor(...args));
const log = `${process.cwd()}/editor.log`;
fs.writeFileSync("fake-code", `#!/bin/sh\necho "$@" >> '${log}'\n`, { mode: 0o755 });
fs.symlinkSync(`${process.cwd()}/fake-code`, "code");
fs.writeFileSync("other-editor", `#!/bin/sh\necho other "$@" >> '${log}'\n`, { mode: 0o755 });
// a previously chosen editor stays after a failed choice
Kiv.openInEditor("/a.ts", { editor: `${process.cwd()}/code`, line: 3, column: 4 });
show(() => Kiv.openInEditor("/a.ts", { editor: "nope-editor" }));
Kiv.openInEditor("/b.ts", { line: 7 });
Kiv.openInEditor(12, { editor: `${process.cwd()}/other-editor`, line: "", column: 9 });
// Terminal editors get the line as +N before the file.
fs.symlinkSync(`${process.cwd()}/other-editor`, "vim");
Kiv.openInEditor("/c.ts", { editor: `${process.cwd()}/vim`, line: 5, column: 2 });
const until = Date.now() + 5000;
(function wait() {
  const lines = fs.existsSync(log) ? fs.readFileSync(log, "utf8").trim().split("\n").sort() : [];
  if (lines.length < 4 && Date.now() < until) return setTimeout(wait, 20);
  console.log(lines.join(" | "));
})();
EOF2
check_run process 0 $'1 number true true true\n0 true true true true\n2 object true 3\ntrue 0 false\nUint8Array 6 abcdef\nAbcdef AZc 2\nError EINVAL mmap EINVAL: invalid argument, mmap\nError ENOENT open ENOENT: no such file or directory, open \'missing.bin\'\nError undefined  Expected a path\nError undefined  Path too long\nError undefined  Expected options to be an object\nError undefined  size must be a non-negative integer\nError undefined  offset must be a non-negative integer\n6 6\n1\nError undefined  Could not find editor "no-such-editor-anywhere"\nError undefined  No file path specified\nundefined\nError undefined  Could not find editor "nope-editor"\n--goto /a.ts:3:4 | --goto /b.ts:7 | other +5 /c.ts | other 12' "" process.cjs

# Kiv.Glob: matching, the argument errors, and walks (hidden entries, only files, absolute paths,
# followed links, a broken link, a missing cwd) synchronous and on the worker pool.
project glob
cat > glob.cjs <<'EOF2'
const fs = require("fs");
const show = (f) => { try { const v = f(); console.log(typeof v === "string" ? JSON.stringify(v) : v); } catch (e) { console.log(e.name, e.code, e.message.replace(process.cwd(), ".")); } };
const G = Kiv.Glob;
console.log(G.name, G.length, Object.getOwnPropertyNames(G.prototype).join());
for (const [pattern, path] of [["*.ts", "a.ts"], ["*.ts", "a/b.ts"], ["**/*.ts", "a/b/c.ts"], ["{a,b}/*.js", "b/x.js"], ["!*.ts", "a.js"], ["[!a]*", "abc"]]) console.log(pattern, path, new G(pattern).match(path));
for (const f of [() => new G(), () => new G(1), () => G("*"), () => new G("*").match(), () => new G("*").match(1), () => new G("*").scanSync(5), () => new G("*").scan(5), () => G.prototype.match.call({}, "a")]) show(f);
for (const d of ["a/b", ".hid", "c"]) fs.mkdirSync(d, { recursive: true });
for (const f of ["x.ts", "y.js", "a/z.ts", "a/b/w.ts", ".hid/h.ts", "c/v.ts"]) fs.writeFileSync(f, "");
fs.symlinkSync("c", "link");
fs.symlinkSync("missing", "broken.ts");
const list = (pattern, options) => [...new G(pattern).scanSync(options)].sort().join(" ");
console.log(list("**/*.ts"));
console.log(list("*", { onlyFiles: false }));
console.log(list("a/*.ts", { absolute: true }) === `${process.cwd()}/a/z.ts`);
console.log(list("**/*.ts", { dot: true }));
console.log(list("**/*.ts", { followSymlinks: true }));
console.log(list("**/*.ts", "a"), "|", list(".hid/*"), "|", list(".hid/*", { dot: true }), "|", list("**/*.ts", { dot: 1 }));
show(() => list("*", { cwd: "nowhere" }));
show(() => list("**/*.ts", { followSymlinks: true, throwErrorOnBrokenSymlink: true }));
show(() => list("*", { cwd: 5 }));
// Only the boolean true changes a flag; an empty onlyFiles or cwd keeps the default.
console.log(list("*", { onlyFiles: "" }), "|", list("*", { onlyFiles: null }), "|", list("*", { onlyFiles: 1 }), "|", list("*", { cwd: "" }) === list("*"), list("*", "") === list("*"));
console.log(list(new String("a/*")), [...new G(new String("*.js")).scanSync()].join(), list("*.ts", { cwd: "a/b/..", absolute: true }) === `${process.cwd()}/a/z.ts`);
show(() => list("*", { cwd: "/" + "x".repeat(1024) }));
try { list("*", "x".repeat(1024)); } catch (e) { console.log(e.code, e.syscall); }
const pending = new G("**/*.ts").scan();
(async () => { const out = []; for await (const p of pending) out.push(p); console.log("scan", out.sort().join(" ")); })();
EOF2
check_run glob 0 $'Glob 0 constructor,match,scan,scanSync\n*.ts a.ts true\n*.ts a/b.ts false\n**/*.ts a/b/c.ts true\n{a,b}/*.js b/x.js true\n!*.ts a.js true\n[!a]* abc false\nError undefined Glob.constructor: expected 1 arguments, got 0\nError undefined Glob.constructor: first argument is not a string\nTypeError ERR_ILLEGAL_CONSTRUCTOR Glob constructor cannot be invoked without \'new\'\nError undefined Glob.matchString: expected 1 arguments, got 0\nError undefined Glob.matchString: first argument is not a string\nError undefined scanSync: expected first argument to be an object\nError undefined scan: expected first argument to be an object\nTypeError ERR_INVALID_THIS Expected this to be instanceof Glob\na/b/w.ts a/z.ts c/v.ts x.ts\na broken.ts c glob.cjs link x.ts y.js\ntrue\n.hid/h.ts a/b/w.ts a/z.ts c/v.ts x.ts\na/b/w.ts a/z.ts c/v.ts link/v.ts x.ts\nb/w.ts z.ts |  | .hid/h.ts | a/b/w.ts a/z.ts c/v.ts x.ts\nError ENOENT ENOENT: no such file or directory, open \'nowhere\'\nError ENOENT ENOENT: no such file or directory, open \'broken.ts\'\nError undefined scanSync: invalid `cwd`, not a string\nglob.cjs x.ts y.js | glob.cjs x.ts y.js | a broken.ts c glob.cjs link x.ts y.js | true true\na/z.ts y.js true\nError undefined scanSync: invalid `cwd`, longer than 1024 bytes\nENAMETOOLONG open\nscan a/b/w.ts a/z.ts c/v.ts x.ts' "" glob.cjs

# Kiv.WebView is a class that needs new; the table has all 113 members;
# Kiv.readableStreamToFormData parses URL-encoded and multipart bodies.
project stubs
cat > stubs.cjs <<'EOF2'
const show = (f) => { try { const v = f(); console.log(v); } catch (e) { console.log(e.name, e.message); } };
show(() => Kiv.WebView());
show(() => new Kiv.SQL("postgres://x").options.hostname);
show(() => Kiv.color("red", "hex"));
for (const name of ["html", "ansi", "render", "react"]) show(() => typeof Kiv.markdown[name]("# a"));
show(() => Kiv.build("x"));
// A build runs on the bundle thread and answers with a promise.
show(() => Kiv.build({ entrypoints: ["a.ts"] }).catch(() => {}) instanceof Promise);
console.log(Kiv.sql === Kiv.postgres, Object.keys(Kiv.markdown).join(), Kiv.color.length, Kiv.build.length);
const keys = Reflect.ownKeys(Kiv);
console.log(keys.length, ["gc", "nanoseconds", "escapeHTML", "stripANSI", "wrapAnsi", "sliceAnsi", "concatArrayBuffers", "sha", "mmap", "openInEditor", "zstdCompressSync", "zstdDecompressSync", "readableStreamToFormData", "JSONL", "Glob", "Archive", "FileSystemRouter", "Terminal", "unsafe", "embeddedFiles", "enableANSIColors", "generateHeapSnapshot"].filter(k => !keys.includes(k)).join() || "all present");
const d = Object.getOwnPropertyDescriptor;
console.log(d(Kiv, "gc").enumerable, d(Kiv, "gc").configurable, Kiv.readableStreamToFormData.length);
const stream = (text) => new Blob([text]).stream();
(async () => {
  console.log(JSON.stringify([...await Kiv.readableStreamToFormData(stream("a=1&b=x%20y"))]));
  const body = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--XyZ--\r\n";
  console.log(JSON.stringify([...await Kiv.readableStreamToFormData(stream(body), "XyZ")]));
  await Kiv.readableStreamToFormData(5).catch(e => console.log(e.name, e.code));
})();
EOF2
check_run stubs 0 $'TypeError Class constructor WebView cannot be invoked without \'new\'\nx\n#ff0000\nstring\nstring\nstring\nobject\nError Expected a config object to be passed to Kiv.build\ntrue\ntrue html,ansi,render,react 2 1\n113 all present\ntrue false 1\n[["a","1"],["b","x y"]]\n[["f","v"]]\nTypeError ERR_INVALID_ARG_TYPE' "" stubs.cjs

# Kiv.unsafe.gcAggressionLevel is the VM's collector level, which KIV_GARBAGE_COLLECTOR_LEVEL sets.
project gc_level
printf '%s\n' 'console.log(Kiv.unsafe.gcAggressionLevel(0), Kiv.unsafe.gcAggressionLevel());' > level.cjs
KIV_GARBAGE_COLLECTOR_LEVEL=2 check_run gc_level 0 "2 0" "" level.cjs

exit $((failures > 0))
