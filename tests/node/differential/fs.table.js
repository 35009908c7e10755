// node:fs: every call in its callback, sync and promise forms on a scratch folder (made here and
// entered, so paths and error texts are relative and the same in every run), the arguments each
// checks and in which order, the options, the error objects' syscall/path/dest/errno, Stats and
// Dirent shapes, FileHandle's methods, Dir, the streams and watchers.
const fs = require("fs");
const fsp = require("fs/promises");
const os = require("os");
const path = require("path");
const rows = {};
// The scratch folder is made when the first row runs, so that loading the table (to compare its
// outputs) leaves the working directory alone.
let scratch, scratchReal;
const enter = () => {
  if (scratch) return;
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-fs-table-"));
  scratchReal = fs.realpathSync(scratch);
  process.chdir(scratch);
  process.on("exit", () => { process.chdir(os.tmpdir()); fs.rmSync(scratch, { recursive: true, force: true }); });
};
let serial = 0;
// A fresh file for a row, with known content.
const file = (content = "hello world\n") => { const name = `f${++serial}.txt`; fs.writeFileSync(name, content); return name; };
const fresh = () => `n${++serial}`;
const relative = (text) => (typeof text === "string" ? text.split(scratchReal).join("<scratch>") : text);
const errorShape = (error) => {
  const shape = [error.name, error.code, relative(error.message)];
  for (const key of ["errno", "syscall", "path", "dest"]) if (error[key] !== undefined) shape.push(`${key}=${relative(error[key])}`);
  return shape;
};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return errorShape(error); } };
const viaCallback = (fn, ...args) => new Promise((resolve) => {
  try {
    fn(...args, (error, ...results) => resolve(error ? errorShape(error) : ["ok", ...results]));
  } catch (error) { resolve(["threw", ...errorShape(error)]); }
});
const settle = (promise) => promise.then((value) => ["ok", value], (error) => errorShape(error));
const statShape = (stats) => Object.keys(stats).map((key) => [key, typeof stats[key]]);
const statMethods = (stats) => ["isFile", "isDirectory", "isSymbolicLink", "isFIFO", "isSocket", "isBlockDevice", "isCharacterDevice"].map((m) => stats[m]());

// Which argument each callback call checks first: every argument of the wrong type.
const callbackForms = {
  access: 3, appendFile: 4, chmod: 3, chown: 4, close: 2, copyFile: 4, cp: 4, exists: 2, fchmod: 3,
  fchown: 4, fdatasync: 2, fstat: 3, fsync: 2, ftruncate: 3, futimes: 4, lchown: 4, link: 3, lstat: 3,
  lutimes: 4, mkdir: 3, mkdtemp: 3, open: 4, opendir: 3, read: 6, readdir: 3, readFile: 3, readlink: 3,
  readv: 4, realpath: 3, rename: 3, rm: 3, rmdir: 3, stat: 3, statfs: 3, symlink: 4, truncate: 3,
  unlink: 2, utimes: 4, write: 6, writeFile: 4, writev: 4,
};
for (const [name, arity] of Object.entries(callbackForms)) {
  rows[`${name} every argument wrong`] = () => attempt(() => fs[name](...Array(arity).fill(false)));
  // node's rm without a callback throws later, from its own internals.
  if (name !== "rm") rows[`${name} no callback`] = () => attempt(() => fs[name](file()));
  rows[`${name}Sync no arguments`] = () => attempt(() => fs[name + "Sync"]());
  if (fsp[name]) rows[`promises.${name} no arguments`] = () => settle(fsp[name]());
}
const badPaths = [123, null, undefined, {}, true, "a\0b", Buffer.from("a\0b"), new URL("http://x/y"), new URL("file:///a%2fb")];
rows["openSync bad paths"] = () => badPaths.map((p) => attempt(() => fs.openSync(p)));
rows["statSync bad paths"] = () => badPaths.map((p) => attempt(() => fs.statSync(p)));
// Options that are not an object (a number, a string, a function) are left alone.
rows["statSync{bigint} options not an object"] = () => { const name = file(); return [5, "x", true, () => {}, { bigint: true }].map((options) => attempt(() => typeof fs.statSync(name, options).size)); };
rows["lstatSync{bigint} options not an object"] = () => { const name = file(); return [5, "x", () => {}].map((options) => attempt(() => typeof fs.lstatSync(name, options).size)); };
rows["promises.readFile bad paths"] = () => Promise.all(badPaths.map((p) => settle(fsp.readFile(p))));
const badFds = [-1, 2 ** 31, 1.5, "1", null, NaN, {}];
rows["fstatSync bad fds"] = () => badFds.map((fd) => attempt(() => fs.fstatSync(fd)));
rows["closeSync bad fds"] = () => badFds.map((fd) => attempt(() => fs.closeSync(fd)));
rows["closeSync not open"] = () => attempt(() => fs.closeSync(9999));
rows["close not open"] = () => viaCallback(fs.close, 9999);

// open's flags and modes.
const flags = ["r", "rs", "sr", "r+", "rs+", "sr+", "w", "wx", "xw", "w+", "wx+", "xw+", "a", "ax", "xa", "as", "sa", "a+", "ax+", "xa+", "as+", "sa+",
  "bogus", "", 0, fs.constants.O_RDONLY, 1.5, -1, null, undefined, {}, true];
rows["openSync{flags}"] = () => flags.map((flag) => attempt(() => { const name = file(); const fd = fs.openSync(name, flag); fs.closeSync(fd); return typeof fd; }));
rows["openSync wx existing"] = () => attempt(() => fs.openSync(file(), "wx"));
rows["openSync missing"] = () => attempt(() => fs.openSync("missing.txt"));
rows["open missing"] = () => viaCallback(fs.open, "missing.txt", "r");
rows["promises.open missing"] = () => settle(fsp.open("missing.txt"));
const modes = [0o600, "600", "0o600", "rw", 1.5, -1, 0o1000000000000, null, undefined, {}];
rows["openSync{mode}"] = () => modes.map((mode) => attempt(() => { const fd = fs.openSync(fresh(), "w", mode); fs.closeSync(fd); return "opened"; }));
rows["chmodSync{mode}"] = () => modes.map((mode) => attempt(() => fs.chmodSync(file(), mode)));
rows["chmodSync result"] = () => { const name = file(); fs.chmodSync(name, "644"); return (fs.statSync(name).mode & 0o777).toString(8); };
rows["mkdirSync{mode}"] = () => modes.map((mode) => attempt(() => fs.mkdirSync(fresh(), { mode })));
rows["mkdirSync{recursive}"] = () => {
  const top = fresh();
  return [attempt(() => fs.mkdirSync(`${top}/a/b`, { recursive: true })), attempt(() => fs.mkdirSync(`${top}/a/b`, { recursive: true })),
    attempt(() => fs.mkdirSync(top)), attempt(() => fs.mkdirSync(`${fresh()}/x`)), attempt(() => fs.mkdirSync(fresh(), { recursive: "yes" })),
    attempt(() => fs.mkdirSync(`${file()}/x`, { recursive: true }))];
};
rows["mkdir{recursive}"] = async () => { const top = fresh(); return [await viaCallback(fs.mkdir, `${top}/a`, { recursive: true }), await viaCallback(fs.mkdir, top, { recursive: true })]; };
rows["promises.mkdir{recursive}"] = async () => { const top = fresh(); return [await settle(fsp.mkdir(`${top}/a`, { recursive: true })), await settle(fsp.mkdir(top))]; };

// Reading and writing whole files.
rows["readFileSync{encoding}"] = () => ["utf8", "hex", "base64", "latin1", "buffer", null, "bogus", 5].map((encoding) => attempt(() => fs.readFileSync(file("héllo"), { encoding })));
rows["readFileSync string options"] = () => [attempt(() => fs.readFileSync(file(), "utf8")), attempt(() => fs.readFileSync(file(), "nope"))];
rows["readFileSync{flag}"] = () => [attempt(() => fs.readFileSync(fresh(), { flag: "a+" }).length), attempt(() => fs.readFileSync(file(), { flag: "w" }).length), attempt(() => fs.readFileSync(file(), { flag: "bogus" }))];
rows["readFileSync directory"] = () => attempt(() => fs.readFileSync("."));
rows["readFile directory"] = () => viaCallback(fs.readFile, ".");
rows["promises.readFile directory"] = () => settle(fsp.readFile("."));
rows["readFileSync fd"] = () => { const fd = fs.openSync(file("abcdef")); fs.readSync(fd, Buffer.alloc(2)); const rest = fs.readFileSync(fd, "utf8"); fs.closeSync(fd); return rest; };
rows["readFile{signal}"] = async () => [await viaCallback(fs.readFile, file(), { signal: AbortSignal.abort("why") }), await settle(fsp.readFile(file(), { signal: AbortSignal.abort() })), attempt(() => fs.readFile(file(), { signal: {} }, () => {}))];
rows["readFile{encoding}"] = () => viaCallback(fs.readFile, file("abc"), { encoding: "hex" });
rows["promises.readFile{encoding}"] = () => settle(fsp.readFile(file("abc"), "base64"));
const writeData = ["text", Buffer.from("buf"), new Uint16Array([0x6968]), new DataView(new ArrayBuffer(2)), 123, null, undefined, {}, { toString() { return "obj"; } }, ["a"]];
rows["writeFileSync data kinds"] = () => writeData.map((data) => attempt(() => { const name = fresh(); fs.writeFileSync(name, data); return fs.readFileSync(name, "hex"); }));
rows["writeFile data kinds"] = () => Promise.all(writeData.map((data) => { const name = fresh(); return viaCallback(fs.writeFile, name, data).then((r) => [r, r[0] === "ok" ? fs.readFileSync(name, "hex") : null]); }));
rows["promises.writeFile data kinds"] = () => Promise.all([...writeData, (function* () { yield "a"; yield Buffer.from("b"); })()].map((data) => { const name = fresh(); return settle(fsp.writeFile(name, data)).then((r) => [r, r[0] === "ok" ? fs.readFileSync(name, "hex") : null]); }));
rows["writeFileSync{flag}{mode}{encoding}"] = () => {
  const name = file("abc");
  fs.writeFileSync(name, "646566", { flag: "a", encoding: "hex" });
  fs.writeFileSync(name, "!", "utf8");
  const made = fresh();
  fs.writeFileSync(made, "x", { mode: 0o640 });
  return [fs.readFileSync(name, "utf8"), (fs.statSync(made).mode & 0o777).toString(8), attempt(() => fs.writeFileSync(fresh(), "x", { flag: "r" })), attempt(() => fs.writeFileSync(file(), "x", { flag: "wx" }))];
};
rows["writeFileSync{flush}"] = () => [true, false, 1].map((flush) => attempt(() => fs.writeFileSync(fresh(), "x", { flush })));
rows["writeFile{signal}"] = () => viaCallback(fs.writeFile, fresh(), "x", { signal: AbortSignal.abort() });
rows["appendFileSync"] = () => { const name = file("a"); fs.appendFileSync(name, "b"); fs.appendFileSync(name, Buffer.from("c")); fs.appendFileSync(name, "64", "hex"); return [fs.readFileSync(name, "utf8"), attempt(() => fs.appendFileSync(name, 5))]; };
rows["appendFile"] = async () => { const name = file("a"); const r = await viaCallback(fs.appendFile, name, "b"); return [r, fs.readFileSync(name, "utf8")]; };
rows["promises.appendFile"] = async () => { const name = file("a"); const r = await settle(fsp.appendFile(name, "b", { flag: "a" })); return [r, fs.readFileSync(name, "utf8")]; };

// Reading and writing through descriptors.
rows["readSync forms"] = () => {
  const fd = fs.openSync(file("0123456789"));
  const b = Buffer.alloc(4);
  const out = [fs.readSync(fd, b, 0, 2, 3), b.toString("latin1"), fs.readSync(fd, b, { offset: 1, length: 2, position: 0 }), b.toString("latin1"),
    fs.readSync(fd, b), b.toString("latin1"), fs.readSync(fd, b, 0, 4, 100), fs.readSync(fd, b, 0, 0, 0), fs.readSync(fd, b, 0, 2, 5n), b.toString("latin1")];
  fs.closeSync(fd);
  return out;
};
rows["readSync bad arguments"] = () => {
  const fd = fs.openSync(file("0123456789"));
  const b = Buffer.alloc(4);
  const out = [[b, 5, 1], [b, 0, 5], [b, -1, 1], [b, 0, -1], [b, 0, 1, -2], [b, 0, 1, 1.5], [b, 0, 1, "1"], [b, "0", 1], ["string", 0, 1], [b, { offset: 10 }], [b, null], [new ArrayBuffer(4), 0, 1]]
    .map((args) => attempt(() => fs.readSync(fd, ...args)));
  fs.closeSync(fd);
  return out;
};
rows["read forms"] = async () => {
  const fd = fs.openSync(file("0123456789"));
  const b = Buffer.alloc(4);
  const out = [await viaCallback(fs.read, fd, b, 0, 2, 0).then((r) => [r[0], r[1], r[2] === b]), await viaCallback(fs.read, fd, { buffer: b, position: 6 }).then((r) => [r[1], b.toString()]),
    await viaCallback(fs.read, fd, b, { position: 2, length: 1 }).then((r) => [r[1], b.toString()]), await viaCallback((cb) => fs.read(fd, cb)).then((r) => [r[0], r[1], r[2].length]),
    await viaCallback(fs.read, fd, b, 5, 1, 0), await viaCallback(fs.read, 9999, b, 0, 1, 0)];
  fs.closeSync(fd);
  return out;
};
rows["writeSync forms"] = () => {
  const name = file("");
  const fd = fs.openSync(name, "r+");
  const out = [fs.writeSync(fd, "abc"), fs.writeSync(fd, "6465", null, "hex"), fs.writeSync(fd, Buffer.from("xyz"), 1, 1), fs.writeSync(fd, Buffer.from("Q"), 0, 1, 0),
    fs.writeSync(fd, new Uint8Array([0x21]), { position: 1 }), attempt(() => fs.writeSync(fd, 5)), attempt(() => fs.writeSync(fd, {})), attempt(() => fs.writeSync(fd, Buffer.from("a"), 2, 1)),
    attempt(() => fs.writeSync(fd, Buffer.from("a"), 0, 2)), attempt(() => fs.writeSync(fd, "a", -2))];
  fs.closeSync(fd);
  return [out, fs.readFileSync(name, "latin1")];
};
rows["write forms"] = async () => {
  const name = file("");
  const fd = fs.openSync(name, "w");
  const out = [await viaCallback(fs.write, fd, "abc").then((r) => [r[0], r[1], r[2]]), await viaCallback(fs.write, fd, Buffer.from("de")).then((r) => [r[0], r[1], r[2].toString()]),
    await viaCallback(fs.write, fd, "zz", 0, "utf8"), await viaCallback(fs.write, fd, 5), await viaCallback(fs.write, 9999, "x")];
  fs.closeSync(fd);
  return [out, fs.readFileSync(name, "latin1")];
};
rows["write read-only descriptor"] = async () => { const fd = fs.openSync(file()); const r = [attempt(() => fs.writeSync(fd, "x")), await viaCallback(fs.write, fd, "x")]; fs.closeSync(fd); return r; };
rows["readvSync writevSync"] = () => {
  const name = file("");
  const fd = fs.openSync(name, "w+");
  const wrote = fs.writevSync(fd, [Buffer.from("ab"), Buffer.from("cd")]);
  const a = Buffer.alloc(1), b = Buffer.alloc(5);
  const read = fs.readvSync(fd, [a, b], 0);
  const out = [wrote, read, a.toString(), b.toString("latin1"), attempt(() => fs.writevSync(fd, "x")), attempt(() => fs.readvSync(fd, [1]))];
  fs.closeSync(fd);
  return out;
};
rows["readv writev"] = async () => {
  const fd = fs.openSync(file(""), "w+");
  const w = await viaCallback(fs.writev, fd, [Buffer.from("ab")], 0).then((r) => [r[0], r[1], r[2].length]);
  const r = await viaCallback(fs.readv, fd, [Buffer.alloc(3)], 0).then((r) => [r[0], r[1], r[2][0].toString("hex")]);
  fs.closeSync(fd);
  return [w, r];
};
rows["fsyncSync fdatasyncSync"] = () => { const fd = fs.openSync(file(), "r+"); const out = [fs.fsyncSync(fd), fs.fdatasyncSync(fd)]; fs.closeSync(fd); return [out, attempt(() => fs.fsyncSync(9999))]; };
rows["ftruncateSync truncateSync"] = () => {
  const name = file("0123456789");
  const fd = fs.openSync(name, "r+");
  fs.ftruncateSync(fd, 4);
  const a = fs.readFileSync(name, "utf8");
  fs.ftruncateSync(fd);
  fs.closeSync(fd);
  fs.writeFileSync(name, "abc");
  fs.truncateSync(name, 1);
  return [a, fs.readFileSync(name, "utf8"), attempt(() => fs.truncateSync(name, -5)), fs.statSync(name).size, attempt(() => fs.truncateSync("missing")), attempt(() => fs.truncateSync(name, "1")), attempt(() => fs.ftruncateSync(9999))];
};
rows["truncate"] = async () => { const name = file("abcdef"); return [await viaCallback(fs.truncate, name, 2), fs.readFileSync(name, "utf8"), await viaCallback(fs.truncate, "missing")]; };
rows["promises.truncate"] = async () => { const name = file("abcdef"); return [await settle(fsp.truncate(name, 3)), fs.readFileSync(name, "utf8"), await settle(fsp.truncate(name, 1.5))]; };

// Stats.
rows["statSync shape"] = () => { const s = fs.statSync(file()); return [s.constructor.name, statShape(s), statMethods(s), s.size, s.mtime instanceof Date, s.mtimeMs === s.mtime.getTime()]; };
rows["statSync{bigint}"] = () => { const s = fs.statSync(file(), { bigint: true }); return [s.constructor.name, statShape(s), statMethods(s), s.size, typeof s.mtimeNs]; };
rows["statSync{throwIfNoEntry}"] = () => [attempt(() => fs.statSync("missing", { throwIfNoEntry: false })), attempt(() => fs.lstatSync("missing", { throwIfNoEntry: false })), attempt(() => fs.statSync("missing", { throwIfNoEntry: "no" })), attempt(() => fs.statSync("missing"))];
rows["statSync directory"] = () => statMethods(fs.statSync("."));
rows["lstatSync symlink"] = () => { const target = file(); const link = fresh(); fs.symlinkSync(target, link); return [statMethods(fs.lstatSync(link)), statMethods(fs.statSync(link))]; };
rows["fstatSync"] = () => { const fd = fs.openSync(file("abc")); const s = fs.fstatSync(fd, { bigint: true }); fs.closeSync(fd); return [s.size, s.isFile()]; };
rows["stat"] = () => viaCallback(fs.stat, file("abcd")).then((r) => [r[0], r[1].size, r[1].constructor.name]);
rows["stat{bigint}"] = () => viaCallback(fs.stat, file("abcd"), { bigint: true }).then((r) => [r[0], r[1].size]);
rows["stat missing"] = () => viaCallback(fs.stat, "missing");
rows["lstat missing"] = () => viaCallback(fs.lstat, "missing");
rows["fstat"] = async () => { const fd = fs.openSync(file("ab")); const r = await viaCallback(fs.fstat, fd).then((r) => [r[0], r[1].size]); fs.closeSync(fd); return r; };
rows["promises.stat"] = async () => [await settle(fsp.stat(file("ab"))).then((r) => [r[0], r[1].size]), await settle(fsp.stat(file(), { bigint: true })).then((r) => typeof r[1].size), await settle(fsp.lstat("missing"))];
rows["Stats constructor"] = () => typeof fs.Stats;
rows["statfsSync"] = () => { const s = fs.statfsSync("."); return [s.constructor.name, statShape(s), typeof fs.statfsSync(".", { bigint: true }).bsize, attempt(() => fs.statfsSync("missing"))]; };
rows["statfs"] = () => viaCallback(fs.statfs, ".").then((r) => [r[0], statShape(r[1])]);
rows["promises.statfs"] = () => settle(fsp.statfs(".")).then((r) => [r[0], statShape(r[1])]);

// Folders.
const tree = () => { const top = fresh(); fs.mkdirSync(`${top}/sub/deep`, { recursive: true }); fs.writeFileSync(`${top}/b.txt`, "b"); fs.writeFileSync(`${top}/sub/a.txt`, "a"); fs.symlinkSync("b.txt", `${top}/link`); return top; };
const direntShape = (d) => [d.constructor.name, Object.keys(d).sort(), d.name, d.isFile(), d.isDirectory(), d.isSymbolicLink(), d.isFIFO(), d.isSocket(), d.isBlockDevice(), d.isCharacterDevice()];
rows["readdirSync"] = () => { const top = tree(); return [fs.readdirSync(top).sort(), fs.readdirSync(top, "buffer").map(String).sort(), fs.readdirSync(top, { encoding: "hex" }).sort()]; };
rows["readdirSync{withFileTypes}"] = () => fs.readdirSync(tree(), { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1)).map(direntShape);
rows["readdirSync{recursive}"] = () => { const top = tree(); return [fs.readdirSync(top, { recursive: true }).sort(), fs.readdirSync(top, { recursive: true, withFileTypes: true }).map((d) => [d.name, d.path === d.parentPath || d.parentPath === undefined, d.isDirectory()]).sort()]; };
rows["readdirSync errors"] = () => [attempt(() => fs.readdirSync("missing")), attempt(() => fs.readdirSync(file())), attempt(() => fs.readdirSync(".", { encoding: "bogus" })), attempt(() => fs.readdirSync(".", 5))];
rows["readdir"] = async () => { const top = tree(); return [await viaCallback(fs.readdir, top).then((r) => [r[0], r[1].sort()]), await viaCallback(fs.readdir, top, { withFileTypes: true }).then((r) => r[1].map((d) => d.name).sort()), await viaCallback(fs.readdir, "missing")]; };
rows["promises.readdir"] = async () => { const top = tree(); return [await settle(fsp.readdir(top, { recursive: true })).then((r) => r[1].sort()), await settle(fsp.readdir("missing"))]; };
rows["Dirent"] = () => typeof fs.Dirent;
rows["opendirSync"] = () => {
  const dir = fs.opendirSync(tree());
  const names = [];
  let entry;
  while ((entry = dir.readSync()) !== null) names.push([entry.name, entry.isDirectory()]);
  const p = dir.path.startsWith("n");
  dir.closeSync();
  return [dir.constructor.name, names.sort(), p, attempt(() => dir.closeSync()), attempt(() => dir.readSync())];
};
rows["opendirSync errors"] = () => [attempt(() => fs.opendirSync("missing")), attempt(() => fs.opendirSync(file())), attempt(() => fs.opendirSync(".", { bufferSize: 0 })), attempt(() => fs.opendirSync(".", { bufferSize: "1" }))];
rows["opendir"] = async () => {
  const r = await viaCallback(fs.opendir, tree(), { bufferSize: 1 });
  const dir = r[1];
  const names = [];
  for await (const entry of dir) names.push(entry.name);
  return [r[0], names.sort(), await settle(dir.close())];
};
rows["promises.opendir"] = async () => { const dir = await fsp.opendir(tree()); const first = await dir.read(); const r = await viaCallback(dir.read.bind(dir)); await dir.close(); return [typeof first.name, r[0], await settle(dir.close())]; };
rows["Dir#close callback"] = async () => { const dir = fs.opendirSync("."); return [await viaCallback(dir.close.bind(dir)), await viaCallback(dir.close.bind(dir))]; };
rows["rmdirSync"] = () => { const top = tree(); return [attempt(() => fs.rmdirSync(top)), attempt(() => fs.rmdirSync("missing")), attempt(() => fs.rmdirSync(`${top}/b.txt`)), attempt(() => fs.rmdirSync(`${top}/sub/deep`))]; };
rows["rmdir"] = async () => [await viaCallback(fs.rmdir, "missing"), await viaCallback(fs.rmdir, tree())];
rows["rmSync"] = () => {
  const top = tree();
  return [attempt(() => fs.rmSync(top)), attempt(() => fs.rmSync("missing")), attempt(() => fs.rmSync("missing", { force: true })), attempt(() => fs.rmSync(`${top}/b.txt`)),
    attempt(() => fs.rmSync(top, { recursive: true })), fs.existsSync(top), attempt(() => fs.rmSync(".", { recursive: "x" })), attempt(() => fs.rmSync(".", { maxRetries: -1 })),
    attempt(() => fs.rmSync(".", { retryDelay: "1" })), attempt(() => fs.rmSync(".", { force: 1 }))];
};
rows["rm"] = async () => [await viaCallback(fs.rm, "missing"), await viaCallback(fs.rm, "missing", { force: true }), await viaCallback(fs.rm, tree()), await viaCallback(fs.rm, tree(), { recursive: true })];
rows["promises.rm"] = async () => [await settle(fsp.rm("missing")), await settle(fsp.rm(tree(), { recursive: true })), await settle(fsp.rmdir("missing"))];
rows["mkdtempSync"] = () => { const made = fs.mkdtempSync("tmp-"); return [made.length, made.startsWith("tmp-"), fs.statSync(made).isDirectory(), attempt(() => fs.mkdtempSync("missing/x-")), attempt(() => fs.mkdtempSync(5)), typeof fs.mkdtempSync("b-", "buffer")]; };
rows["mkdtemp"] = () => viaCallback(fs.mkdtemp, "cb-").then((r) => [r[0], r[1].length]);
rows["promises.mkdtemp"] = () => settle(fsp.mkdtemp("p-", { encoding: "buffer" })).then((r) => [r[0], Buffer.isBuffer(r[1])]);

// Names and links.
rows["renameSync"] = () => { const a = file("x"); const b = fresh(); fs.renameSync(a, b); return [fs.existsSync(a), fs.readFileSync(b, "utf8"), attempt(() => fs.renameSync("missing", "other")), attempt(() => fs.renameSync(b, "missing/dir"))]; };
rows["rename"] = async () => [await viaCallback(fs.rename, file(), fresh()), await viaCallback(fs.rename, "missing", "x")];
rows["promises.rename"] = () => settle(fsp.rename("missing", "y"));
rows["linkSync"] = () => { const a = file("x"); const b = fresh(); fs.linkSync(a, b); return [fs.statSync(a).nlink, attempt(() => fs.linkSync(a, b)), attempt(() => fs.linkSync("missing", fresh()))]; };
rows["link"] = async () => [await viaCallback(fs.link, "missing", "y"), await viaCallback(fs.link, file(), fresh())];
rows["symlinkSync readlinkSync"] = () => {
  const target = file();
  const link = fresh();
  fs.symlinkSync(target, link, "file");
  return [fs.readlinkSync(link), fs.readlinkSync(link, "buffer").toString(), fs.readlinkSync(link, { encoding: "hex" }), attempt(() => fs.readlinkSync(target)),
    attempt(() => fs.symlinkSync(target, link)), attempt(() => fs.symlinkSync(target, fresh(), "bogus")), attempt(() => fs.readlinkSync("missing"))];
};
rows["symlink readlink"] = async () => { const link = fresh(); return [await viaCallback(fs.symlink, "nowhere", link), await viaCallback(fs.readlink, link), await viaCallback(fs.readlink, "missing")]; };
rows["promises.symlink readlink"] = async () => { const link = fresh(); return [await settle(fsp.symlink("nowhere", link)), await settle(fsp.readlink(link)), await settle(fsp.readlink(file()))]; };
rows["realpathSync"] = () => { const top = tree(); return [fs.realpathSync(`${top}/link`) === path.join(fs.realpathSync(top), "b.txt"), attempt(() => fs.realpathSync("missing")), fs.realpathSync.native(".") === fs.realpathSync("."), Buffer.isBuffer(fs.realpathSync(".", "buffer"))]; };
rows["realpath"] = async () => [await viaCallback(fs.realpath, "missing"), await viaCallback(fs.realpath.native, "missing"), await viaCallback(fs.realpath, ".").then((r) => r[1] === fs.realpathSync("."))];
rows["promises.realpath"] = () => settle(fsp.realpath("missing"));
rows["unlinkSync"] = () => { const a = file(); fs.unlinkSync(a); return [fs.existsSync(a), attempt(() => fs.unlinkSync(a)), attempt(() => fs.unlinkSync("."))]; };
rows["unlink"] = () => viaCallback(fs.unlink, "missing");
rows["promises.unlink"] = () => settle(fsp.unlink("missing"));
rows["existsSync"] = () => [fs.existsSync(file()), fs.existsSync("missing"), fs.existsSync(), fs.existsSync(null), fs.existsSync(123), fs.existsSync("a\0b"), fs.existsSync(new URL("file:///"))];
rows["exists"] = () => new Promise((resolve) => fs.exists("missing", (...args) => resolve(args)));
rows["accessSync"] = () => [attempt(() => fs.accessSync(file())), attempt(() => fs.accessSync("missing")), attempt(() => fs.accessSync(file(), fs.constants.X_OK)), attempt(() => fs.accessSync(file(), 8)), attempt(() => fs.accessSync(file(), "r"))];
rows["access"] = async () => [await viaCallback(fs.access, "missing"), await viaCallback(fs.access, file(), fs.constants.R_OK)];
rows["promises.access"] = async () => [await settle(fsp.access("missing")), await settle(fsp.access(file(), 99))];
rows["copyFileSync"] = () => {
  const a = file("data");
  const b = fresh();
  return [attempt(() => fs.copyFileSync(a, b)), fs.readFileSync(b, "utf8"), attempt(() => fs.copyFileSync(a, b, fs.constants.COPYFILE_EXCL)), attempt(() => fs.copyFileSync("missing", fresh())),
    attempt(() => fs.copyFileSync(a, fresh(), 8)), attempt(() => fs.copyFileSync(a, fresh(), "1")), attempt(() => fs.copyFileSync(a, fresh(), fs.constants.COPYFILE_FICLONE))];
};
rows["copyFile"] = async () => [await viaCallback(fs.copyFile, "missing", "x"), await viaCallback(fs.copyFile, file(), fresh())];
rows["promises.copyFile"] = async () => { const a = file(); return [await settle(fsp.copyFile(a, a + ".c")), await settle(fsp.copyFile(a, a + ".c", fs.constants.COPYFILE_EXCL))]; };
rows["cpSync"] = () => {
  const top = tree();
  const to = fresh();
  const clash = fresh();
  fs.mkdirSync(clash);
  fs.writeFileSync(`${clash}/b.txt`, "old");
  return [attempt(() => fs.cpSync(top, to)), attempt(() => fs.cpSync(top, to, { recursive: true })), fs.readdirSync(to).sort(), attempt(() => fs.cpSync(top, clash, { recursive: true, errorOnExist: true, force: false })),
    attempt(() => fs.cpSync(top, `${top}/sub/inside`, { recursive: true })), attempt(() => fs.cpSync("missing", fresh())), attempt(() => fs.cpSync(top, fresh(), { recursive: "yes" })),
    attempt(() => fs.cpSync(top, fresh(), { filter: 5 })), attempt(() => fs.cpSync(`${top}/b.txt`, fresh())), attempt(() => fs.cpSync(top, fresh(), { recursive: true, filter: (src) => !src.endsWith("a.txt") }))];
};
rows["cpSync{dereference}{verbatimSymlinks}"] = () => { const top = tree(); const a = fresh(), b = fresh(); fs.cpSync(top, a, { recursive: true, dereference: true }); fs.cpSync(top, b, { recursive: true, verbatimSymlinks: true }); return [fs.lstatSync(`${a}/link`).isSymbolicLink(), fs.readlinkSync(`${b}/link`)]; };
rows["cp"] = async () => { const top = tree(); return [await viaCallback(fs.cp, top, fresh()), await viaCallback(fs.cp, top, fresh(), { recursive: true }), await viaCallback(fs.cp, "missing", fresh())]; };
rows["promises.cp"] = async () => [await settle(fsp.cp(tree(), fresh(), { recursive: true })), await settle(fsp.cp("missing", fresh()))];
rows["chownSync"] = () => { const a = file(); const s = fs.statSync(a); return [attempt(() => fs.chownSync(a, s.uid, s.gid)), attempt(() => fs.chownSync(a, -2, 0)), attempt(() => fs.chownSync(a, "0", 0)), attempt(() => fs.lchownSync(a, s.uid, s.gid)), attempt(() => fs.chownSync("missing", 0, 0))]; };
rows["utimesSync"] = () => {
  const a = file();
  fs.utimesSync(a, 1000, new Date(2000000));
  const s = fs.statSync(a);
  return [s.atimeMs, s.mtimeMs, attempt(() => fs.utimesSync(a, "1000", "2000")), attempt(() => fs.utimesSync(a, {}, 1)), attempt(() => fs.utimesSync(a, NaN, 1)), attempt(() => fs.utimesSync("missing", 1, 1)),
    attempt(() => fs.lutimesSync(a, 5, 6)), fs.statSync(a).mtimeMs];
};
rows["futimesSync"] = () => { const a = file(); const fd = fs.openSync(a, "r+"); fs.futimesSync(fd, 1, 2); fs.closeSync(fd); return [fs.statSync(a).mtimeMs, attempt(() => fs.futimesSync(9999, 1, 1))]; };
rows["utimes"] = async () => [await viaCallback(fs.utimes, "missing", 1, 1), await viaCallback(fs.lutimes, file(), 1, 2)];
rows["promises.utimes"] = async () => [await settle(fsp.utimes("missing", 1, 1)), await settle(fsp.lutimes("missing", 1, 1)), await settle(fsp.chmod("missing", 0o600)), await settle(fsp.lchown("missing", 0, 0)), await settle(fsp.chown("missing", 0, 0))];
rows["fchmodSync fchownSync"] = () => { const fd = fs.openSync(file()); const s = fs.fstatSync(fd); const out = [fs.fchmodSync(fd, 0o600), (fs.fstatSync(fd).mode & 0o777).toString(8), fs.fchownSync(fd, s.uid, s.gid), attempt(() => fs.fchmodSync(fd, "abc"))]; fs.closeSync(fd); return out; };
rows["lchmodSync"] = () => typeof fs.lchmodSync;

// URLs and Buffers as paths.
rows["paths as URL and Buffer"] = () => { const a = file("u"); return [fs.readFileSync(new URL(`file://${path.resolve(a)}`), "utf8"), fs.readFileSync(Buffer.from(a), "utf8"), attempt(() => fs.readFileSync(new URL("file://host/x")))]; };

// FileHandle.
rows["FileHandle methods"] = async () => {
  const name = file("line one\nline two\nthree");
  const handle = await fsp.open(name, "r+");
  const out = [handle.constructor.name, typeof handle.fd];
  const b = Buffer.alloc(4);
  out.push(await handle.read(b, 0, 4, 0).then((r) => [Object.keys(r), r.bytesRead, r.buffer === b, b.toString()]));
  out.push(await handle.read({ buffer: Buffer.alloc(3), position: 5 }).then((r) => [r.bytesRead, r.buffer.toString()]));
  out.push(await handle.read(Buffer.alloc(2), { position: 1 }).then((r) => r.buffer.toString()));
  out.push(await handle.read().then((r) => [r.bytesRead, r.buffer.length]));
  out.push(await handle.readFile("utf8"));
  out.push(await handle.stat().then((s) => s.size));
  out.push(await handle.write("X", 0).then((r) => [Object.keys(r), r.bytesWritten, r.buffer]));
  out.push(await handle.write(Buffer.from("YZ"), 0, 2, 1).then((r) => [r.bytesWritten, r.buffer.toString()]));
  out.push(await handle.writev([Buffer.from("a"), Buffer.from("b")], 3).then((r) => [Object.keys(r), r.bytesWritten]));
  out.push(await handle.readv([Buffer.alloc(2), Buffer.alloc(2)], 0).then((r) => [Object.keys(r), r.bytesRead, r.buffers.map(String)]));
  out.push(await handle.truncate(5), await handle.sync(), await handle.datasync(), await handle.chmod(0o644), await handle.utimes(1, 2));
  out.push(await handle.appendFile("!"), await handle.writeFile("new text"), fs.readFileSync(name, "utf8"));
  out.push(await settle(handle.write(5)));
  out.push(await handle.close(), handle.fd, await settle(handle.close()), await settle(handle.read(Buffer.alloc(1))), await settle(handle.stat()));
  return out;
};
rows["FileHandle#readLines"] = async () => { const handle = await fsp.open(file("a\nb\r\nc")); const lines = []; for await (const line of handle.readLines()) lines.push(line); return [lines, handle.fd]; };
rows["FileHandle#readableWebStream"] = async () => {
  const handle = await fsp.open(file("stream me"));
  const stream = handle.readableWebStream();
  const chunks = [];
  for await (const chunk of stream) chunks.push(Buffer.from(chunk).toString());
  const out = [stream.constructor.name, chunks.join("")];
  await handle.close();
  return out;
};
rows["FileHandle#createReadStream"] = async () => {
  const handle = await fsp.open(file("0123456789"));
  const chunks = [];
  for await (const chunk of handle.createReadStream({ start: 2, end: 5, encoding: "utf8" })) chunks.push(chunk);
  return [chunks, handle.fd];
};
rows["FileHandle#createWriteStream"] = async () => {
  const name = file("");
  const handle = await fsp.open(name, "w");
  const stream = handle.createWriteStream();
  await new Promise((resolve) => stream.end("written", resolve));
  await new Promise((resolve) => setImmediate(resolve));
  return [fs.readFileSync(name, "utf8"), handle.fd];
};
rows["FileHandle close event"] = async (record) => { const handle = await fsp.open(file()); handle.on("close", () => record("close")); await handle.close(); };
rows["promises.open{flags}{mode}"] = async () => [await settle(fsp.open(fresh(), "wx", 0o600)).then((r) => r[0]), await settle(fsp.open(file(), "wx")), await settle(fsp.open(file(), "bogus")), await settle(fsp.open(file(), "r", "x"))];
rows["promises.constants"] = () => fsp.constants === fs.constants;

// Streams.
const collect = (stream) => new Promise((resolve) => {
  const chunks = [];
  stream.on("data", (chunk) => chunks.push(typeof chunk === "string" ? chunk : chunk.toString("latin1")));
  stream.on("error", (error) => resolve(["error", ...errorShape(error)]));
  stream.on("end", () => resolve(["end", chunks]));
});
rows["createReadStream{start}{end}{highWaterMark}"] = () => collect(fs.createReadStream(file("0123456789"), { start: 1, end: 7, highWaterMark: 3 }));
rows["createReadStream{encoding}"] = () => collect(fs.createReadStream(file("héllo"), { encoding: "hex" }));
rows["createReadStream string options"] = () => collect(fs.createReadStream(file("abc"), "base64"));
rows["createReadStream missing"] = () => collect(fs.createReadStream("missing"));
rows["createReadStream events"] = (record) => new Promise((resolve) => {
  const s = fs.createReadStream(file("abc"));
  for (const e of ["open", "ready", "data", "end", "close"]) s.on(e, (v) => record(e, typeof v));
  s.on("close", resolve);
});
rows["createReadStream properties"] = () => new Promise((resolve) => {
  const name = file("abc");
  const s = fs.createReadStream(name, { start: 1 });
  const before = [s.path, s.fd, s.flags, s.mode, s.start, s.end, s.bytesRead, s.pending, s.autoClose];
  s.resume();
  s.on("close", () => resolve([before, s.bytesRead, s.pending, s.destroyed, s.closed]));
});
rows["createReadStream bad options"] = () => [{ start: -1 }, { start: "1" }, { end: -1 }, { start: 5, end: 2 }, { highWaterMark: -1 }, { encoding: "bogus" }, { fd: "x" }, { fs: { open: 5 } }, { autoClose: 1 }]
  .map((options) => attempt(() => { const s = fs.createReadStream(file(), options); s.on("error", () => {}); s.destroy(); return "made"; }));
rows["createReadStream{fd}"] = () => collect(fs.createReadStream(null, { fd: fs.openSync(file("by fd")) }));
rows["createReadStream{fs}"] = (record) => {
  const custom = { open: (...a) => { record("open"); fs.open(...a); }, read: (...a) => { record("read"); fs.read(...a); }, close: (...a) => { record("close"); fs.close(...a); } };
  return collect(fs.createReadStream(file("custom"), { fs: custom }));
};
rows["createReadStream{signal}"] = () => collect(fs.createReadStream(file(), { signal: AbortSignal.abort() }));
rows["createWriteStream"] = (record) => new Promise((resolve) => {
  const name = fresh();
  const s = fs.createWriteStream(name);
  for (const e of ["open", "ready", "finish", "close"]) s.on(e, (v) => record(e, typeof v));
  s.write("ab");
  s.end("cd", () => record("end callback"));
  s.on("close", () => resolve([fs.readFileSync(name, "utf8"), s.bytesWritten, s.pending, s.path === name]));
});
rows["createWriteStream{flags}{start}"] = () => new Promise((resolve) => {
  const name = file("0123456789");
  const s = fs.createWriteStream(name, { flags: "r+", start: 2 });
  s.end("XY");
  s.on("close", () => resolve(fs.readFileSync(name, "utf8")));
});
rows["createWriteStream{flush}"] = () => new Promise((resolve) => { const s = fs.createWriteStream(fresh(), { flush: true }); s.end("x"); s.on("close", () => resolve(s.bytesWritten)); });
rows["createWriteStream errors"] = () => new Promise((resolve) => {
  const s = fs.createWriteStream("missing/dir/x");
  s.on("error", (e) => resolve(errorShape(e)));
});
rows["createWriteStream bad options"] = () => [{ start: -1 }, { start: "1" }, { flags: "bogus" }, { encoding: "bogus" }, { fs: { write: 1 } }, { flush: "yes" }]
  .map((options) => attempt(() => { const s = fs.createWriteStream(fresh(), options); s.on("error", () => {}); s.destroy(); return "made"; }));
rows["ReadStream WriteStream classes"] = () => [typeof fs.ReadStream, typeof fs.WriteStream, fs.createReadStream(file()).destroy() instanceof fs.ReadStream, new fs.WriteStream(fresh()).destroy() instanceof fs.WriteStream];

// Watchers.
rows["watch"] = (record) => new Promise((resolve) => {
  const name = file("a");
  const watcher = fs.watch(name);
  record("class", watcher.constructor.name);
  watcher.once("change", (type, filename) => { record("change", type, filename); watcher.close(); });
  watcher.on("close", () => { record("close"); resolve(); });
  setTimeout(() => fs.writeFileSync(name, "b"), 50);
});
rows["watch errors"] = () => [attempt(() => fs.watch("missing")), attempt(() => fs.watch(".", { recursive: "x" })), attempt(() => fs.watch(".", { persistent: 1 })), attempt(() => fs.watch(".", { encoding: "bogus" }))];
rows["watch{signal}"] = (record) => { const w = fs.watch(".", { signal: AbortSignal.abort() }); w.on("close", () => record("close")); };
rows["promises.watch"] = async () => {
  const name = file("a");
  const ac = new AbortController();
  setTimeout(() => fs.writeFileSync(name, "b"), 50);
  for await (const event of fsp.watch(name, { signal: ac.signal })) { ac.abort(); return [Object.keys(event), event.eventType, event.filename]; }
};
rows["watchFile unwatchFile"] = (record) => new Promise((resolve) => {
  const name = file("a");
  const watcher = fs.watchFile(name, { interval: 20 }, (curr, prev) => {
    record("changed", curr.constructor.name, curr.size, prev.size);
    fs.unwatchFile(name);
    resolve();
  });
  record("watcher", watcher.constructor.name);
  setTimeout(() => fs.writeFileSync(name, "bigger"), 60);
});
rows["watchFile errors"] = () => [attempt(() => fs.watchFile(file())), attempt(() => fs.watchFile(file(), { interval: "1" }, () => {})), attempt(() => fs.unwatchFile("never watched"))];
rows["watchFile missing"] = () => new Promise((resolve) => {
  const name = fresh();
  fs.watchFile(name, { interval: 20 }, (curr, prev) => { fs.unwatchFile(name); resolve([curr.size, prev.size, curr.mtimeMs, curr.isFile()]); });
  setTimeout(() => fs.writeFileSync(name, "now"), 60);
});

// Blobs of files and the constants.
rows["openAsBlob"] = async () => { const blob = await fs.openAsBlob(file("blob text"), { type: "text/plain" }); return [blob.constructor.name, blob.size, blob.type, await blob.text(), await settle(fs.openAsBlob("missing")), attempt(() => fs.openAsBlob(5))]; };
rows["constants"] = () => ["F_OK", "R_OK", "W_OK", "X_OK", "O_RDONLY", "O_WRONLY", "O_RDWR", "O_CREAT", "O_EXCL", "O_TRUNC", "O_APPEND", "O_SYNC", "O_DIRECTORY", "O_NOFOLLOW", "S_IFMT", "S_IFREG", "S_IFDIR", "S_IFLNK",
  "COPYFILE_EXCL", "COPYFILE_FICLONE", "COPYFILE_FICLONE_FORCE", "UV_FS_O_FILEMAP", "UV_DIRENT_FILE"].map((k) => [k, fs.constants[k]]);
rows["F_OK and friends"] = () => [fs.F_OK, fs.R_OK, fs.W_OK, fs.X_OK];

// The members of Stats, StatsFs, Dirent, Dir and the streams one by one, the constants, and each
// documented option on its own.
for (const key of ["atime", "atimeMs", "birthtime", "birthtimeMs", "blksize", "blocks", "ctime", "ctimeMs", "dev", "gid", "ino", "mode", "mtime", "mtimeMs", "nlink", "rdev", "size", "uid"])
  rows[`Stats#${key}`] = () => { const s = fs.statSync(file("abc")); const v = s[key]; return [typeof v, v instanceof Date, key === "size" || key === "nlink" ? v : null]; };
for (const method of ["isBlockDevice", "isCharacterDevice", "isDirectory", "isFIFO", "isFile", "isSocket", "isSymbolicLink"]) {
  rows[`Stats#${method}`] = () => [fs.statSync(file())[method](), fs.statSync(".")[method](), fs.statSync("/dev/null")[method]()];
  rows[`Dirent#${method}`] = () => { const top = tree(); return fs.readdirSync(top, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1)).map((d) => [d.name, d[method]()]); };
}
rows["StatsFs"] = () => fs.statfsSync(".").constructor.name;
for (const key of ["bavail", "bfree", "blocks", "bsize", "ffree", "files", "type"])
  rows[`StatsFs#${key}`] = () => [typeof fs.statfsSync(".")[key], typeof fs.statfsSync(".", { bigint: true })[key]];
rows["Dirent#name Dirent#path Dirent#parentPath"] = () => { const top = tree(); const d = fs.readdirSync(top, { withFileTypes: true }).find((e) => e.name === "sub"); return [d.name, d.path === top, d.parentPath === top]; };
rows["Dirent#path"] = () => { const top = tree(); return fs.readdirSync(top, { withFileTypes: true })[0].path === top; };
rows["Dirent#parentPath"] = () => { const top = tree(); return fs.readdirSync(top, { withFileTypes: true })[0].parentPath === top; };
rows["Dirent#name"] = () => fs.readdirSync(tree(), { withFileTypes: true }).map((d) => d.name).sort();
rows["Dir"] = () => [typeof fs.Dir, fs.opendirSync(".") instanceof fs.Dir];
rows["Dir#readSync"] = () => { const d = fs.opendirSync(tree()); const names = []; let e; while ((e = d.readSync())) names.push(e.name); d.closeSync(); return names.sort(); };
rows["Dir#read"] = async () => { const d = fs.opendirSync(tree()); const names = []; let e; while ((e = await d.read())) names.push(e.name); await d.close(); return names.sort(); };
rows["Dir#closeSync"] = () => { const d = fs.opendirSync("."); return [d.closeSync(), attempt(() => d.closeSync())]; };
rows["Dir#path"] = () => { const top = tree(); const d = fs.opendirSync(top); const p = d.path === top; d.closeSync(); return p; };
rows["Dir#entries"] = async () => { const d = fs.opendirSync(tree()); const names = []; for await (const e of d.entries()) names.push(e.name); return names.sort(); };
rows["opendirSync{bufferSize}"] = () => { const d = fs.opendirSync(tree(), { bufferSize: 1 }); const n = []; let e; while ((e = d.readSync())) n.push(e.name); d.closeSync(); return n.sort(); };
rows["opendirSync{encoding}"] = () => { const d = fs.opendirSync(tree(), { encoding: "utf8" }); const e = d.readSync(); d.closeSync(); return typeof e.name; };
rows["opendirSync{recursive}"] = () => { const d = fs.opendirSync(tree(), { recursive: true }); const n = []; let e; while ((e = d.readSync())) n.push(e.name); d.closeSync(); return n.sort(); };
rows["opendir{recursive}"] = async () => { const r = await viaCallback(fs.opendir, tree(), { recursive: true }); const n = []; for await (const e of r[1]) n.push(e.name); return n.sort(); };
rows["promises.opendir{bufferSize}{encoding}{recursive}"] = async () => { const d = await fsp.opendir(tree(), { bufferSize: 2, encoding: "utf8", recursive: true }); const n = []; for await (const e of d) n.push(e.name); return n.sort(); };
for (const key of ["COPYFILE_EXCL", "COPYFILE_FICLONE", "COPYFILE_FICLONE_FORCE", "F_OK", "O_APPEND", "O_CREAT", "O_DIRECT", "O_DIRECTORY", "O_DSYNC", "O_EXCL", "O_NOATIME", "O_NOCTTY", "O_NOFOLLOW", "O_NONBLOCK", "O_RDONLY", "O_RDWR", "O_SYMLINK", "O_SYNC", "O_TRUNC", "O_WRONLY", "R_OK",
  "S_IFBLK", "S_IFCHR", "S_IFDIR", "S_IFIFO", "S_IFLNK", "S_IFMT", "S_IFREG", "S_IFSOCK", "S_IRGRP", "S_IROTH", "S_IRUSR", "S_IRWXG", "S_IRWXO", "S_IRWXU", "S_IWGRP", "S_IWOTH", "S_IWUSR", "S_IXGRP", "S_IXOTH", "S_IXUSR", "UV_FS_O_FILEMAP", "W_OK", "X_OK"])
  rows[`constants.${key}`] = () => fs.constants[key];
rows["rmSync{force}{recursive}{maxRetries}{retryDelay}"] = () => [attempt(() => fs.rmSync(tree(), { recursive: true, force: true, maxRetries: 2, retryDelay: 5 })), attempt(() => fs.rmSync("missing", { force: true, maxRetries: 1 }))];
rows["rm{force}{recursive}{maxRetries}{retryDelay}"] = async () => [await viaCallback(fs.rm, tree(), { recursive: true, maxRetries: 1, retryDelay: 1 }), await viaCallback(fs.rm, "missing", { force: true })];
rows["promises.rm{force}{recursive}{maxRetries}{retryDelay}"] = async () => [await settle(fsp.rm(tree(), { recursive: true, maxRetries: 1, retryDelay: 1 })), await settle(fsp.rm("missing", { force: true }))];
rows["rmdirSync{recursive}{maxRetries}{retryDelay}"] = () => [attempt(() => fs.rmdirSync(tree(), { recursive: true, maxRetries: 1, retryDelay: 1 })), attempt(() => fs.rmdirSync(fresh(), { recursive: true }))];
rows["rmdir{recursive}{maxRetries}{retryDelay}"] = async () => [await viaCallback(fs.rmdir, tree(), { recursive: true, maxRetries: 1, retryDelay: 1 })];
rows["promises.rmdir{recursive}{maxRetries}{retryDelay}"] = async () => [await settle(fsp.rmdir(tree(), { recursive: true, maxRetries: 1, retryDelay: 1 }))];
rows["cpSync{errorOnExist}{force}{filter}{mode}{preserveTimestamps}{recursive}"] = () => {
  const top = tree(); const to = fresh();
  fs.utimesSync(`${top}/b.txt`, 1000, 2000);
  fs.cpSync(top, to, { recursive: true, preserveTimestamps: true, mode: 0, filter: () => true });
  const clash = fresh();
  fs.mkdirSync(clash);
  fs.writeFileSync(`${clash}/b.txt`, "old");
  return [fs.statSync(`${to}/b.txt`).mtimeMs, attempt(() => fs.cpSync(top, clash, { recursive: true, force: false, errorOnExist: true }))];
};
rows["cpSync{mode} over an earlier copy"] = () => { const top = tree(); const to = fresh(); fs.cpSync(top, to, { recursive: true }); return attempt(() => fs.cpSync(top, to, { recursive: true, mode: fs.constants.COPYFILE_EXCL })); };
rows["cp{dereference}{errorOnExist}{filter}{force}{mode}{preserveTimestamps}{recursive}{verbatimSymlinks}"] = async () => {
  const top = tree(); const to = fresh();
  const a = await viaCallback(fs.cp, top, to, { recursive: true, dereference: true, preserveTimestamps: true, filter: (src) => !src.endsWith("a.txt") });
  const copied = [fs.readdirSync(to).sort(), fs.existsSync(`${to}/sub/a.txt`)];
  const clash = fresh();
  fs.mkdirSync(clash);
  fs.writeFileSync(`${clash}/b.txt`, "old");
  const b = await viaCallback(fs.cp, top, clash, { recursive: true, force: false, errorOnExist: true, verbatimSymlinks: true, mode: 0 });
  return [a, b, copied];
};
rows["promises.cp{dereference}{errorOnExist}{filter}{force}{mode}{preserveTimestamps}{recursive}{verbatimSymlinks}"] = async () => {
  const top = tree(); const to = fresh();
  const clash = fresh();
  fs.mkdirSync(clash);
  fs.writeFileSync(`${clash}/b.txt`, "old");
  return [await settle(fsp.cp(top, to, { recursive: true, verbatimSymlinks: true, filter: async () => true, mode: 0, dereference: false, preserveTimestamps: false })), await settle(fsp.cp(top, clash, { recursive: true, force: false, errorOnExist: true }))];
};
rows["createReadStream{autoClose}{emitClose}{flags}{mode}"] = (record) => new Promise((resolve) => {
  const fd = fs.openSync(file("abc"));
  const s = fs.createReadStream(null, { fd, autoClose: false, emitClose: false, flags: "r", mode: 0o600 });
  s.on("close", () => record("close"));
  s.on("end", () => { setTimeout(() => { record("fd still open", attempt(() => fs.fstatSync(fd).size)); fs.closeSync(fd); resolve(); }, 10); });
  s.resume();
});
rows["createWriteStream{autoClose}{emitClose}{encoding}{fd}{fs}{highWaterMark}{mode}{signal}"] = (record) => new Promise((resolve) => {
  const name = fresh();
  const fd = fs.openSync(name, "w");
  const custom = { write: (...a) => { record("write"); fs.write(...a); }, open: fs.open, close: fs.close };
  const s = fs.createWriteStream(null, { fd, autoClose: true, emitClose: true, encoding: "hex", fs: custom, highWaterMark: 2, mode: 0o600, signal: new AbortController().signal });
  s.on("close", () => { record("close"); resolve(fs.readFileSync(name, "latin1")); });
  s.end("6869");
});
rows["ReadStream#bytesRead ReadStream#path ReadStream#pending ReadStream#close"] = () => new Promise((resolve) => {
  const name = file("abcdef");
  const s = fs.createReadStream(name);
  const before = [s.bytesRead, s.path === name, s.pending];
  s.on("open", () => { s.close((e) => resolve([before, s.pending, e ?? null, s.destroyed])); });
});
rows["ReadStream#bytesRead"] = () => new Promise((resolve) => { const s = fs.createReadStream(file("abcdef"), { highWaterMark: 4 }); const seen = []; s.on("data", () => seen.push(s.bytesRead)); s.on("end", () => resolve(seen)); });
rows["WriteStream#bytesWritten WriteStream#path WriteStream#pending WriteStream#close"] = () => new Promise((resolve) => {
  const name = fresh();
  const s = fs.createWriteStream(name);
  const before = [s.bytesWritten, s.path === name, s.pending];
  s.write("abc", () => { const mid = [s.bytesWritten, s.pending]; s.close((e) => resolve([before, mid, e ?? null, fs.readFileSync(name, "utf8")])); });
});
rows["WriteStream"] = () => [typeof fs.WriteStream, Object.getPrototypeOf(fs.WriteStream.prototype).constructor.name];
rows["WriteStream#close twice"] = (record) => new Promise((resolve) => { const s = fs.createWriteStream(fresh()); s.close(() => record("first")); s.close(() => { record("second"); resolve(); }); });
rows["fstatSync{bigint}"] = () => { const fd = fs.openSync(file("ab")); const s = fs.fstatSync(fd, { bigint: true }); fs.closeSync(fd); return [typeof s.size, typeof s.mtimeNs]; };
rows["fstat{bigint}"] = async () => { const fd = fs.openSync(file("ab")); const r = await viaCallback(fs.fstat, fd, { bigint: true }); fs.closeSync(fd); return typeof r[1].size; };
rows["lstatSync{bigint}{throwIfNoEntry}"] = () => [typeof fs.lstatSync(file(), { bigint: true }).size, fs.lstatSync("missing", { throwIfNoEntry: false })];
rows["lstat{bigint}"] = () => viaCallback(fs.lstat, file(), { bigint: true }).then((r) => typeof r[1].size);
rows["promises.lstat{bigint}"] = () => fsp.lstat(file(), { bigint: true }).then((s) => typeof s.size);
rows["promises.stat{bigint}"] = () => fsp.stat(file(), { bigint: true }).then((s) => typeof s.ino);
rows["statfsSync{bigint}"] = () => typeof fs.statfsSync(".", { bigint: true }).bsize;
rows["statfs{bigint}"] = () => viaCallback(fs.statfs, ".", { bigint: true }).then((r) => typeof r[1].bsize);
rows["promises.statfs{bigint}"] = () => fsp.statfs(".", { bigint: true }).then((s) => typeof s.bsize);
rows["mkdir{mode}"] = async () => { const d = fresh(); const r = await viaCallback(fs.mkdir, d, { mode: 0o700 }); return [r, (fs.statSync(d).mode & 0o777).toString(8)]; };
rows["promises.mkdir{mode}"] = async () => { const d = fresh(); await fsp.mkdir(d, { mode: 0o750 }); return (fs.statSync(d).mode & 0o777).toString(8); };
rows["mkdtempSync{encoding}"] = () => [typeof fs.mkdtempSync("e-", { encoding: "utf8" }), Buffer.isBuffer(fs.mkdtempSync("e-", { encoding: "buffer" })), fs.mkdtempSync("e-", { encoding: "hex" }).length];
rows["mkdtemp{encoding}"] = () => viaCallback(fs.mkdtemp, "e-", { encoding: "buffer" }).then((r) => Buffer.isBuffer(r[1]));
rows["promises.mkdtemp{encoding}"] = () => fsp.mkdtemp("e-", { encoding: "hex" }).then((v) => v.length);
rows["readlinkSync{encoding}"] = () => { const l = fresh(); fs.symlinkSync("target", l); return [fs.readlinkSync(l, { encoding: "buffer" }), fs.readlinkSync(l, { encoding: "base64" })]; };
rows["readlink{encoding}"] = () => { const l = fresh(); fs.symlinkSync("target", l); return viaCallback(fs.readlink, l, { encoding: "hex" }); };
rows["promises.readlink{encoding}"] = () => { const l = fresh(); fs.symlinkSync("target", l); return fsp.readlink(l, { encoding: "buffer" }).then((b) => Buffer.isBuffer(b)); };
rows["realpathSync{encoding}"] = () => Buffer.isBuffer(fs.realpathSync(".", { encoding: "buffer" }));
rows["realpath{encoding}"] = () => viaCallback(fs.realpath, ".", { encoding: "buffer" }).then((r) => Buffer.isBuffer(r[1]));
rows["promises.realpath{encoding}"] = () => fsp.realpath(".", { encoding: "buffer" }).then((b) => Buffer.isBuffer(b));
rows["readSync{offset}{length}{position}"] = () => { const fd = fs.openSync(file("0123456789")); const b = Buffer.alloc(5, 0x2e); const n = fs.readSync(fd, b, { offset: 1, length: 3, position: 4 }); fs.closeSync(fd); return [n, b.toString()]; };
rows["read{offset}{length}{position}"] = async () => { const fd = fs.openSync(file("0123456789")); const b = Buffer.alloc(5, 0x2e); const r = await viaCallback(fs.read, fd, { buffer: b, offset: 2, length: 2, position: 7 }); fs.closeSync(fd); return [r[1], b.toString()]; };
rows["write{offset}{length}"] = async () => { const name = file(""); const fd = fs.openSync(name, "w"); const r = await viaCallback(fs.write, fd, Buffer.from("abcdef"), { offset: 1, length: 3 }); fs.closeSync(fd); return [r[0], r[1], fs.readFileSync(name, "utf8")]; };
rows["watch{encoding}{persistent}{recursive}"] = (record) => new Promise((resolve) => {
  const top = tree();
  const w = fs.watch(top, { encoding: "buffer", persistent: true, recursive: false });
  w.once("change", (type, name) => { record("change", Buffer.isBuffer(name)); w.close(); });
  w.on("close", resolve);
  setTimeout(() => fs.writeFileSync(`${top}/new.txt`, "x"), 30);
});
rows["promises.watch{encoding}{persistent}{recursive}{signal}"] = async () => {
  const top = tree();
  const ac = new AbortController();
  setTimeout(() => fs.writeFileSync(`${top}/n.txt`, "x"), 30);
  for await (const event of fsp.watch(top, { encoding: "utf8", persistent: true, recursive: false, signal: ac.signal })) { ac.abort(); return typeof event.filename; }
};
rows["unwatchFile"] = () => { const name = file(); const f = () => {}; fs.watchFile(name, { interval: 50 }, f); return [fs.unwatchFile(name, f), fs.unwatchFile(name), fs.unwatchFile("never")]; };
rows["openAsBlob{type}"] = async () => { const b = await fs.openAsBlob(file("x"), { type: "a/b" }); return [b.type, attempt(() => fs.openAsBlob(file(), { type: 5 }))]; };
rows["lchmod"] = () => [typeof fs.lchmod, typeof fs.lchmodSync];
rows["promises.lchmod"] = () => typeof fsp.lchmod;

// Copying onto earlier copies that hold a link: one pointing into the source link's target, or at
// a directory holding it, is refused; any other is replaced. Each with the tree copy and with a
// filter (entry by entry), in every form. One link per tree, so the outcome is not the order's.
const linkedCopy = (refused) => {
  const top = fresh(), to = fresh();
  fs.mkdirSync(`${top}/d/e`, { recursive: true });
  fs.writeFileSync(`${top}/f`, "f");
  fs.mkdirSync(to);
  fs.writeFileSync(`${to}/g`, "g");
  if (refused) {
    fs.symlinkSync(path.resolve(`${top}/d/e`), `${top}/link`);
    fs.symlinkSync(path.resolve(`${top}/d`), `${to}/link`);
  } else {
    fs.symlinkSync("f", `${top}/link`);
    fs.symlinkSync("g", `${to}/link`);
  }
  return [top, to];
};
const linkCases = [[true, false], [true, true], [false, false], [false, true]];
const linkOptions = (filtered) => (filtered ? { recursive: true, filter: () => true } : { recursive: true });
rows["cpSync{filter} onto links already copied"] = () => linkCases.map(([refused, filtered]) => {
  const [top, to] = linkedCopy(refused);
  return [attempt(() => fs.cpSync(top, to, linkOptions(filtered))), relative(fs.readlinkSync(`${to}/link`))];
});
rows["cp{filter} onto links already copied"] = async () => {
  const out = [];
  for (const [refused, filtered] of linkCases) {
    const [top, to] = linkedCopy(refused);
    out.push(await viaCallback(fs.cp, top, to, linkOptions(filtered)), relative(fs.readlinkSync(`${to}/link`)));
  }
  return out;
};
rows["promises.cp{filter} onto links already copied"] = async () => {
  const out = [];
  for (const [refused, filtered] of linkCases) {
    const [top, to] = linkedCopy(refused);
    out.push(await settle(fsp.cp(top, to, linkOptions(filtered))), relative(fs.readlinkSync(`${to}/link`)));
  }
  // A lone link copied twice, and a link onto one that points at what it points at.
  const [top, to] = linkedCopy(false);
  fs.cpSync(`${top}/link`, `${to}/again`);
  out.push(await settle(fsp.cp(`${top}/link`, `${to}/again`)), await settle(fsp.cp(`${top}/link`, `${to}/link`)));
  return out;
};

for (const [name, call] of Object.entries(rows)) rows[name] = (record) => { enter(); return call(record); };


// Every flag text and mode form, the errors of each call on the wrong kind of file, Stats, Dirent and
// FileHandle in turn, the read and write argument forms, and the streams' event order.
let more = 0;
const moreFile = (c = "hello world\n") => { enter(); const f = `g${++more}.txt`; fs.writeFileSync(f, c); return f; };
const relMore = (t) => (typeof t === "string" && scratchReal ? t.split(scratchReal).join("<scratch>") : t);
const shapeMore = (e) => [e.name, e.code, relMore(e.message), e.errno, e.syscall, relMore(e.path), relMore(e.dest)];
const attemptMore = (c) => { try { const v = c(); return ["ok", Buffer.isBuffer(v) ? v.toString() : v]; } catch (e) { return shapeMore(e); } };
const settleMore = (p) => p.then((v) => ["ok", Buffer.isBuffer(v) ? v.toString() : v], shapeMore);
rows["openSync{flags} every flag text"] = () => { const f = moreFile(); return ["r", "r+", "rs+", "w", "wx", "w+", "wx+", "a", "ax", "a+", "ax+", "as", "as+", "xr", "bogus", "", 0, fs.constants.O_RDONLY | fs.constants.O_CREAT, 1.5, -1, null].map((fl) => attemptMore(() => { const fd = fs.openSync(f, fl); fs.closeSync(fd); return "opened"; })); };
rows["openSync{flags} wx on a file"] = () => [attemptMore(() => fs.openSync(moreFile(), "wx")), attemptMore(() => fs.openSync(moreFile(), "ax"))];
rows["openSync{mode} forms"] = () => { enter(); return ["0o644", "644", "0644", 0o600, "rwx", -1, 0o7777 + 1, 1.5, "8"].map((m) => attemptMore(() => { const f = `m${++more}`; const fd = fs.openSync(f, "w", m); fs.closeSync(fd); return (fs.statSync(f).mode & 0o777).toString(8); })); };
rows["readFile of a directory"] = async () => { enter(); return [attemptMore(() => fs.readFileSync(".")), await settleMore(fsp.readFile(".")), await new Promise((r) => fs.readFile(".", (e) => r(e ? shapeMore(e) : "ok")))]; };
rows["rmSync rmdirSync errors"] = async () => { enter(); fs.mkdirSync("d1/x", { recursive: true }); return [attemptMore(() => fs.rmSync("d1")), attemptMore(() => fs.rmdirSync("d1")), attemptMore(() => fs.rmSync("missing")), attemptMore(() => fs.rmSync("missing", { force: true })), attemptMore(() => fs.unlinkSync("d1")), await settleMore(fsp.rm("d1")), await settleMore(fsp.rmdir("d1")), attemptMore(() => fs.rmdirSync(moreFile()))]; };
rows["mkdirSync errors"] = () => { enter(); fs.mkdirSync("dd"); return [attemptMore(() => fs.mkdirSync("dd")), attemptMore(() => fs.mkdirSync("dd", { recursive: true })), attemptMore(() => fs.mkdirSync("no/such/dir")), attemptMore(() => fs.mkdirSync(`${moreFile()}/sub`, { recursive: true })), attemptMore(() => fs.mkdirSync("r1/r2", { recursive: true }) === path.join(scratchReal, "r1") ? "first made" : "other"), attemptMore(() => fs.mkdirSync("r1/r2", { recursive: true })), attemptMore(() => fs.mkdirSync("mm", { mode: "bad" })), attemptMore(() => fs.mkdirSync("mm", "0o700"))]; };
rows["renameSync errors"] = () => { enter(); fs.mkdirSync("rd/x", { recursive: true }); return [attemptMore(() => fs.renameSync("nothing", "x")), attemptMore(() => fs.renameSync(moreFile(), "rd")), attemptMore(() => fs.renameSync("rd", moreFile())), attemptMore(() => fs.renameSync("rd", "rd/x/y"))]; };
rows["copyFileSync{mode} and errors"] = () => { const a = moreFile("A"), b = moreFile("B"); return [attemptMore(() => fs.copyFileSync(a, b, fs.constants.COPYFILE_EXCL)), attemptMore(() => fs.copyFileSync(a, b)), fs.readFileSync(b, "utf8"), attemptMore(() => fs.copyFileSync("nothing", b)), attemptMore(() => fs.copyFileSync(a, b, 8)), attemptMore(() => fs.copyFileSync(a, b, "x")), attemptMore(() => fs.copyFileSync(a, ".")), attemptMore(() => fs.copyFileSync(".", b))]; };
rows["accessSync{mode} forms"] = () => { const f = moreFile(); fs.chmodSync(f, 0o400); return [attemptMore(() => fs.accessSync(f, fs.constants.W_OK)), attemptMore(() => fs.accessSync(f, fs.constants.R_OK)), attemptMore(() => fs.accessSync("nothing")), attemptMore(() => fs.accessSync(f, 8)), attemptMore(() => fs.accessSync(f, "r")), attemptMore(() => fs.accessSync(f, -1)), process.getuid() === 0 ? "root" : "user"]; };
rows["Stats fields"] = () => { const st = fs.statSync(moreFile()); return [Object.keys(st), st.atime instanceof Date, typeof st.atimeMs, Number.isInteger(st.atimeMs), st.mtime.getTime() === Math.floor(st.mtimeMs) || st.mtime.getTime() === Math.round(st.mtimeMs) || st.mtime.getTime() === st.mtimeMs, st.constructor.name, Object.keys(fs.statSync(moreFile(), { bigint: true })), typeof fs.statSync(moreFile(), { bigint: true }).atimeNs]; };
rows["Stats methods on kinds"] = () => { enter(); fs.symlinkSync("nowhere", "dangling"); return [fs.lstatSync("dangling").isSymbolicLink(), attemptMore(() => fs.statSync("dangling")), fs.statSync("/dev/null").isCharacterDevice(), fs.statSync(".").isDirectory(), fs.statSync("/dev/null", { bigint: true }).isCharacterDevice()]; };
rows["readdirSync{encoding} forms"] = () => { enter(); fs.mkdirSync("rdd"); fs.writeFileSync("rdd/é.txt", ""); fs.writeFileSync("rdd/b", ""); return [fs.readdirSync("rdd").sort(), fs.readdirSync("rdd", "buffer").map((b) => b.toString("hex")).sort(), fs.readdirSync("rdd", { encoding: "hex" }).sort(), fs.readdirSync("rdd", { withFileTypes: true }).map((d) => [d.name, d.isFile(), Object.keys(d), relMore(d.path), relMore(d.parentPath)]).sort(), attemptMore(() => fs.readdirSync("rdd", { encoding: "bogus" })), attemptMore(() => fs.readdirSync(moreFile()))]; };
rows["FileHandle methods in turn"] = async () => { const f = moreFile("0123456789"); const h = await fsp.open(f, "r+"); const out = []; const b = Buffer.alloc(4); out.push(await h.read(b, 0, 4, 2).then((r) => [r.bytesRead, r.buffer.toString()])); out.push(await h.read({ buffer: Buffer.alloc(3), position: 5 }).then((r) => [r.bytesRead, r.buffer.toString()])); out.push(await h.read().then((r) => [r.bytesRead, r.buffer.length])); out.push(await h.write("AB", 1).then((r) => [r.bytesWritten, r.buffer])); out.push(await h.write(Buffer.from("CD"), 0, 2, 4).then((r) => [r.bytesWritten, r.buffer.toString()])); out.push((await h.stat()).size); await h.truncate(5); out.push(await h.readFile("utf8")); out.push(typeof h.fd); await h.sync(); await h.datasync(); await h.chmod(0o600); await h.utimes(1, 2); out.push((await h.stat()).mtimeMs); out.push(await h.writev([Buffer.from("x"), Buffer.from("y")], 0).then((r) => r.bytesWritten)); out.push(await h.readv([Buffer.alloc(2)], 0).then((r) => [r.bytesRead, r.buffers[0].toString()])); await h.appendFile("Z"); await h.close(); out.push(h.fd); out.push(await settleMore(h.close())); out.push(await settleMore(h.read(Buffer.alloc(1), 0, 1, 0))); out.push(await settleMore(h.stat())); return out; };
rows["FileHandle close event more"] = async (record) => { const h = await fsp.open(moreFile(), "r"); h.on("close", () => record("close")); await h.close(); };
rows["FileHandle#read bad arguments"] = async () => { const h = await fsp.open(moreFile(), "r+"); const r = [await settleMore(h.read(1)), await settleMore(h.write(1)), await settleMore(h.read(Buffer.alloc(2), 0, 5)), await settleMore(h.read(Buffer.alloc(2), -1)), await settleMore(h.truncate(-1)), await settleMore(h.chmod("x"))]; await h.close(); return r; };
rows["read forms more"] = async () => { const f = moreFile("abcdef"); const fd = fs.openSync(f, "r"); const r = [await new Promise((res) => fs.read(fd, (e, n, b) => res([e, n, b.length]))), await new Promise((res) => fs.read(fd, { buffer: Buffer.alloc(3), position: 1 }, (e, n, b) => res([e, n, b.toString()]))), await new Promise((res) => fs.read(fd, Buffer.alloc(3), { position: 2 }, (e, n, b) => res([e, n, b.toString()]))), attemptMore(() => fs.readSync(fd, Buffer.alloc(3), { position: 3, length: 2 })), attemptMore(() => fs.readSync(fd, Buffer.alloc(3), 0, 4, 0)), attemptMore(() => fs.readSync(fd, Buffer.alloc(3), 4)), attemptMore(() => fs.readSync(fd, Buffer.alloc(3), 0, 1, -2)), attemptMore(() => fs.readSync(fd, Buffer.alloc(3), 0, 1, 10n)), attemptMore(() => fs.readSync(fd, Buffer.alloc(0), 0, 0, 0)), attemptMore(() => fs.readSync(fd, "str", 0, 1, 0))]; fs.closeSync(fd); return r; };
rows["writeSync forms more"] = async () => { const f = moreFile(""); const fd = fs.openSync(f, "r+"); const r = [attemptMore(() => fs.writeSync(fd, "abc")), attemptMore(() => fs.writeSync(fd, "XY", 0)), attemptMore(() => fs.writeSync(fd, "hex", 1, "utf8")), attemptMore(() => fs.writeSync(fd, Buffer.from("12345"), 1, 2, 6)), attemptMore(() => fs.writeSync(fd, 123)), attemptMore(() => fs.writeSync(fd, { toString() { return "obj"; } })), attemptMore(() => fs.writeSync(fd, new Uint16Array([0x4142]))), attemptMore(() => fs.writeSync(fd, Buffer.from("a"), 2)), attemptMore(() => fs.writeSync(fd, Buffer.from("a"), 0, 2)), await new Promise((res) => fs.write(fd, "cb", (e, n, s) => res([e, n, s]))), await new Promise((res) => fs.write(fd, Buffer.from("zz"), (e, n, b) => res([e, n, b.toString()])))]; fs.closeSync(fd); return [r, fs.readFileSync(f, "utf8")]; };
// A descriptor number no file holds (a closed one may be taken again at once by another thread).
rows["closeSync of a descriptor not open"] = () => { const fd = 2 ** 30; return [attemptMore(() => fs.closeSync(fd)), attemptMore(() => fs.fstatSync(fd)), attemptMore(() => fs.readSync(fd, Buffer.alloc(1))), attemptMore(() => fs.closeSync(-1)), attemptMore(() => fs.closeSync(2 ** 31)), attemptMore(() => fs.closeSync("1"))]; };
rows["writeFileSync data kinds more"] = async () => { enter(); const r = [attemptMore(() => fs.writeFileSync("wf1", "x", "hex")), attemptMore(() => fs.writeFileSync("wf2", 5)), attemptMore(() => fs.writeFileSync("wf3", { a: 1 })), attemptMore(() => fs.writeFileSync("wf4", new Uint8Array([65]))), attemptMore(() => fs.writeFileSync("wf5", "a", { flag: "a" })), attemptMore(() => fs.writeFileSync("wf5", "b", { flag: "a" })), attemptMore(() => fs.writeFileSync("wf6", "x", { mode: 0o600, encoding: "base64" })), await settleMore(fsp.writeFile("wf7", (async function* () { yield "a"; yield Buffer.from("b"); })())), await settleMore(fsp.writeFile("wf8", ["a", "b"])), await settleMore(fsp.writeFile("wf9", require("stream").Readable.from(["s1", "s2"])))]; return [r, ["wf1", "wf4", "wf5", "wf6", "wf7", "wf9"].map((f) => attemptMore(() => fs.readFileSync(f, "latin1")))]; };
rows["appendFileSync forms"] = async () => { const f = moreFile("a"); fs.appendFileSync(f, "b"); fs.appendFileSync(f, Buffer.from("c")); await fsp.appendFile(f, "d"); const fd = fs.openSync(f, "a"); fs.appendFileSync(fd, "e"); fs.closeSync(fd); return [fs.readFileSync(f, "utf8"), attemptMore(() => fs.appendFileSync(f, 1)), attemptMore(() => fs.appendFileSync(f, "x", { flag: "r" }))]; };
rows["truncateSync forms"] = async () => { const f = moreFile("abcdef"); fs.truncateSync(f, 3); const a = fs.readFileSync(f, "utf8"); fs.truncateSync(f); const b = fs.readFileSync(f, "utf8"); fs.truncateSync(f, 4); return [a, b, fs.readFileSync(f).toString("hex"), attemptMore(() => fs.truncateSync(f, -1)), attemptMore(() => fs.truncateSync(f, "1")), attemptMore(() => fs.truncateSync("nothing")), attemptMore(() => fs.truncateSync("."))]; };
rows["realpathSync readlinkSync loops"] = () => { enter(); fs.symlinkSync("target1", "link1"); fs.writeFileSync("target1", ""); fs.symlinkSync("loop2", "loop1"); fs.symlinkSync("loop1", "loop2"); return [relMore(fs.realpathSync("link1")), fs.readlinkSync("link1"), attemptMore(() => fs.readlinkSync("target1")), attemptMore(() => fs.realpathSync("loop1")), attemptMore(() => fs.realpathSync.native("loop1")), attemptMore(() => fs.readlinkSync("nothing")), fs.readlinkSync("link1", "buffer").toString()]; };
// The walk's failure through a link that resolves, at a dangling link, a loop under a directory and a
// file taken for one: the call that failed and the path resolved so far, in both callback and sync forms.
rows["realpath walk errors"] = async () => {
  enter();
  fs.mkdirSync("walk/real/sub", { recursive: true });
  fs.symlinkSync("real", "walk/to-real");
  fs.symlinkSync("gone", "walk/dangling");
  fs.symlinkSync("loop-b", "walk/loop-a");
  fs.symlinkSync("loop-a", "walk/loop-b");
  fs.writeFileSync("walk/file", "");
  const cases = ["walk/to-real/nothing", "walk/to-real/sub/../sub/x", "walk/dangling/x", "walk/real/../loop-a/x", "walk/file/x", "walk/to-real/sub"];
  const callback = (p) => new Promise((resolve) => fs.realpath(p, (error, value) => resolve(error ? shapeMore(error) : ["ok", relMore(value)])));
  const out = [];
  for (const p of cases) out.push([attemptMore(() => relMore(fs.realpathSync(p))), await callback(p)]);
  return out;
};
rows["linkSync symlinkSync errors"] = () => { const a = moreFile(); return [attemptMore(() => fs.linkSync(a, a)), attemptMore(() => fs.linkSync("nothing", "x")), attemptMore(() => fs.symlinkSync(a, a)), attemptMore(() => fs.symlinkSync("t", "s2", "bogus")), attemptMore(() => fs.symlinkSync("t", "s3", "dir") === undefined), attemptMore(() => fs.linkSync(".", "dirlink"))]; };
rows["utimesSync time forms"] = () => { const f = moreFile(); return [attemptMore(() => { fs.utimesSync(f, 1, 2); return [fs.statSync(f).atimeMs, fs.statSync(f).mtimeMs]; }), attemptMore(() => { fs.utimesSync(f, new Date(3000), "4"); return [fs.statSync(f).atimeMs, fs.statSync(f).mtimeMs]; }), attemptMore(() => fs.utimesSync(f, "x", 1)), attemptMore(() => fs.utimesSync(f, NaN, 1)), attemptMore(() => fs.utimesSync(f, {}, 1)), attemptMore(() => fs.utimesSync("nothing", 1, 1)), attemptMore(() => { fs.utimesSync(f, 1.5, 2.25); return fs.statSync(f).mtimeMs; })]; };
rows["chmodSync mode forms"] = () => { const f = moreFile(); return ["644", "0o600", 0o755, "bad", -1, 0o1000000, 1.5, null].map((m) => attemptMore(() => { fs.chmodSync(f, m); return (fs.statSync(f).mode & 0o7777).toString(8); })); };
rows["existsSync forms"] = () => new Promise((resolve) => { enter(); const out = [fs.existsSync("."), fs.existsSync("nothing"), fs.existsSync(), fs.existsSync(1), fs.existsSync({}), fs.existsSync(Buffer.from(".")), fs.existsSync(new URL("file:///"))]; fs.exists(".", (v) => { out.push(v); resolve(out); }); });
rows["mkdtempSync prefixes"] = () => { enter(); return [attemptMore(() => path.basename(fs.mkdtempSync("pre-")).length), attemptMore(() => fs.mkdtempSync("no/such/pre")), attemptMore(() => fs.mkdtempSync(1)), attemptMore(() => fs.mkdtempSync("a\0b")), attemptMore(() => typeof fs.mkdtempSync(Buffer.from("bp-")))]; };
rows["statSync path kinds"] = () => { enter(); const f = moreFile(); return [attemptMore(() => fs.statSync(Buffer.from(f)).size), attemptMore(() => fs.statSync(new URL(`file://${path.join(scratchReal, f)}`)).size), attemptMore(() => fs.statSync(new URL("http://x/y"))), attemptMore(() => fs.statSync(new URL("file://host/y"))), attemptMore(() => fs.statSync(new URL("file:///a%2Fb"))), attemptMore(() => fs.statSync("a\0b")), attemptMore(() => fs.statSync(Buffer.from("a\0b"))), attemptMore(() => fs.statSync(1)), attemptMore(() => fs.statSync({})), attemptMore(() => fs.statSync("")), attemptMore(() => fs.readFileSync(""))]; };
rows["readFileSync option forms"] = async () => { const f = moreFile("abc"); return [attemptMore(() => fs.readFileSync(f, "base64")), attemptMore(() => fs.readFileSync(f, { encoding: "hex", flag: "r" })), attemptMore(() => fs.readFileSync(f, { flag: "w" })), attemptMore(() => fs.readFileSync(f, "bogus")), attemptMore(() => fs.readFileSync(f, 1)), await settleMore(fsp.readFile(f, { encoding: "latin1" })), await settleMore(fsp.readFile(f, "bogus")), attemptMore(() => fs.readFileSync(fs.openSync(f, "r"), "utf8")), attemptMore(() => fs.readFileSync("/proc/self/status", "utf8").startsWith("Name:"))]; };
rows["createReadStream of a missing file"] = async (record) => { enter(); const s = fs.createReadStream("nothing"); for (const e of ["open", "ready", "error", "close", "end"]) s.on(e, (x) => record(e, e === "error" ? shapeMore(x) : typeof x)); await new Promise((r) => s.on("close", r)); return [s.destroyed, s.pending, s.bytesRead, relMore(s.path)]; };
rows["createReadStream event order"] = async (record) => { const s = fs.createReadStream(moreFile("abc"), { encoding: "utf8" }); for (const e of ["open", "ready", "data", "end", "close"]) s.on(e, (x) => record(e, e === "open" ? typeof x : x)); record("pending", s.pending); await new Promise((r) => s.on("close", r)); return [s.bytesRead, s.pending, s.closed]; };
rows["createWriteStream event order"] = async (record) => { enter(); const s = fs.createWriteStream("ws-out"); for (const e of ["open", "ready", "finish", "close", "error"]) s.on(e, (x) => record(e, typeof x)); s.write("a"); s.end("b"); await new Promise((r) => s.on("close", r)); return [s.bytesWritten, s.pending, fs.readFileSync("ws-out", "utf8"), relMore(s.path)]; };
rows["createWriteStream in a missing folder"] = async (record) => { enter(); const s = fs.createWriteStream("no/such/file"); for (const e of ["open", "ready", "finish", "close", "error"]) s.on(e, (x) => record(e, e === "error" ? shapeMore(x) : typeof x)); s.write("a", (err) => record("write cb", err?.code)); await new Promise((r) => s.on("close", r)); };
rows["createReadStream{start}{end} ranges"] = async () => { const f = moreFile("0123456789"); const read = (o) => new Promise((res) => { let d = ""; fs.createReadStream(f, { ...o, encoding: "utf8" }).on("data", (c) => d += c).on("end", () => res(d)).on("error", (e) => res(shapeMore(e))); }); return [await read({ start: 2 }), await read({ end: 3 }), await read({ start: 3, end: 3 }), await read({ start: 20 }), attemptMore(() => fs.createReadStream(f, { start: 5, end: 2 })), attemptMore(() => fs.createReadStream(f, { start: -1 })), attemptMore(() => fs.createReadStream(f, { start: "1" })), attemptMore(() => fs.createReadStream(f, { end: NaN })), await read({ highWaterMark: 3, start: 1, end: 8 })]; };
rows["constants keys"] = () => Object.keys(fs.constants).sort();
rows["module keys"] = () => Object.keys(fs).sort();
rows["promises keys"] = () => Object.keys(fsp).sort();

// Without a buffer of the caller's, read hands back a Buffer of its own.
rows["read{offset}{length}{position} default buffer"] = async () => {
  const fd = fs.openSync(file("0123456789"));
  const out = [await viaCallback(fs.read, fd, { length: 3, position: 1 }).then((r) => [r[1], r[2].constructor.name, r[2].length, r[2].toString("latin1", 0, r[1])]),
    await viaCallback((cb) => fs.read(fd, cb)).then((r) => [r[2].constructor.name, r[2].length]), await viaCallback(fs.read, fd, {}).then((r) => r[2].constructor.name)];
  fs.closeSync(fd);
  return out;
};
// The callback and sync forms name no path when the opening fails; the promise form does.
rows["promises.opendir missing"] = () => Promise.all(["missing", Buffer.from("missing"), new URL(`file://${scratchReal}/missing`)].map((target) => settle(fsp.opendir(target))));
rows["opendir missing"] = async () => [await viaCallback(fs.opendir, "missing"), attempt(() => fs.opendirSync("missing"))];
// Times are set to the microsecond (libuv's resolution in node), read back in nanoseconds.
rows["utimesSync fractional seconds"] = () => [1.5, 1000000000.123456, 1234.0000001, 86400.999999999, new Date(1700000000123)].map((time) => {
  const name = file();
  fs.utimesSync(name, time, time);
  const stats = fs.statSync(name, { bigint: true });
  fs.futimesSync(fs.openSync(name), time, 1);
  return [String(stats.mtimeNs), String(stats.atimeNs), String(fs.statSync(name, { bigint: true }).atimeNs)];
});
// appendFile takes what writeFile takes, iterables and streams among them, adding at the end.
rows["promises.appendFile iterables"] = async () => {
  const name = file("start:");
  const out = [await settle(fsp.appendFile(name, (async function* () { yield "a"; yield Buffer.from("b"); })())), await settle(fsp.appendFile(name, require("stream").Readable.from(["c"]), "utf8")),
    await settle(fsp.appendFile(name, (function* () { yield "d"; })(), { flag: "a" })), fs.readFileSync(name, "utf8")];
  const handle = await fsp.open(name, "a");
  out.push(await settle(handle.appendFile((function* () { yield "e"; })())));
  await handle.close();
  return [...out, fs.readFileSync(name, "utf8"), await settle(fsp.appendFile(name, [1]))];
};
const differences = {
  "statSync path kinds": "a system error names no path when the path is empty (\"ENOENT: no such file or directory, stat\", no path property)",
  "module keys": "fs has glob and globSync, as later node releases do",
  "promises keys": "fs/promises has glob as fs has, as later node releases do",
  "watch errors": "the FSWatcher keeps its native watch in a private field, so it has no own _handle property as node's has",
};
module.exports = { module: "fs", rows, differences };
