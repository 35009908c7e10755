// Kiv.write into paths (made on the way), file URLs, file Blobs and descriptors, from strings, bytes,
// Blobs, file Blobs and Response bodies; the argument and option checks; failures as system errors.
const show = async (f) => { try { return await f(); } catch (e) { return `${e.name}${e.code ? " " + e.code : ""}: ${e.message}`; } };
const d = process.cwd() + "/out";
console.log(await Kiv.write(d + "/a/b/c.txt", "héllo"), await Kiv.file(d + "/a/b/c.txt").text());
console.log(await Kiv.write(d + "/bytes.bin", new Uint8Array([1, 2, 3])), await Kiv.write(d + "/ab.bin", new ArrayBuffer(5)));
console.log(await Kiv.write(d + "/blob.txt", new Blob(["x", "yz"])), await Kiv.write(d + "/copy.txt", Kiv.file(d + "/a/b/c.txt")), await Kiv.file(d + "/copy.txt").text());
console.log(await Kiv.write(Kiv.file(d + "/viablob.txt"), "via blob"), await Kiv.file(d + "/viablob.txt").text());
console.log(await Kiv.write(d + "/resp.txt", new Response("from a response")), await Kiv.file(d + "/resp.txt").text());
console.log(await Kiv.write(new URL("file://" + d + "/url.txt"), "u"), require("fs").readFileSync(d + "/url.txt", "utf8"));
await Kiv.write(d + "/mode.txt", "m", { mode: 0o600 }); console.log((require("fs").statSync(d + "/mode.txt").mode & 0o777).toString(8));
console.log(await show(() => Kiv.write(d + "/no/dir/x", "x", { createPath: false })));
console.log(await show(() => Kiv.write(d + "/x", "x", { mode: 512 })));
console.log(await show(() => Kiv.write(d + "/x", "x", 5)), "|", await show(() => Kiv.write(d + "/x", "x", { createPath: 1 })), "|", await show(() => Kiv.write(d + "/x", "x", { mode: "7" })));
console.log(await show(() => Kiv.write(d + "/x")), "|", await show(() => Kiv.write(new Blob(["a"]), "x")), "|", await show(() => Kiv.write(-1, "x")), "|", await show(() => Kiv.write({}, "x")));
console.log(await show(() => Kiv.write(d + "/x", 42)), "|", await show(() => Kiv.write(d + "/missing-copy", Kiv.file(d + "/nope"))));
console.log(await Kiv.write(1, "to stdout\n"));
console.log(await show(() => Kiv.write(d + "/r", new Response(new ReadableStream({ start(c) { c.error(new Error("broken body")); } })))));
console.log(await Kiv.write(Kiv.stdout, "through Kiv.stdout\n"), Kiv.stdout instanceof Blob, Kiv.stdin instanceof Blob);
const fs = require("fs");
const fd = fs.openSync(d + "/fd.txt", "w+");
console.log(await Kiv.write(fd, "by descriptor"), await Kiv.file(fd).text(), await Kiv.write(Kiv.file(fd), "!"));
fs.closeSync(fd);
console.log(fs.readFileSync(d + "/fd.txt", "utf8"), await show(() => Kiv.file(-2)), await show(() => Kiv.file(0.5)));
// Folders cannot be made for a descriptor: asking for them with a file Blob over one throws at once;
// a bare descriptor number, or createPath false or unset, writes where the descriptor stands.
const other = fs.openSync(d + "/fd2.txt", "w+");
const thrownOrWritten = async (f) => { let pending; try { pending = f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } return "wrote " + await pending; };
const descriptorCases = [[Kiv.file(other), { createPath: true }], [Kiv.file(other), { createPath: false }], [Kiv.file(other), undefined], [other, { createPath: true }]];
const outcomes = [];
for (const [to, options] of descriptorCases) outcomes.push(await thrownOrWritten(() => Kiv.write(to, "ab", options)));
fs.closeSync(other);
console.log(outcomes.join(" | "), fs.readFileSync(d + "/fd2.txt", "utf8"));
// File to file: copied by the kernel off the script thread; a slice from the start copies its
// length; a file onto itself keeps its bytes; folders and missing sources fail as system errors.
fs.writeFileSync(d + "/src.bin", Buffer.alloc(200000, 7));
console.log(await Kiv.write(d + "/deep/er/copy.bin", Kiv.file(d + "/src.bin")), fs.readFileSync(d + "/deep/er/copy.bin").equals(fs.readFileSync(d + "/src.bin")));
console.log(await Kiv.write(d + "/part.bin", Kiv.file(d + "/src.bin").slice(0, 10)), fs.statSync(d + "/part.bin").size);
console.log(await Kiv.write(d + "/part.bin", Kiv.file(d + "/part.bin")), fs.statSync(d + "/part.bin").size, await Kiv.write(Kiv.file(d + "/moded.bin"), Kiv.file(d + "/part.bin"), { mode: 0o600 }), (fs.statSync(d + "/moded.bin").mode & 0o777).toString(8));
console.log(await show(() => Kiv.write(d + "/x.bin", Kiv.file(d))), "|", await show(() => Kiv.write(d + "/none/y.bin", Kiv.file(d + "/src.bin"), { createPath: false })));
fs.writeFileSync(d + "/digits.txt", "0123456789");
console.log(await Kiv.write(d + "/mid.txt", Kiv.file(d + "/digits.txt").slice(3, 7)), fs.readFileSync(d + "/mid.txt", "utf8"), await Kiv.write(d + "/digits.txt", Kiv.file(d + "/digits.txt").slice(2, 5)), fs.readFileSync(d + "/digits.txt", "utf8"));
