// fs.cp, fs.cpSync and fs.promises.cp over one table of trees and options; each row prints the
// outcome (error code and syscall, or ok) and the tree it left, so two runtimes can be compared
// (fs_cp.test.sh).
const fs = require("fs");
const path = require("path");
const os = require("os");

function listing(root) {
  const out = [];
  const walk = (dir, rel) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const r = rel ? rel + "/" + name : name;
      const st = fs.lstatSync(full);
      if (st.isSymbolicLink()) out.push(`l ${r} -> ${fs.readlinkSync(full).replace(root, "<root>")}`);
      else if (st.isFIFO()) out.push(`p ${r}`);
      else if (st.isDirectory()) { out.push(`d ${r} ${(st.mode & 0o777).toString(8)}`); walk(full, r); }
      else out.push(`f ${r} ${(st.mode & 0o777).toString(8)} ${JSON.stringify(fs.readFileSync(full, "utf8"))}`);
    }
  };
  walk(root, "");
  return out.join("; ");
}

function setUp(root) {
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(root + "/f", "f");
  fs.chmodSync(root + "/f", 0o640);
  fs.writeFileSync(root + "/old", "old");
  fs.mkdirSync(root + "/src/sub", { recursive: true });
  fs.chmodSync(root + "/src", 0o750);
  fs.writeFileSync(root + "/src/a", "a");
  fs.writeFileSync(root + "/src/sub/b", "b");
  fs.symlinkSync("a", root + "/src/rel");
  fs.mkdirSync(root + "/other/src", { recursive: true });
  fs.writeFileSync(root + "/other/src/a", "kept?");
  fs.writeFileSync(root + "/other/src/z", "z");
  // A directory whose one entry meets a file of the same name: what is copied before a failure
  // does not depend on the order of the walk.
  fs.mkdirSync(root + "/one");
  fs.writeFileSync(root + "/one/a", "one");
  // Its mode is given back after its files are in.
  fs.mkdirSync(root + "/sealed");
  fs.writeFileSync(root + "/sealed/in", "in");
  fs.chmodSync(root + "/sealed", 0o555);
  fs.mkdirSync(root + "/piped");
  require("child_process").execFileSync("mkfifo", [root + "/piped/fifo"]);
  // A second name of the destination keeps the old bytes: the copy is a new file.
  fs.linkSync(root + "/old", root + "/old-link");
}

const rows = [
  ["file to a new name", "f", "g", undefined],
  ["file over a file", "f", "old", undefined],
  ["file over a file, force false", "f", "old", { force: false }],
  ["file over a file, errorOnExist", "f", "old", { force: false, errorOnExist: true }],
  ["file into a missing folder", "f", "new/deep/g", undefined],
  ["directory without recursive", "src", "copy", undefined],
  ["directory", "src", "copy", { recursive: true }],
  ["directory onto a directory", "src", "other/src", { recursive: true }],
  ["directory onto a directory, force false", "src", "other/src", { recursive: true, force: false }],
  ["directory onto a directory, errorOnExist", "one", "other/src", { recursive: true, force: false, errorOnExist: true }],
  ["directory onto itself", "src", "src", { recursive: true }],
  ["directory into itself", "src", "src/sub/inner", { recursive: true }],
  ["directory over a file", "src", "old", { recursive: true }],
  ["file over a directory", "f", "other", undefined],
  ["missing source", "missing", "g", undefined],
  ["verbatim links", "src", "copy", { recursive: true, verbatimSymlinks: true }],
  ["file over a file, errorOnExist and force", "f", "old", { errorOnExist: true }],
  ["read-only directory", "sealed", "copy", { recursive: true }],
  ["directory with a FIFO", "piped", "copy", { recursive: true }],
  ["with a filter", "src", "copy", { recursive: true, filter: (from) => !from.endsWith("/b") }],
];

async function runRow(form, [name, from, to, options], base) {
  const root = path.join(base, form + "-" + rows.findIndex((r) => r[0] === name));
  setUp(root);
  const src = path.join(root, from);
  const dest = path.join(root, to);
  let outcome = "ok";
  try {
    if (form === "sync") fs.cpSync(src, dest, options);
    else if (form === "promise") await fs.promises.cp(src, dest, options);
    else await new Promise((resolve, reject) => fs.cp(src, dest, options ?? {}, (e) => (e ? reject(e) : resolve())));
  } catch (e) {
    outcome = `${e.code} ${e.syscall ?? ""}`.trim();
  }
  console.log(`${form} | ${name} | ${outcome} | ${listing(root)}`);
}

(async () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), "cp-table-"));
  for (const form of ["sync", "promise", "callback"])
    for (const row of rows) await runRow(form, row, base);
  for (const dir of fs.readdirSync(base)) fs.chmodSync(path.join(base, dir, "sealed"), 0o755);
  fs.rmSync(base, { recursive: true, force: true });
})();
