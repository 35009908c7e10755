// node:repl over a pair of streams (not a terminal): each session row feeds its lines and returns
// what the REPL wrote, split at the writes; the completion rows return the completer's answer.
const repl = require("repl");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { PassThrough } = require("stream");

function session(lines, options = {}, setup = () => {}) {
  return new Promise((resolve) => {
    const input = new PassThrough();
    const output = new PassThrough();
    const written = [];
    output.on("data", (chunk) => written.push(String(chunk)));
    const server = repl.start({ prompt: "> ", input, output, terminal: false, useColors: false, ...options });
    setup(server);
    server.on("exit", () => resolve(written));
    for (const line of lines)
      input.write(line + "\n");
    input.end();
  });
}

const sessions = {
  "start values": ["1 + 1", "'text'", "[1, { a: 2 }]", "undefined", "null", "Symbol.for('x')", "new Map([[1, 2]])"],
  "start multi-line": ["function f(a) {", "  return a * 2;", "}", "f(21)", "[1,", "2]", "`one", "two`", "/* open", "comment */ 3", "({", "b: 1", "})"],
  "start object literal": ["{ a: 1 }", "{ a: 1 };", "{ let b = 2; b }"],
  "start errors": ["throw new TypeError('bad')", "throw 5", "throw null", "throw undefined", "throw { plain: true }", "(function thrower() { const e = new Error('x'); e.code = 'E_X'; throw e; })()", "await Promise.reject(7)"],
  "start engine errors": ["undefined_name", "1 2", "'open string"],
  "start underscore": ["21 * 2", "_ + 1", "throw new Error('kept')", "_error.message", "_ = 5", "_", "7", "_"],
  "start underscore error assigned": ["_error = 1", "throw new Error('late')", "_error"],
  "start declarations": ["let a = 1", "const b = a + 1", "class C {}", "b", "typeof C", "var v = 3", "v"],
  "start top-level await": ["await Promise.resolve(5)", "const w = await 6", "w"],
  "start commands": [".help", ".nope", "if (true) {", ".break", "1", ".clear", "typeof a", ".exit", "2"],
  "start break in a value": ["[1,", ".break", "3"],
  "start module globals": ["typeof path.join", "typeof require('fs').readFileSync", "module.id", "path = 1", "path"],
  "start sloppy this": ["this === globalThis", "typeof global"],
  // Nameless functions the input calls keep their frames; only the input's own top level and the
  // session below it are cut.
  "start error frames": ["function d(f) { f(); }", "function c() { d(function () { throw new Error('inner'); }); }", "c()",
    "(function () { throw new Error('iife'); })()", "const run = (f) => f(); run(() => { throw new Error('arrow'); })"],
  "start syntax errors": ["a +* b", "[1,\n2 +* 3]", "throw new SyntaxError('thrown')"],
};
const rows = {};
for (const [name, lines] of Object.entries(sessions))
  rows[name] = () => session(lines);
rows["start{ignoreUndefined}"] = () => session(["undefined", "void 0", "1"], { ignoreUndefined: true });
rows["start{replMode: REPL_MODE_STRICT}"] = () => session(["try { undeclared = 1 } catch (e) { e.name }", "this === undefined", "'use strict'; 2"], { replMode: repl.REPL_MODE_STRICT });
rows["start{replMode: REPL_MODE_STRICT} errors"] = () => session(["function f() { throw new Error('s'); }", "(function () { f(); })()", "a +* b"], { replMode: repl.REPL_MODE_STRICT });
// A program's own Error.prepareStackTrace is handed the input's frames only.
rows["start with Error.prepareStackTrace"] = () => {
  const saved = Error.prepareStackTrace;
  Error.prepareStackTrace = (error, sites) => [String(error), ...sites.map(String)].join(" <- ");
  return session(["function d(f) { f(); }", "d(function () { throw new Error('custom'); })", "throw new Error('top')"])
    .finally(() => { Error.prepareStackTrace = saved; });
};
rows["start{useGlobal}"] = () => session(["globalThis.fromRepl = 4", "typeof fromRepl"], { useGlobal: true }).then((out) => {
  const seen = globalThis.fromRepl;
  delete globalThis.fromRepl;
  return [out, seen];
});
rows["start{eval, writer}"] = () => session(["hello", "world"], {
  eval: (code, context, file, callback) => callback(null, code.trim().toUpperCase()),
  writer: (value) => "<" + value + ">",
});
rows["start{eval} recoverable"] = () => session(["a", "b", "c"], {
  eval(code, context, file, callback) {
    if (code.split("\n").length < 4)
      return callback(new repl.Recoverable(new SyntaxError("more")));
    callback(null, JSON.stringify(code));
  },
});
rows["start{prompt}"] = () => session(["1"], { prompt: "$ " });
rows["REPLServer#defineCommand"] = () => session([".greet kiv", ".help"], {}, (server) => {
  server.defineCommand("greet", { help: "Say hello", action(name) { this.output.write("hi " + name + "\n"); this.displayPrompt(); } });
  server.defineCommand("bare", function () { this.displayPrompt(); });
});
rows["REPLServer#save and .load"] = () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "repl-table-"));
  const file = path.join(dir, "saved.js");
  return session(["var kept = 40", "function more(n) {", "  return n + 2;", "}", ".save " + file, ".clear", "typeof kept", ".load " + file, "more(kept)"])
    .then((out) => {
      const saved = fs.readFileSync(file, "utf8");
      fs.rmSync(dir, { recursive: true });
      return [out.map((text) => text.split(dir).join("DIR")), saved];
    });
};
rows["REPLServer#clearBufferedCommand"] = () => session(["[1,", "2"], {}, (server) => {
  server.on("line", (line) => {
    if (line === "[1,")
      process.nextTick(() => server.clearBufferedCommand());
  });
});
rows["REPLServer 'reset' event"] = (record) => session([".clear"], {}, (server) => {
  server.on("reset", (context) => record("reset", context === server.context));
});
rows["REPLServer#lines"] = () => new Promise((resolve) => {
  const input = new PassThrough();
  const server = repl.start({ input, output: new PassThrough(), terminal: false });
  server.on("exit", () => resolve([...server.lines]));
  input.end("let x = {\n  a: 1\n}\n.nope\nx.a\n");
});

// Completion: commands, members, globals, declared names, require() names.
function completer(lines) {
  const server = repl.start({ prompt: "", input: new PassThrough(), output: new PassThrough(), terminal: false });
  server.context.someObject = { alpha: 1, alphabet: 2, Alpine: 3, beta: 4 };
  for (const line of lines)
    server.write(line + "\n");
  return (line) => new Promise((resolve) => server.complete(line, (error, result) => {
    resolve(error ? { error: String(error) } : result);
  }));
}
rows["REPLServer#complete commands"] = () => completer([])(".b").then((commands) => completer([])(".").then((all) => [commands, all]));
rows["REPLServer#complete members"] = () => completer([])("someObject.al");
rows["REPLServer#complete members of a prototype chain"] = () => completer(["var base = Object.create(null); base.inherited = 1;", "var child = Object.create(base); child.own = 2;"])("child.");
rows["REPLServer#complete globals"] = () => completer([])("someOb");
rows["REPLServer#complete declared names"] = () => completer(["var declaredVariable = 1"])("declaredV");
rows["REPLServer#complete require"] = () => completer([])("require('pa").then(([list, on]) => [list.filter(Boolean), on]);
rows["REPLServer#complete string literal members"] = () => completer([])("''.pad");
rows["REPLServer#complete nothing"] = () => completer([])("'closed'");
rows["REPLServer#complete literals"] = () => Promise.all(["['a'].le", "(1).toF", "`t`.repe", "''.length.toF", "[].length.toF"].map(completer([])));
rows["REPLServer#complete with no word begun"] = () => Promise.all(["foo(a, ", "1 + ", "{", "x = "].map(completer([])));
rows["REPLServer#complete unknown names"] = () => Promise.all(["a.b.c", "undefinedVar.", "someObject.missing.x"].map(completer([])));
// The editor mode fills in what the candidates share instead of listing them.
rows["REPLServer#complete in the editor mode"] = () => {
  const output = new PassThrough();
  const server = repl.start({ prompt: "", input: new PassThrough(), output, terminal: true, useColors: false });
  server.write(".editor\n");
  const ask = (line) => new Promise((resolve) => server.complete(line, (error, result) => resolve(result)));
  return Promise.all([ask("Uin"), ask("var log = console.l"), ask("zzz")]).then((answers) => {
    server.close();
    return answers;
  });
};

rows["writer"] = () => [repl.writer({ a: [1, { b: 2 }] }), repl.writer("s"), typeof repl.writer.options];
rows["Recoverable"] = () => {
  const error = new SyntaxError("x");
  const recoverable = new repl.Recoverable(error);
  return [recoverable instanceof SyntaxError, recoverable.err === error];
};
rows["builtinModules"] = () => [repl.builtinModules.includes("fs"), repl.builtinModules.some((name) => name.startsWith("_"))];
rows["start{breakEvalOnSigint, eval}"] = () => repl.start({ input: new PassThrough(), output: new PassThrough(), breakEvalOnSigint: true, eval: () => {} });

// The engine's messages are its own: sessions whose output carries one differ in that text only.
const differences = {
  "start engine errors": "the engine words its errors its own way (\"Can't find variable: undefined_name\", \"Unexpected number '2'\")",
};
module.exports = { module: "repl", rows, differences };
