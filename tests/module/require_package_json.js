// What require does with a package.json it cannot use, as node does: one that is no JSON stops
// require with the parser's SyntaxError named after the file (the folder's main, a package's
// files, a ".js" file's scope; require.resolve reads only the first two); a "main" naming no file
// falls back to the folder's index with DEP0128, or with no index names that main.
const fs = require("fs");
const os = require("os");
const path = require("path");

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "require-package-json-")));
const write = (name, text) => {
  fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
};
write("node_modules/bad/package.json", '{ "name": "bad",\n  "main": x }');
write("node_modules/bad/index.js", "module.exports = 'bad';");
write("node_modules/bad/lib.js", "module.exports = 'bad lib';");
write("node_modules/bad/data.json", '"bad data"');
write("local/package.json", "{bad");
write("local/index.js", "module.exports = 'local';");
write("local/data.json", '"local data"');
write("local/inner/package.json", '{"type":"commonjs"}');
write("local/inner/x.js", "module.exports = 'inner';");
write("node_modules/badmain/package.json", '{"main":"missing.js"}');
write("node_modules/badmain/index.js", "module.exports = 'badmain index';");
write("node_modules/badmain-dir/package.json", '{"main":"./lib/"}');
write("node_modules/badmain-dir/index.js", "module.exports = 'badmain-dir index';");
write("node_modules/nomain/package.json", '{"main":"gone.js"}');
write("node_modules/goodmain/package.json", '{"main":"lib/entry"}');
write("node_modules/goodmain/lib/entry.js", "module.exports = 'goodmain';");
write("node_modules/emptymain/package.json", '{"main":""}');
write("node_modules/emptymain/index.js", "module.exports = 'emptymain';");
write("main.js", "exports.need = (s) => require(s); exports.where = (s) => require.resolve(s);");
write("other/main.js", "exports.need = (s) => require(s);");

const app = require(path.join(root, "main.js"));
const other = require(path.join(root, "other/main.js"));
const shown = (text) => String(text).split(root).join("<root>");
// The parser's own words after "Error parsing <file>: " are the engine's. A failed resolve is the
// runtime's own ResolveMessage class, so only the parser's errors show their class.
const failure = (e) => {
  const parsing = e.message.startsWith("Error parsing ");
  const message = parsing ? e.message.slice(0, e.message.indexOf(": ") + 1) + " ..." : e.message;
  return `${parsing ? e.name + " " : ""}${e.code} ${shown(message)} path=${shown(e.path)}` + (e.requestPath ? ` requestPath=${e.requestPath}` : "");
};
const rows = [
  ["require", "bad"], ["require", "bad/lib.js"], ["require", "bad/data.json"], ["require", "./node_modules/bad"],
  ["require", "./local"], ["require", "./local/index.js"], ["require", "./local/data.json"], ["require", "./local/inner/x.js"],
  ["resolve", "bad"], ["resolve", "./local"], ["resolve", "./local/index.js"],
  ["require", "badmain"], ["require", "badmain"], ["require", "./node_modules/badmain"], ["other", "../node_modules/badmain"],
  ["require", "badmain-dir"], ["require", "nomain"], ["resolve", "./node_modules/nomain"],
  ["require", "goodmain"], ["require", "emptymain"],
];
const warnings = [];
// Collected and printed in order, instead of to standard error.
process.removeAllListeners("warning");
process.on("warning", (w) => warnings.push(w.name + " " + w.code + " " + shown(w.message)));
for (const [how, specifier] of rows) {
  let outcome;
  try {
    const value = how === "resolve" ? app.where(specifier) : how === "other" ? other.need(specifier) : app.need(specifier);
    outcome = "ok " + shown(value);
  } catch (e) {
    outcome = failure(e);
  }
  console.log(how + " " + specifier + ": " + outcome);
}
setImmediate(() => {
  console.log(warnings.join("\n"));
  fs.rmSync(root, { recursive: true, force: true });
});
