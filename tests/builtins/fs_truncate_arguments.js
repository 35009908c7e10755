// fs.truncate, ftruncate and their sync forms: which argument error each call gives first (the
// length before the callback, the path and the descriptor, as node does), and what the calls do.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
process.noDeprecation = true;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "truncate-"));
process.on("exit", () => fs.rmSync(folder, { recursive: true, force: true }));
const file = path.join(folder, "t.txt");
fs.writeFileSync(file, "Hi");
const fd = fs.openSync(file, "r+");
const cb = () => {};
const rows = [
  ["truncate(file, '', cb)", () => fs.truncate(file, "", cb)],
  ["truncate(file, null, cb)", () => fs.truncate(file, null, cb)],
  ["truncate(file, 1.5)", () => fs.truncate(file, 1.5)],
  ["truncate(file, -1.5)", () => fs.truncate(file, -1.5)],
  ["truncate(file, 0)", () => fs.truncate(file, 0)],
  ["truncate(file, {}, cb)", () => fs.truncate(file, {}, cb)],
  ["truncate(1.5, cb)", () => fs.truncate(1.5, cb)],
  ["truncate(null, 0, cb)", () => fs.truncate(null, 0, cb)],
  ["truncate('/foo/bar', [])", () => fs.truncate("/foo/bar", [])],
  ["ftruncate(fd, '')", () => fs.ftruncate(fd, "")],
  ["ftruncate(fd, 1.5)", () => fs.ftruncate(fd, 1.5)],
  ["ftruncate(fd, false, cb)", () => fs.ftruncate(fd, false, cb)],
  ["ftruncate('', cb)", () => fs.ftruncate("", cb)],
  ["ftruncate('')", () => fs.ftruncate("")],
  ["ftruncate(fd)", () => fs.ftruncate(fd)],
  ["ftruncate(-1, 0, cb)", () => fs.ftruncate(-1, 0, cb)],
  ["ftruncateSync('')", () => fs.ftruncateSync("")],
  ["ftruncateSync(fd, null)", () => fs.ftruncateSync(fd, null)],
  ["ftruncateSync('', 'x')", () => fs.ftruncateSync("", "x")],
  ["truncateSync(file, null)", () => fs.truncateSync(file, null)],
  ["truncateSync(file, '')", () => fs.truncateSync(file, "")],
  ["truncateSync(file, 1.5)", () => fs.truncateSync(file, 1.5)],
  ["truncateSync('/no/such', 'x')", () => fs.truncateSync("/no/such/file", "x")],
  ["truncateSync(file, -1)", () => fs.truncateSync(file, -1)],
  ["truncateSync(file, 2 ** 53)", () => fs.truncateSync(file, 2 ** 53)],
  ["truncateSync(file, 3)", () => fs.truncateSync(file, 3)],
];
for (const [name, call] of rows) {
  try { call(); console.log(name, "=> ok", fs.statSync(file).size); }
  catch (e) { console.log(name, "=>", e.code, e.message.replace(file, "FILE")); }
}
// One after the other: two calls in flight may finish in either order.
fs.truncate("/no/such/file", 0, (e) => {
  console.log("truncate missing cb:", e.code, e.syscall, e.message);
  fs.truncate(file, undefined, (e) => console.log("truncate undefined cb:", e, fs.statSync(file).size));
});
