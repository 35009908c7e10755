// Compares a table's rows as node ran them with the same rows as kiv ran them, and prints a summary:
// calls, matching, differing (on purpose, with the reason, or not), and the module's exports no row
// calls yet. A row name begins with what it calls ("join", "Buffer.from", "URL#href",
// "parse{maxKeys}" for an option). Fails on a difference the table does not list, and on a listed
// one that no longer differs.
// usage: compare.js <table.js> <node output> <kiv output> [exports list]
const fs = require("fs");
const path = require("path");
const [tableFile, nodeFile, kivFile, exportsFile] = process.argv.slice(2);
const table = require(path.resolve(tableFile));
const read = (file) => new Map(fs.readFileSync(file, "utf8").split("\n").filter(Boolean)
  .map((line) => JSON.parse(line)).map((row) => [row.name, JSON.stringify(row)]));
const node = read(nodeFile);
const kiv = read(kivFile);
const onPurpose = table.differences ?? {};
// Differences found and not fixed yet: printed and counted apart, so the table passes while they wait.
const known = table.knownDifferences ?? {};

let matching = 0, differing = 0, unexpected = 0, ownBehaviour = 0, waiting = 0;
const lines = [];
for (const name of Object.keys(table.rows)) {
  const expected = node.get(name), got = kiv.get(name);
  if (expected === undefined) { lines.push(`  ${name}: no node result (the stored output is older than the table)`); unexpected++; continue; }
  if (expected === got) {
    matching++;
    if (name in onPurpose || name in known) { lines.push(`  ${name}: listed as differing but matches node now`); unexpected++; }
    continue;
  }
  differing++;
  if (name in onPurpose) { ownBehaviour++; lines.push(`  ${name}: differs, kiv's own behaviour: ${onPurpose[name]}`); continue; }
  if (name in known) { waiting++; lines.push(`  ${name}: differs, not fixed yet: ${known[name]}`); continue; }
  unexpected++;
  lines.push(`  ${name}: differs\n    node: ${expected}\n    kiv:  ${got ?? "(no row: the run stopped)"}`);
}
for (const name of [...Object.keys(onPurpose), ...Object.keys(known)]) {
  if (!(name in table.rows)) { lines.push(`  ${name}: listed as differing but no such row`); unexpected++; }
}

const moduleName = table.module;
let coverage = "";
if (exportsFile) {
  const exported = fs.readFileSync(exportsFile, "utf8").split("\n").filter((line) => line.startsWith(moduleName + " "))
    .map((line) => line.slice(moduleName.length + 1));
  const called = new Set(Object.keys(table.rows).map((name) => name.split(" ")[0]));
  // "parse{maxKeys}" also calls "parse"; "listen{port}{host}" calls listen with each of its options.
  for (const name of [...called]) {
    if (!name.includes("{")) continue;
    const base = name.slice(0, name.indexOf("{"));
    called.add(base);
    for (const [, key] of name.matchAll(/\{([^}]*)\}/g)) called.add(`${base}{${key}}`);
  }
  const missing = exported.filter((name) => !called.has(name));
  coverage = `; exports not called yet: ${missing.length} of ${exported.length}` + (missing.length ? ` (${missing.join(" ")})` : "");
}
console.log(`${moduleName}: ${Object.keys(table.rows).length} calls, ${matching} matching, ${differing} differing` +
  ` (${ownBehaviour} kiv's own, ${waiting} not fixed yet, ${differing - ownBehaviour - waiting} unexpected)${coverage}`);
for (const line of lines) console.log(line);
process.exitCode = unexpected > 0 ? 1 : 0;
