// node:path, posix and win32: each function with ordinary, edge and wrong-typed arguments.
const path = require("path");
const rows = {};
const differences = {};
const knownDifferences = {};
// The argument errors of kiv's path functions name the argument as a property and give its typeof
// ('The "path" property must be of type string, got number'; basename's suffix is "ext"), kiv's own
// behaviour: one message for every native option reader. Code and class are node's.
const ownArgumentError = "argument errors read 'property ... got <typeof>' (one message for every native reader)";
// toNamespacedPath hands back what is not a string, as node's does; format takes an object;
// matchesGlob's argument errors are node's own.
const wrongType = (name, args) => name === "format" ? typeof args[0] !== "object" || args[0] === null
  : name !== "toNamespacedPath" && name !== "matchesGlob" && args.some((arg) => typeof arg !== "string");
// path.matchesGlob: wildcards, globstar, classes, braces, extglobs, hidden names, "."/".." folding,
// trailing slashes and the win32 forms (separators, drive letters).
const globCases = [
  ["a.js", "*.js"], [".a.js", "*.js"], ["a/b.js", "*.js"], ["a/b.js", "*/*.js"], ["a/b/c.js", "**/*.js"],
  ["c.js", "**/*.js"], [".x/c.js", "**/*.js"], ["a/.x/c.js", "a/**/c.js"], ["a/.x/c.js", "a/.x/*.js"], ["ab", "a?"],
  ["a/", "a?"], ["a", "a?"], ["abc", "a[bx]c"], ["abc", "a[!b]c"], ["abc", "a[^b]c"], ["a-c", "a[a-z]c"],
  ["a.c", "a[.]c"], ["a.js", "*.{js,ts}"], ["a.ts", "*.{js,ts}"], ["a.md", "*.{js,ts}"], ["a", "{a,b,c}"],
  ["ab", "{a,b}{b,c}"], ["a1", "a{1..3}"], ["!a", "!a"], ["b", "!a"], ["a", "!a"], ["a", "!!a"], ["#a", "#a"],
  ["a", "a/"], ["a/", "a"], ["a/", "a/"], ["a//b", "a/b"], ["./a", "a"], ["a", "./a"], ["a/b/../c", "a/c"],
  ["a/../b", "*/../b"], ["a*b", "a\\*b"], ["axb", "a\\*b"], ["a\\b", "a\\b"], ["A.js", "*.js"], ["a.JS", "*.js"],
  ["a/b/c", "a/**"], ["a", "a/**"], ["a/b/c", "**"], [".a", "**"], ["a/.b", "**"], ["a/b", "**/b"], ["b", "**/b"],
  ["a/b", "a/**/b"], ["a/x/y/b", "a/**/b"], ["a/b", "a**/b"], ["ab/b", "a**/b"], ["ab", "+(a|b)"], ["ab", "@(ab|c)"],
  ["x", "!(a|b)"], ["abab", "*(ab)"], ["", ""], ["a", ""], ["", "*"], [".", "*"], ["..", "*"], [".", ".*"],
  [".a", ".*"], ["a.b", ".*"], ["a", "[a"], ["[a", "[a"], ["a]", "a]"], ["C:/a/b.js", "C:\\a\\*.js"],
  ["C:\\a\\b.js", "C:/a/*.js"], ["c:\\a\\b.js", "C:\\a\\*.js"], ["a\\b", "a/b"], ["A", "a"], ["a/B.JS", "**/*.js"],
  ["\\\\srv\\share\\x", "\\\\srv\\share\\*"], ["a\\.b", "a\\*"], ["a/./b", "a/b"], ["a/b", "a/./b"], ["./a", "./a"],
  ["a/b/..", "a"], ["a/c", "a/b/../c"], ["a/b/../c", "a/b/../c"], ["a/b/../c", "a/*/../c"], ["a", "a*"], ["", "a*"],
  ["a/", "a/*"], ["a/b/", "a/*"], ["a/b/", "a/*/"], ["a/b", "a/*/"], ["a/b/", "**"], ["a/b/", "a/**"],
  ["a/", "a/**"], ["a", "**"], ["", "**"], ["/a", "**"], ["/a", "/**"], ["/", "/"], ["/", "/*"], ["/a", "*"],
  ["ab", ".(a|b)"], ["a.js", "*.+(js|ts)"], ["a", "!(a)"], [".a", "!(b)"], [".a", "*(.a)"], ["a", "@(a)"],
  ["abc", "a*c*"], ["a/b", "a?b"], ["a.b", "a?b"], ["a{b", "a{b"], ["a{b}", "a{b}"], ["ab", "a{b}"], ["a,b", "{a,b"],
  ["a1", "a{1..3..2}"], ["a2", "a{1..3..2}"], ["ac", "a{a..c}"], ["aa", "a[[:alpha:]]"], ["a1", "a[[:digit:]]"],
  ["a]", "a[]]"], ["a-", "a[a-]"], ["ab", "a[b-a]"], ["a/b", "a[/]b"], ["a.b", "a[.]b"], [".b", "[.]b"],
  ["x.b", "[!a]b"], [".b", "?b"], [".b", "\\.b"], ["a", "a**"], ["ab", "a**"], [".git/x", "**/x"], ["a/.git", "a/*"],
  ["a/.git", "a/.*"], ["A", "[A-Z]"], ["a", "[A-Z]"], ["é", "?"], ["😀", "?"], ["a*", "a[*]"], ["ab", "a[*]"],
  ["a\\", "a\\"], ["a/b", "a\\b"], ["ab", "a\\b"], ["C:\\a", "c:\\a"], ["C:\\A", "C:\\a"],
  ["//srv/share/x", "//srv/share/*"], ["\\\\srv\\share\\x", "//srv/share/*"], ["C:\\.x", "C:\\*"],
  ["C:\\a\\.b\\c", "C:\\**\\c"], ["C:\\a\\b\\c", "C:\\**\\c"], ["a", "[[:alpha:][:digit:]]"], ["1", "[![:alpha:]]"],
  ["a", "[![:alpha:]]"], [" ", "[[:graph:]]"], ["x", "[[:graph:]]"], ["x", "[^[:graph:]]"], ["é", "[[:lower:]]"],
  ["a", "[[:bogus:]]"], ["[", "[[]"], ["a", "[a-c-e]"], ["-", "[a-c-e]"], ["b", "[!]"], ["a/b", "a/!(c)"],
  ["a/c", "a/!(c)"], ["ab.js", "!(*.ts)"], ["a.ts", "!(*.ts)"], ["a.ts", "a!(.js)"], ["a.js", "a!(.js)"],
  ["abc", "+(a|b)c"], ["c", "*(a|b)c"], ["abc", "?(a|b)c"], ["x", "@(a|b)"], ["a|b", "a|b"], ["a(b", "a(b"],
  ["+(a", "+(a"], ["a", "{,a}"], ["", "{,a}"], ["ab", "a{,b}"], ["a", "a{,b}"], ["x/y", "{x,y}/{y,z}"],
  ["10", "{8..10}"], ["a", "{c..a}"], ["b", "{a..e..2}"], ["c", "{a..e..2}"], ["a..b", "a..b"], ["a/b", "a/**/**/b"],
  ["a/b/c/d", "a/**/c/**"], ["a/b/.c/d", "a/**/d"], ["a/b/.c/d", "a/**/.c/d"], ["x/../y", "x/../y"],
  ["../y", "../*"], ["../y", "*/y"], ["..", "**"], ["a/..", "a/**"],
];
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
  matchesGlob: [["/a/b.js", "/a/*.js"], ["a/b/c.ts", "**/*.ts"], ["a.js", "*.ts"], ["C:\\a\\b.js", "C:\\a\\*.js"], ["x", 1], [1, "x"],
    ...globCases],
};
for (const [name, argumentLists] of Object.entries(cases)) {
  for (const flavour of ["posix", "win32"]) {
    for (const args of argumentLists) {
      const row = `${flavour}.${name} ${JSON.stringify(args)}`;
      rows[row] = () => path[flavour][name](...args);
      if (wrongType(name, args)) differences[row] = ownArgumentError;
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
module.exports = { module: "path", rows, differences, knownDifferences };
