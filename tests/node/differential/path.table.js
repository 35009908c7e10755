// node:path, posix and win32: each function with ordinary, edge and wrong-typed arguments.
const path = require("path");
const rows = {};
const differences = {};
const knownDifferences = {};
// The argument errors of kiv's path functions name the argument as a property and give its typeof
// ('The "path" property must be of type string, got number'; basename's suffix is "ext"), kiv's own
// behaviour: one message for every native option reader. Code and class are node's.
const ownArgumentError = "argument errors read 'property ... got <typeof>' (one message for every native reader)";
// toNamespacedPath hands back what is not a string, as node's does; format takes an object.
const wrongType = (name, args) => name === "format" ? typeof args[0] !== "object" || args[0] === null
  : name !== "toNamespacedPath" && args.some((arg) => typeof arg !== "string");
const cases = {
  basename: [["/a/b.txt"], ["/a/b.txt", ".txt"], ["/a/b/"], ["b.txt", "b.txt"], [""], ["C:\\a\\b.js", ".js"], ["\\\\server\\share\\"], [5], ["/a", 5]],
  dirname: [["/a/b/c"], ["/a"], ["a"], [""], ["//a"], ["C:\\a\\b"], ["C:"], ["\\\\srv\\share\\x"], [null]],
  extname: [["a.b.c"], [".bashrc"], ["a."], ["a/b.c/d"], ["..."], ["C:\\x.y\\z"], [{}]],
  isAbsolute: [["/a"], ["a"], [""], ["C:\\a"], ["C:a"], ["\\\\x"], ["//x"], [1]],
  join: [["a", "b"], ["/a", "../../b"], ["a", "", "b/"], [], [""], ["C:", "a"], ["\\\\srv", "share"], ["a", 1]],
  normalize: [["/a//b/../c/."], ["a/.."], [""], ["./"], ["C:\\a\\..\\..\\b"], ["C:"], ["\\\\?\\C:\\x"], ["//a//b"], [undefined]],
  relative: [["/a/b/c", "/a/d"], ["/a", "/a"], ["/", "/a/b"], ["C:\\a\\b", "C:\\a\\c"], ["C:\\a", "D:\\b"], ["\\\\s\\x\\a", "\\\\s\\x\\b"], ["/a", 2]],
  resolve: [["/a", "b", "../c"], ["/a", "/b"], ["C:\\a", "b"], ["C:\\a", "D:b"], ["\\\\s\\share", "x"], ["/x", {}]],
  parse: [["/home/u/f.txt"], ["f"], ["/"], [""], ["C:\\p\\f.e"], ["\\\\s\\share\\f"], ["./.a"], [3]],
  format: [[{ dir: "/a", base: "b.c" }], [{ root: "/", name: "f", ext: ".e" }], [{ root: "/", name: "f", ext: "e" }], [{ dir: "C:\\a", name: "x" }], [{}], [null], ["s"]],
  toNamespacedPath: [["/a"], ["C:\\a\\b"], ["\\\\s\\share\\x"], ["a"], [5]],
  matchesGlob: [["/a/b.js", "/a/*.js"], ["a/b/c.ts", "**/*.ts"], ["a.js", "*.ts"], ["C:\\a\\b.js", "C:\\a\\*.js"], ["x", 1], [1, "x"]],
};
for (const [name, argumentLists] of Object.entries(cases)) {
  for (const flavour of ["posix", "win32"]) {
    for (const args of argumentLists) {
      const row = `${flavour}.${name} ${JSON.stringify(args)}`;
      rows[row] = () => path[flavour][name](...args);
      if (name === "matchesGlob") knownDifferences[row] = "path.matchesGlob is missing";
      else if (wrongType(name, args)) differences[row] = ownArgumentError;
    }
  }
  rows[`${name} is posix's`] = () => path[name] === path.posix[name];
}
for (const flavour of ["posix", "win32"]) {
  rows[`${flavour}.sep`] = () => path[flavour].sep;
  rows[`${flavour}.delimiter`] = () => path[flavour].delimiter;
  rows[`${flavour}.posix ${flavour}.win32 are the two`] = () => [path[flavour].posix === path.posix, path[flavour].win32 === path.win32];
}
rows["sep"] = () => path.sep;
rows["delimiter"] = () => path.delimiter;
rows["posix.posix"] = () => path.posix.posix === path.posix;
rows["posix.win32"] = () => path.posix.win32 === path.win32;
rows["win32.posix"] = () => path.win32.posix === path.posix;
rows["win32.win32"] = () => path.win32.win32 === path.win32;
rows["path's own keys"] = () => Object.keys(path).sort();
knownDifferences["path's own keys"] = "path.matchesGlob is missing";
module.exports = { module: "path", rows, differences, knownDifferences };
