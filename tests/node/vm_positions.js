// Where vm-compiled code says its frames are: compileFunction's body starts at the line and column
// given (its first line takes the column offset), as a Script's text does, in err.stack and in the
// call sites Error.prepareStackTrace gets.
const vm = require("vm");
const place = (stack) => {
  const frame = stack.split("\n").find((line) => line.startsWith("    at "));
  const match = /([^ (]+):(\d+):(\d+)\)?$/.exec(frame);
  return match ? `${match[1]}:${match[2]}:${match[3]}` : frame;
};
const sites = (f) => {
  const saved = Error.prepareStackTrace;
  Error.prepareStackTrace = (error, calls) => calls.slice(0, 2).map((c) => `${c.getFileName()}:${c.getLineNumber()}:${c.getColumnNumber()}`).join(" ");
  try { return f(); } finally { Error.prepareStackTrace = saved; }
};
const rows = [
  ["compileFunction", () => vm.compileFunction('return new Error("e").stack', [], { filename: "f.js" })()],
  ["second line", () => vm.compileFunction('\n  return new Error("e").stack', [], { filename: "f.js" })()],
  ["line and column offsets", () => vm.compileFunction('return new Error("e").stack', [], { filename: "f.js", lineOffset: 3, columnOffset: 5 })()],
  ["offsets, second line", () => vm.compileFunction('\nreturn new Error("e").stack', [], { filename: "f.js", lineOffset: 3, columnOffset: 5 })()],
  ["line offset 1", () => vm.compileFunction('return new Error("e").stack', [], { filename: "f.js", lineOffset: 1 })()],
  ["params", () => vm.compileFunction("return new Error(a + b).stack", ["a", "b"], { filename: "f.js" })("x", "y")],
  ["context extensions", () => vm.compileFunction('return new Error("e").stack', [], { filename: "f.js", contextExtensions: [{ q: 1 }] })()],
  ["parsing context", () => vm.compileFunction('return new Error("e").stack', [], { filename: "f.js", parsingContext: vm.createContext({}) })()],
  ["inner function", () => vm.compileFunction('function inner() {\n  return new Error("e").stack;\n}\nreturn inner();', [], { filename: "f.js" })()],
  ["thrown", () => { try { vm.compileFunction('  throw new TypeError("t")', [], { filename: "f.js" })(); } catch (e) { return e.stack; } }],
  ["Script", () => new vm.Script('0, new Error("e").stack', { filename: "s.js" }).runInThisContext()],
  ["Script offsets", () => new vm.Script('0, new Error("e").stack', { filename: "s.js", lineOffset: 2, columnOffset: 4 }).runInThisContext()],
  ["runInThisContext", () => vm.runInThisContext('\n new Error("e").stack', { filename: "r.js", lineOffset: 1 })],
  ["runInNewContext", () => vm.runInNewContext('new Error("e").stack', {}, { filename: "n.js", lineOffset: 7, columnOffset: 2 })],
];
for (const [name, run] of rows) console.log(`${name}: ${place(run())}`);
console.log("call sites:", sites(() => vm.compileFunction("return new Error().stack", [], { filename: "c.js" })()).split(" ")[0]);
console.log("call sites, offsets:", sites(() => vm.compileFunction("\n  return new Error().stack", [], { filename: "c.js", lineOffset: 4, columnOffset: 9 })()).split(" ")[0]);
