// Prints every package installed under a project's node_modules, one "path name@version" line per
// folder, sorted: the folders as Node would find them, read from each package.json. Links
// (workspace members, "file:" folders) print "path -> link".
const fs = require("fs");
const path = require("path");
const root = path.resolve(process.argv[2] || ".");
const lines = [];
const pending = ["node_modules"];
while (pending.length) {
  const folder = pending.pop();
  let names;
  try { names = fs.readdirSync(path.join(root, folder)); } catch { continue; }
  const packages = [];
  for (const name of names) {
    if (name.startsWith(".")) continue;
    if (name.startsWith("@")) {
      for (const inner of fs.readdirSync(path.join(root, folder, name))) packages.push(name + "/" + inner);
    } else packages.push(name);
  }
  for (const name of packages) {
    const at = folder + "/" + name;
    const stat = fs.lstatSync(path.join(root, at));
    if (stat.isSymbolicLink()) { lines.push(at + " -> link"); continue; }
    let json = {};
    try { json = JSON.parse(fs.readFileSync(path.join(root, at, "package.json"), "utf8")); } catch {}
    lines.push(at + " " + json.name + "@" + json.version);
    pending.push(at + "/node_modules");
  }
}
console.log(lines.sort().join("\n"));
