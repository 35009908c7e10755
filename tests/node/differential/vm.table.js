// node:vm: scripts, contexts and compiled functions with each option, what a contextified object
// shows of the definitions a script makes in it, the file, line and column that stacks report,
// the shapes of cached data and measured memory, the modules' states, and the argument errors.
// Engine-written message texts (a reference or syntax error's wording) are reduced to the class.
const vm = require("vm");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return errorFacts(error); } };
const errorFacts = (error) => error && typeof error === "object"
  ? [error.name, error.code, error.code ? error.message : "(engine text)"]
  : ["thrown", typeof error];
// The first frame of a stack line, "file:line:column" only.
const firstFrame = (stack) => {
  const line = String(stack).split("\n").find((text) => /^\s+at /.test(text)) ?? "";
  return (line.match(/\(?([^ ()]+:\d+:\d+)\)?$/) ?? [])[1];
};
const badValues = [1, true, null, "x", Symbol.iterator, () => {}];

// Script and its options.
rows["Script"] = () => {
  const script = new vm.Script("1 + 1");
  return [typeof script.runInThisContext, script.cachedDataRejected, script.sourceMapURL, script.runInThisContext()];
};
rows["Script bad code"] = () => badValues.concat([undefined]).map((code) => attempt(() => new vm.Script(code).runInThisContext()));
rows["Script syntax error"] = () => ["(", "let let = 1", "return 1", "}"].map((code) => attempt(() => new vm.Script(code)));
rows["Script bad options"] = () => [1, "x", true].map((options) => attempt(() => new vm.Script("1", options)));
rows["Script{filename}"] = () => [
  firstFrame(new vm.Script("new Error().stack", { filename: "named.js" }).runInThisContext()),
  firstFrame(new vm.Script("new Error().stack").runInThisContext()),
  ...[1, null, {}].map((filename) => attempt(() => new vm.Script("1", { filename }))),
];
rows["Script{lineOffset}"] = () => [
  firstFrame(new vm.Script("\nnew Error().stack", { filename: "l.js", lineOffset: 10 }).runInThisContext()),
  firstFrame(new vm.Script("new Error().stack", { filename: "l.js", lineOffset: -1 }).runInThisContext()),
  ...["1", 1.5, 2 ** 31, NaN].map((lineOffset) => attempt(() => new vm.Script("1", { lineOffset }))),
];
// A negative offset moves the text's lines up: its third line is line 1.
rows["Script{lineOffset} negative"] = () => [firstFrame(new vm.Script("\n\nnew Error().stack", { filename: "up.js", lineOffset: -2 }).runInThisContext()),
  firstFrame(new vm.Script("\n\n\nnew Error().stack", { filename: "up.js", lineOffset: -1 }).runInThisContext())];
// Lines above the first show as they are: line 0 as the file name alone, negative lines with their
// sign, in the stack text, in a call site's getLineNumber and in the place a thrown error names.
rows["Script{lineOffset} above the first line"] = () => {
  const atLine = (stack) => String(stack).split("\n").find((text) => /^\s+at /.test(text))?.trim();
  const lineNumbers = (code, options) => {
    const saved = Error.prepareStackTrace;
    Error.prepareStackTrace = (error, sites) => sites.slice(0, 1).map((site) => [site.getLineNumber(), site.getColumnNumber()]);
    try { return new vm.Script(code, options).runInThisContext(); } finally { Error.prepareStackTrace = saved; }
  };
  const thrown = (code, options) => { try { new vm.Script(code, options).runInThisContext(); } catch (error) { return [String(error.stack).split("\n")[0], atLine(error.stack)]; } };
  return [
    ...[-1, -3, -6].map((lineOffset) => atLine(new vm.Script("\n\nnew Error().stack", { filename: "up.js", lineOffset }).runInThisContext())),
    atLine(new vm.Script("new Error().stack", { filename: "up.js", lineOffset: -1, columnOffset: 4 }).runInThisContext()),
    lineNumbers("new Error().stack", { filename: "up.js", lineOffset: -1 }), lineNumbers("\nnew Error().stack", { filename: "up.js", lineOffset: -4 }),
    thrown("throw new Error('x')", { filename: "up.js", lineOffset: -1 }), thrown("\n\nthrow new Error('x')", { filename: "up.js", lineOffset: -5 }),
    atLine(vm.compileFunction("return new Error().stack", [], { filename: "f.js", lineOffset: -1 })()),
    atLine(vm.compileFunction("\n\nreturn new Error().stack", [], { filename: "f.js", lineOffset: -4 })()),
  ];
};
rows["Script{columnOffset}"] = () => [
  firstFrame(new vm.Script("new Error().stack", { filename: "c.js", columnOffset: 7 }).runInThisContext()),
  firstFrame(new vm.Script("\nnew Error().stack", { filename: "c.js", columnOffset: 7 }).runInThisContext()),
  ...["1", 1.5, {}].map((columnOffset) => attempt(() => new vm.Script("1", { columnOffset }))),
];
rows["Script{produceCachedData}"] = () => {
  const script = new vm.Script("function f() { return 1 } f()", { produceCachedData: true });
  return [typeof script.cachedDataProduced, Buffer.isBuffer(script.cachedData), attempt(() => new vm.Script("1", { produceCachedData: 1 }))];
};
rows["Script{cachedData}"] = () => {
  const data = new vm.Script("1 + 2").createCachedData();
  const again = new vm.Script("1 + 2", { cachedData: data });
  return [typeof again.cachedDataRejected, again.runInThisContext(),
    ...[1, "x", {}].map((cachedData) => attempt(() => new vm.Script("1", { cachedData })))];
};
rows["Script{importModuleDynamically}"] = () => [1, "x", {}].map((importModuleDynamically) => attempt(() => new vm.Script("1", { importModuleDynamically })));
rows["Script#createCachedData"] = () => {
  const data = new vm.Script("let a = 1; a").createCachedData();
  return [Buffer.isBuffer(data), data instanceof Uint8Array];
};
rows["Script#runInThisContext"] = () => {
  globalThis.vmTableValue = 3;
  const result = new vm.Script("vmTableValue * 2").runInThisContext();
  delete globalThis.vmTableValue;
  return result;
};
rows["Script#runInThisContext bad options"] = () => [1, "x", { timeout: -1 }, { timeout: "1" }, { timeout: 0 }, { breakOnSigint: 1 }, { displayErrors: 1 }]
  .map((options) => attempt(() => new vm.Script("1").runInThisContext(options)));
rows["Script#runInThisContext{timeout}"] = () => [attempt(() => new vm.Script("while (true) {}").runInThisContext({ timeout: 20 })), new vm.Script("5").runInThisContext({ timeout: 1000 })];
rows["Script#runInThisContext{breakOnSigint}"] = () => new vm.Script("6").runInThisContext({ breakOnSigint: true });
rows["Script#runInThisContext{displayErrors}"] = () => attempt(() => new vm.Script("throw new TypeError('shown')").runInThisContext({ displayErrors: false }));
rows["Script#runInContext"] = () => {
  const context = vm.createContext({ x: 2 });
  const script = new vm.Script("x *= 3; y = x + 1; typeof require");
  return [script.runInContext(context), context.x, context.y];
};
rows["Script#runInContext bad context"] = () => [undefined, null, 1, {}, "x"].map((context) => attempt(() => new vm.Script("1").runInContext(context)));
rows["Script#runInContext{timeout}"] = () => attempt(() => new vm.Script("for (;;) {}").runInContext(vm.createContext(), { timeout: 20 }));
rows["Script#runInNewContext"] = () => {
  const sandbox = { n: 4 };
  const result = new vm.Script("n + (typeof console)").runInNewContext(sandbox);
  return [result, vm.isContext(sandbox), new vm.Script("typeof n").runInNewContext()];
};
rows["Script#runInNewContext{contextName}{contextOrigin}"] = () => [
  new vm.Script("1").runInNewContext({}, { contextName: "named", contextOrigin: "https://example.com" }),
  attempt(() => new vm.Script("1").runInNewContext({}, { contextName: 1 })),
  attempt(() => new vm.Script("1").runInNewContext({}, { contextOrigin: 1 })),
];
rows["Script#runInNewContext{contextCodeGeneration}"] = () => [
  attempt(() => new vm.Script("eval('1')").runInNewContext({}, { contextCodeGeneration: { strings: false } })),
  attempt(() => new vm.Script("new Function('return 2')()").runInNewContext({}, { contextCodeGeneration: { strings: false } })),
  new vm.Script("eval('3')").runInNewContext({}, { contextCodeGeneration: { strings: true } }),
  attempt(() => new vm.Script("1").runInNewContext({}, { contextCodeGeneration: 1 })),
  attempt(() => new vm.Script("1").runInNewContext({}, { contextCodeGeneration: { wasm: 1 } })),
];
rows["Script#runInNewContext{microtaskMode}"] = () => [
  new vm.Script("let seen = 0; Promise.resolve().then(() => seen = 1); seen").runInNewContext({}, { microtaskMode: "afterEvaluate" }),
  attempt(() => new vm.Script("1").runInNewContext({}, { microtaskMode: "never" })),
];
rows["Script#runInNewContext{filename}{lineOffset}{columnOffset}"] = () => firstFrame(new vm.Script("new Error().stack").runInNewContext({}, { filename: "ignored.js", lineOffset: 5, columnOffset: 2 }));
// The run methods take the place options of the constructor too; the script keeps its own.
rows["Script#runInContext{filename}{lineOffset}{columnOffset}"] = () => firstFrame(new vm.Script("new Error().stack", { filename: "own.js" }).runInContext(vm.createContext(), { filename: "run.js", lineOffset: 3, columnOffset: 3 }));
rows["Script#runInContext{displayErrors}"] = () => [attempt(() => new vm.Script("throw new Error('d')").runInContext(vm.createContext(), { displayErrors: false })), attempt(() => new vm.Script("1").runInContext(vm.createContext(), { displayErrors: "yes" }))];
rows["Script#runInContext{breakOnSigint}"] = () => [new vm.Script("10").runInContext(vm.createContext(), { breakOnSigint: true }), attempt(() => new vm.Script("1").runInContext(vm.createContext(), { breakOnSigint: "yes" }))];
rows["Script#runInNewContext{timeout}"] = () => [attempt(() => new vm.Script("for (;;);").runInNewContext({}, { timeout: 10 })), attempt(() => new vm.Script("1").runInNewContext({}, { timeout: 0 })), attempt(() => new vm.Script("1").runInNewContext({}, { timeout: 2 ** 32 }))];
rows["Script#runInNewContext{breakOnSigint}{displayErrors}"] = () => [new vm.Script("11").runInNewContext({}, { breakOnSigint: true, displayErrors: false }), attempt(() => new vm.Script("1").runInNewContext({}, { breakOnSigint: 0 }))];
rows["Script#runInThisContext{filename}{lineOffset}{columnOffset}"] = () => firstFrame(new vm.Script("new Error().stack", { filename: "own.js", lineOffset: 1 }).runInThisContext({ filename: "run.js", lineOffset: 7, columnOffset: 7 }));
rows["Script#runInContext result"] = () => {
  const context = vm.createContext({});
  return [new vm.Script("[1, 2]").runInContext(context) instanceof Array, new vm.Script("({ a: 1 })").runInContext(context).constructor === Object, typeof new vm.Script("Symbol('s')").runInContext(context),
    new vm.Script("undefined").runInContext(context), new vm.Script("var z = 1").runInContext(context), new vm.Script("function q() {}").runInContext(context), new vm.Script("1; 2; 3").runInContext(context)];
};
rows["Script#cachedData"] = () => [new vm.Script("1").cachedData, new vm.Script("1", { produceCachedData: true }).cachedData instanceof Buffer];
rows["Script#cachedDataProduced"] = () => [new vm.Script("1").cachedDataProduced, typeof new vm.Script("1", { produceCachedData: true }).cachedDataProduced];
rows["Script#cachedDataRejected"] = () => [new vm.Script("1").cachedDataRejected, typeof new vm.Script("1", { cachedData: Buffer.from("garbage") }).cachedDataRejected];
rows["Script#sourceMapURL"] = () => [new vm.Script("1\n//# sourceMappingURL=map.json").sourceMapURL, new vm.Script("1").sourceMapURL, new vm.Script("/*# sourceMappingURL=x.map */ 1").sourceMapURL];

// createContext and contextified objects.
rows["createContext"] = () => {
  const sandbox = { a: 1 };
  const context = vm.createContext(sandbox);
  return [context === sandbox, vm.isContext(context), Object.keys(context), vm.isContext(vm.createContext())];
};
rows["createContext bad"] = () => [1, "x", true, Symbol.iterator].map((value) => attempt(() => vm.createContext(value)));
rows["createContext twice"] = () => { const c = vm.createContext({}); return vm.createContext(c) === c; };
rows["createContext{name}{origin}"] = () => [
  vm.isContext(vm.createContext({}, { name: "n", origin: "https://a.example" })),
  ...[{ name: 1 }, { origin: 1 }, { origin: {} }, 1, "x"].map((options) => attempt(() => vm.createContext({}, options))),
];
rows["createContext{codeGeneration}"] = () => {
  const context = vm.createContext({}, { codeGeneration: { strings: false } });
  return [attempt(() => vm.runInContext("eval('1 + 1')", context)), attempt(() => vm.runInContext("Function('return 1')", context)),
    ...[{ codeGeneration: 1 }, { codeGeneration: { strings: 1 } }, { codeGeneration: { wasm: "x" } }].map((options) => attempt(() => vm.createContext({}, options)))];
};
rows["createContext{microtaskMode}"] = () => {
  const context = vm.createContext({ order: [] }, { microtaskMode: "afterEvaluate" });
  vm.runInContext("Promise.resolve().then(() => order.push('micro')); order.push('sync')", context);
  return [context.order.slice(), attempt(() => vm.createContext({}, { microtaskMode: "sometimes" })), attempt(() => vm.createContext({}, { microtaskMode: 1 }))];
};
rows["createContext{importModuleDynamically}"] = () => attempt(() => vm.createContext({}, { importModuleDynamically: 1 }));
rows["createContext DONT_CONTEXTIFY"] = () => {
  const context = vm.createContext(vm.constants.DONT_CONTEXTIFY);
  return [typeof context, vm.isContext(context), vm.runInContext("globalThis.q = 1; q", context), context.q, typeof context.Array];
};
rows["isContext"] = () => [vm.isContext({}), vm.isContext(vm.createContext()), ...badValues.map((value) => attempt(() => vm.isContext(value)))];
rows["contextified definitions"] = () => {
  const sandbox = { kept: 1 };
  vm.createContext(sandbox);
  vm.runInContext(`
    var declared = 2; let lexical = 3; const constant = 4; function named() {} class Klass {}
    assigned = 5; this.onThis = 6; globalThis.onGlobal = 7;
    Object.defineProperty(globalThis, "defined", { value: 8, enumerable: false, configurable: true });
    Object.defineProperty(this, "getter", { get() { return 9; }, enumerable: true, configurable: true });
  `, sandbox);
  const descriptor = (name) => { const d = Object.getOwnPropertyDescriptor(sandbox, name); return d && { value: d.value, get: typeof d.get, enumerable: d.enumerable, writable: d.writable, configurable: d.configurable }; };
  return [Object.keys(sandbox), ["declared", "lexical", "named", "assigned", "defined", "getter", "kept"].map(descriptor)];
};
rows["contextified reads"] = () => {
  const sandbox = { x: 1 };
  Object.defineProperty(sandbox, "lazy", { get() { return "got"; }, enumerable: true });
  vm.createContext(sandbox);
  return vm.runInContext(`[typeof x, lazy, typeof globalThis, globalThis === this, typeof Object, typeof setTimeout, typeof console,
    Object.prototype.toString.call(globalThis), "x" in globalThis, delete globalThis.x, typeof x]`, sandbox);
};
rows["contextified Symbol.toStringTag"] = () => {
  const sandbox = vm.createContext({});
  const tagged = vm.createContext({ [Symbol.toStringTag]: "Tagged" });
  return [Object.prototype.toString.call(sandbox), Object.prototype.toString.call(tagged), vm.runInContext("Object.prototype.toString.call(globalThis)", tagged)];
};
rows["contextified identity"] = () => {
  const sandbox = vm.createContext({});
  const inner = vm.runInContext("globalThis", sandbox);
  const innerArray = vm.runInContext("[]", sandbox);
  return [inner === sandbox, innerArray instanceof Array, Array.isArray(innerArray), vm.runInContext("this", sandbox) === inner,
    vm.runInContext("Object.getPrototypeOf(globalThis) === Object.prototype", sandbox)];
};
rows["contextified frozen"] = () => {
  const sandbox = vm.createContext(Object.freeze({ fixed: 1 }));
  return [attempt(() => vm.runInContext("fixed = 2; fixed", sandbox)), attempt(() => vm.runInContext("'use strict'; fixed = 2", sandbox)), attempt(() => vm.runInContext("newName = 3; typeof newName", sandbox))];
};
rows["contextified errors"] = () => {
  const context = vm.createContext({});
  const caught = (code) => { try { vm.runInContext(code, context); } catch (error) { return [error.name, error instanceof Error, error.constructor === vm.runInContext(error.name, context)]; } };
  return [caught("missing.value"), caught("null.x"), caught("throw new RangeError('r')"), caught("(")];
};

// The run functions.
rows["runInThisContext"] = () => [vm.runInThisContext("typeof require"), vm.runInThisContext("1 + 1", "file.js"), firstFrame(vm.runInThisContext("new Error().stack", "named.js"))];
rows["runInThisContext error places"] = () => ["missing.value", "  missing + 1", "let a = b; let b = 1",
  "new Error().stack", "null.x", "\n  let f = 1;\n  f();"].map((code) => { try { const value = vm.runInThisContext(code, { filename: "p.js" }); return firstFrame(value); } catch (error) { return [error.name, firstFrame(error.stack)]; } });
rows["runInThisContext{filename}{lineOffset}{columnOffset}"] = () => firstFrame(vm.runInThisContext("new Error().stack", { filename: "o.js", lineOffset: 2, columnOffset: 3 }));
rows["runInThisContext{timeout}"] = () => attempt(() => vm.runInThisContext("while (true) {}", { timeout: 10 }));
rows["runInThisContext{displayErrors}"] = () => attempt(() => vm.runInThisContext("throw new Error('e')", { displayErrors: true }));
rows["runInThisContext{breakOnSigint}"] = () => vm.runInThisContext("7", { breakOnSigint: true });
rows["runInThisContext{cachedData}"] = () => attempt(() => vm.runInThisContext("1", { cachedData: "x" }));
rows["runInThisContext{importModuleDynamically}"] = () => attempt(() => vm.runInThisContext("1", { importModuleDynamically: "x" }));
rows["runInThisContext bad"] = () => [undefined, 1, {}].map((code) => attempt(() => vm.runInThisContext(code)));
rows["runInContext"] = () => { const context = vm.createContext({ v: 5 }); return [vm.runInContext("v * 2", context), vm.runInContext("v", context, "f.js")]; };
rows["runInContext bad"] = () => [[1, vm.createContext()], ["1", {}], ["1", null], ["1", 1], ["1"]].map((args) => attempt(() => vm.runInContext(...args)));
rows["runInContext{filename}{lineOffset}{columnOffset}"] = () => firstFrame(vm.runInContext("new Error().stack", vm.createContext(), { filename: "r.js", lineOffset: 4, columnOffset: 1 }));
rows["runInContext{timeout}"] = () => [attempt(() => vm.runInContext("for (;;);", vm.createContext(), { timeout: 10 })), attempt(() => vm.runInContext("1", vm.createContext(), { timeout: -5 }))];
rows["runInContext{displayErrors}"] = () => attempt(() => vm.runInContext("throw 1", vm.createContext(), { displayErrors: false }));
rows["runInContext{breakOnSigint}"] = () => vm.runInContext("8", vm.createContext(), { breakOnSigint: true });
rows["runInContext{cachedData}"] = () => attempt(() => vm.runInContext("1", vm.createContext(), { cachedData: 1 }));
rows["runInContext{importModuleDynamically}"] = () => attempt(() => vm.runInContext("1", vm.createContext(), { importModuleDynamically: 1 }));
rows["runInNewContext"] = () => [vm.runInNewContext("a + b", { a: 1, b: 2 }), vm.runInNewContext("typeof a"), vm.runInNewContext("this.constructor.name"), vm.runInNewContext("1", undefined, "f.js")];
rows["runInNewContext bad"] = () => [["1", 1], ["1", "x"], [1]].map((args) => attempt(() => vm.runInNewContext(...args)));
rows["runInNewContext{filename}{lineOffset}{columnOffset}"] = () => firstFrame(vm.runInNewContext("new Error().stack", {}, { filename: "n.js", lineOffset: 1, columnOffset: 2 }));
rows["runInNewContext{timeout}"] = () => attempt(() => vm.runInNewContext("while (1);", {}, { timeout: 10 }));
rows["runInNewContext{contextName}{contextOrigin}"] = () => [vm.runInNewContext("1", {}, { contextName: "x", contextOrigin: "https://x.example" }), attempt(() => vm.runInNewContext("1", {}, { contextName: null }))];
rows["runInNewContext{contextCodeGeneration}"] = () => attempt(() => vm.runInNewContext("eval('1')", {}, { contextCodeGeneration: { strings: false } }));
rows["runInNewContext{microtaskMode}"] = () => [vm.runInNewContext("let s = 0; Promise.resolve().then(() => s = 1); s", {}, { microtaskMode: "afterEvaluate" }), attempt(() => vm.runInNewContext("1", {}, { microtaskMode: "x" }))];
rows["runInNewContext{displayErrors}"] = () => attempt(() => vm.runInNewContext("throw new SyntaxError('s')", {}, { displayErrors: false }));
rows["runInNewContext{breakOnSigint}"] = () => vm.runInNewContext("9", {}, { breakOnSigint: true });
rows["runInNewContext{cachedData}"] = () => attempt(() => vm.runInNewContext("1", {}, { cachedData: true }));
rows["runInNewContext{importModuleDynamically}"] = () => attempt(() => vm.runInNewContext("1", {}, { importModuleDynamically: true }));

// compileFunction.
rows["compileFunction"] = () => {
  const fn = vm.compileFunction("return a + b", ["a", "b"]);
  return [fn(1, 2), fn.length, fn.name, typeof fn, vm.compileFunction("return this")() === globalThis];
};
rows["compileFunction stack line"] = () => [
  firstFrame(vm.compileFunction("return new Error('e').stack", [], { filename: "cf.js" })()),
  firstFrame(vm.compileFunction("\n\n  return new Error('e').stack", [], { filename: "cf.js" })()),
];
rows["compileFunction bad"] = () => [[1], ["", 1], ["", [1]], ["return", []], ["}", []], ["", [], 1], ["", [], "x"]].map((args) => attempt(() => vm.compileFunction(...args)));
// A body that closes the function early is refused, so the rest of it never runs around the function.
rows["compileFunction body closing early"] = () => [["1\n}\n{"], ["} && (globalThis.escapedBody = 1), function () {"], ["}; return function () {", [], { contextExtensions: [{}] }],
  ["}}); ((function () {{"], ["return 1 // }"], ["return '}'"]].map((args) => attempt(() => vm.compileFunction(...args)))
  .concat(typeof globalThis.escapedBody);
rows["compileFunction{filename}"] = () => [firstFrame(vm.compileFunction("return new Error().stack", [], { filename: "file.js" })()), attempt(() => vm.compileFunction("", [], { filename: 1 }))];
rows["compileFunction{lineOffset}{columnOffset}"] = () => [
  firstFrame(vm.compileFunction("return new Error().stack", [], { filename: "o.js", lineOffset: 3, columnOffset: 4 })()),
  firstFrame(vm.compileFunction("\nreturn new Error().stack", [], { filename: "o.js", lineOffset: 3, columnOffset: 4 })()),
  attempt(() => vm.compileFunction("", [], { lineOffset: "1" })), attempt(() => vm.compileFunction("", [], { columnOffset: "1" })),
];
rows["compileFunction{contextExtensions}"] = () => [
  vm.compileFunction("return extended + 1", [], { contextExtensions: [{ extended: 41 }] })(),
  attempt(() => vm.compileFunction("", [], { contextExtensions: {} })), attempt(() => vm.compileFunction("", [], { contextExtensions: [1] })),
];
rows["compileFunction{parsingContext}"] = () => {
  const context = vm.createContext({ inner: "yes" });
  const fn = vm.compileFunction("return typeof inner + ':' + (globalThis === this)", [], { parsingContext: context });
  return [fn(), attempt(() => vm.compileFunction("", [], { parsingContext: {} })), attempt(() => vm.compileFunction("", [], { parsingContext: 1 }))];
};
rows["compileFunction{produceCachedData}"] = () => {
  const fn = vm.compileFunction("return 1", [], { produceCachedData: true });
  return [typeof fn.cachedDataProduced, Buffer.isBuffer(fn.cachedData), attempt(() => vm.compileFunction("", [], { produceCachedData: 1 }))];
};
rows["compileFunction{cachedData}"] = () => {
  const fn = vm.compileFunction("return 2", [], { produceCachedData: true });
  const again = vm.compileFunction("return 2", [], { cachedData: fn.cachedData });
  return [again(), typeof again.cachedDataRejected, attempt(() => vm.compileFunction("", [], { cachedData: 1 }))];
};
rows["compileFunction{importModuleDynamically}"] = () => attempt(() => vm.compileFunction("", [], { importModuleDynamically: 1 }));
rows["compileFunction own keys"] = () => Object.keys(vm.compileFunction("return 1")).sort();

// measureMemory.
// node 20 ends the process with the measurement pending when nothing else runs: only its promise is kept.
rows["measureMemory"] = () => { const pending = vm.measureMemory(); pending.catch(() => {}); return [pending instanceof Promise]; };
rows["measureMemory{mode}{execution}"] = () => [attempt(() => vm.measureMemory({ mode: "detailed", execution: "eager" }) instanceof Promise),
  ...[{ mode: "all" }, { execution: "now" }, { mode: 1 }, 1].map((options) => attempt(() => vm.measureMemory(options)))];

// The constants and modules.
rows["constants.DONT_CONTEXTIFY"] = () => [typeof vm.constants.DONT_CONTEXTIFY, Object.isFrozen(vm.constants)];
rows["constants.USE_MAIN_CONTEXT_DEFAULT_LOADER"] = () => typeof vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER;
// The module classes: node has them behind --experimental-vm-modules only, so a child with that
// flag runs them once (vm_modules_child.js) and each row reads its own facts.
let moduleFacts;
const moduleFact = (name) => {
  if (moduleFacts === undefined) {
    const child = require("child_process").spawnSync(process.execPath, ["--experimental-vm-modules", "--no-warnings", require("path").join(__dirname, "vm_modules_child.js")], { encoding: "utf8" });
    try { moduleFacts = JSON.parse(child.stdout); } catch { moduleFacts = { failed: [child.status, child.stderr.slice(0, 200)] }; }
  }
  return moduleFacts[name] ?? moduleFacts;
};
for (const name of ["SourceTextModule{identifier}", "Module#error", "SourceTextModule bad", "SyntheticModule#setExport", "SyntheticModule bad", "Module#evaluate", "Module#link",
  "SourceTextModule{context}", "SourceTextModule{initializeImportMeta}", "SourceTextModule{lineOffset}{columnOffset}", "SourceTextModule{cachedData}", "Module#namespace"])
  rows[name] = () => moduleFact(name);
rows["Module"] = () => [typeof vm.Module, typeof vm.SourceTextModule, typeof vm.SyntheticModule];

const knownDifferences = {
  "contextified identity": "the prototype of a context's global object (as of the main one) is Object.prototype; V8 puts an object of its own between them",
};
// Without Wasm code generation nothing compiles there; validating still works.
rows["createContext{codeGeneration} wasm"] = () => {
  const context = vm.createContext({}, { codeGeneration: { wasm: false } });
  const bytes = "new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])";
  const facts = (error) => [error.name, error.message, error.constructor === vm.runInContext("WebAssembly.CompileError", context)];
  const settled = (code) => vm.runInContext(code, context).then((value) => ["ok", typeof value], facts);
  const sync = [attempt(() => vm.runInContext(`new WebAssembly.Module(${bytes})`, context)), vm.runInContext(`WebAssembly.validate(${bytes})`, context),
    vm.runInContext("[WebAssembly.Module.name, WebAssembly.Module.length, WebAssembly.compile.length, WebAssembly.instantiate.length, typeof WebAssembly.Module.prototype]", context),
    (() => { try { vm.runInContext(`new WebAssembly.Module(${bytes})`, context); } catch (error) { return facts(error); } })(),
    vm.runInContext(`typeof new WebAssembly.Module(${bytes})`, vm.createContext({}, { codeGeneration: { wasm: true } }))];
  return Promise.all([settled(`WebAssembly.compile(${bytes})`), settled(`WebAssembly.instantiate(${bytes})`)]).then((later) => [sync, later]);
};
// An experimental feature warns once a process (a process of its own: an earlier row has warned here).
rows["measureMemory warns once"] = () => {
  const code = "const vm = require('vm'); let n = 0; process.on('warning', (w) => { if (/measureMemory/.test(w.message)) n++; });"
    + " for (let i = 0; i < 3; i++) vm.measureMemory().catch(() => {}); setImmediate(() => console.log(n));";
  return require("child_process").execFileSync(process.execPath, ["--no-warnings", "-e", code], { encoding: "utf8" }).trim();
};

// An error a run throws shows the place it was thrown from: the file and line, that line of source
// and a caret under the throw (or the expression that failed), once, before its stack.
const arrowOf = (error) => String(error.stack).split("\n\n")[0];
const thrownArrow = (call) => { try { call(); return "ran"; } catch (error) { return typeof error === "object" ? arrowOf(error) : ["thrown", typeof error]; } };
rows["runInContext{displayErrors} the source line"] = () => [
  thrownArrow(() => vm.runInContext(" throw new Error()", vm.createContext(), { filename: "offsets.js", lineOffset: 32, columnOffset: 123 })),
  thrownArrow(() => vm.runInNewContext("var e = new Error('made');\nthrow e", {}, { filename: "made.js" })),
  thrownArrow(() => vm.runInNewContext("\tthrow new RangeError('r')", {}, { filename: "tab.js" })),
  thrownArrow(() => vm.runInNewContext("(() => { throw new Error('deep') })()", {}, { filename: "deep.js" })),
  thrownArrow(() => vm.runInThisContext("const arrowDepth = 1;\nfunction arrowThrower() {\n  throw new Error('in f');\n}\narrowThrower()", { filename: "f.js" })),
  thrownArrow(() => vm.runInThisContext("\n\n  throw new Error('above')", { filename: "above.js", lineOffset: -5 })),
  thrownArrow(() => vm.runInNewContext("inner()", { inner: () => vm.runInThisContext("throw new Error('x')", { filename: "in.js" }) }, { filename: "out.js" })),
  thrownArrow(() => new vm.Script("throw new Error('s')", { filename: "s.js" }).runInThisContext()),
  (() => { try { vm.runInNewContext("throw new Error('quiet')", {}, { filename: "quiet.js", displayErrors: false }); } catch (error) { return error.stack.split("\n")[0]; } })(),
  thrownArrow(() => vm.runInNewContext("throw 5")),
];

// A script that does not parse names the place the same way, with carets under the token the parser
// stopped at (none at the end of the text).
const syntaxArrow = (call) => { try { call(); return "parsed"; } catch (error) { return [error.name, arrowOf(error)]; } };
rows["Script syntax error: the source line"] = () => [
  syntaxArrow(() => new vm.Script("x y", { filename: "c.js" })), syntaxArrow(() => new vm.Script("let a = 1;\nx y", { filename: "c.js" })),
  syntaxArrow(() => new vm.Script("\n\n   foo bar", { filename: "c.js" })), syntaxArrow(() => new vm.Script("a = ;", { filename: "c.js" })),
  syntaxArrow(() => new vm.Script("(1", { filename: "c.js" })), syntaxArrow(() => new vm.Script("\tx y")),
  syntaxArrow(() => vm.runInThisContext("x y")), syntaxArrow(() => vm.runInNewContext("x y", {}, { lineOffset: 4 })),
].map(([name, arrow]) => [name, arrow]);
// A compiled function's body that does not parse is named the same way, at the body's own lines
// (an empty name when it has none), for each way of compiling one.
rows["compileFunction syntax error: the source line"] = () => [
  syntaxArrow(() => vm.compileFunction("a b")), syntaxArrow(() => vm.compileFunction("a b", [], { filename: "f.js" })),
  syntaxArrow(() => vm.compileFunction("let x = 1;\n  a b", ["p", "q"], { filename: "f.js", lineOffset: 3 })),
  syntaxArrow(() => vm.compileFunction("a b", [], { filename: "f.js", columnOffset: 5 })),
  syntaxArrow(() => vm.compileFunction("a b", [], { lineOffset: -3 })), syntaxArrow(() => vm.compileFunction("(1", [], { filename: "f.js" })),
  syntaxArrow(() => vm.compileFunction("x = \"a", [], { filename: "f.js" })),
  syntaxArrow(() => vm.compileFunction("\tx y", [], { filename: "f.js", parsingContext: vm.createContext() })),
  syntaxArrow(() => vm.compileFunction("a b", [], { filename: "f.js", contextExtensions: [{}] })),
];


// The options each call checks, code generation and microtask modes, what a context holds after
// declarations, errors of a context's classes, time limits, and a syntax error's own keys.
const attemptVm = (c) => { try { return ["ok", c()]; } catch (e) { return [e.name, e.code, e.code ? e.message : "(engine text)"]; } };
rows["Script bad options more"] = () => [{ filename: 1 }, { lineOffset: 1.5 }, { columnOffset: "x" }, { cachedData: "x" }, { produceCachedData: 1 }, { importModuleDynamically: 1 }, 1, "name.js", null].map((o) => attemptVm(() => typeof new vm.Script("1", o)));
rows["Script#runInContext Script#runInNewContext Script#runInThisContext bad options"] = () => { const s = new vm.Script("this.x = (this.x || 0) + 1; x"); return [s.runInNewContext({ x: 5 }), typeof s.createCachedData(), s.cachedDataRejected, s.sourceMapURL, attemptVm(() => s.runInContext({})), attemptVm(() => s.runInThisContext(1)), attemptVm(() => s.runInNewContext({}, { timeout: -1 })), attemptVm(() => s.runInNewContext({}, { timeout: "1" })), attemptVm(() => s.runInNewContext({}, { breakOnSigint: 1 })), attemptVm(() => s.runInNewContext({}, { displayErrors: 1 }))]; };
rows["Script#sourceMapURL forms"] = () => [new vm.Script("1\n//# sourceMappingURL=a.map").sourceMapURL, new vm.Script("1\n//@ sourceMappingURL=b.map").sourceMapURL, new vm.Script("1").sourceMapURL, new vm.Script("//# sourceMappingURL=c.map\n1").sourceMapURL];
rows["createContext bad options"] = () => [attemptVm(() => vm.createContext({}, { name: 1 })), attemptVm(() => vm.createContext({}, { origin: 1 })), attemptVm(() => vm.createContext({}, { codeGeneration: 1 })), attemptVm(() => vm.createContext({}, { codeGeneration: { strings: 1 } })), attemptVm(() => vm.createContext({}, { microtaskMode: "x" })), attemptVm(() => vm.isContext(vm.createContext({}, { name: "n", origin: "https://x" }))), attemptVm(() => vm.createContext(1)), attemptVm(() => vm.createContext("x")), attemptVm(() => vm.isContext(1)), attemptVm(() => vm.isContext())];
rows["createContext{codeGeneration} strings off"] = () => { const c = vm.createContext({}, { codeGeneration: { strings: false } }); return [attemptVm(() => vm.runInContext("eval('1')", c)), attemptVm(() => vm.runInContext("new Function('return 1')()", c)), attemptVm(() => vm.runInContext("1 + 1", c)), attemptVm(() => vm.runInContext("(() => { try { eval('1') } catch (e) { return [e.name, e instanceof EvalError] } })()", c))]; };
rows["createContext{microtaskMode} more"] = () => { const c = vm.createContext({ log: [] }, { microtaskMode: "afterEvaluate" }); vm.runInContext("Promise.resolve().then(() => log.push('micro'))", c); return c.log.slice(); };
rows["runInContext declarations"] = () => { const c = vm.createContext({ a: 1 }); vm.runInContext("var b = 2; let l = 3; const k = 4; function f() {} class C {}", c); return [Object.keys(c).sort(), vm.runInContext("typeof l + typeof k + typeof C", c), vm.runInContext("this.l", c), vm.runInContext("globalThis === this", c)]; };
rows["runInNewContext sandbox kinds"] = () => [attemptVm(() => vm.runInNewContext("typeof Object", undefined)), attemptVm(() => vm.runInNewContext("1", null)), attemptVm(() => vm.runInNewContext("1", 1)), attemptVm(() => vm.runInNewContext("x", Object.create({ x: 7 }))), attemptVm(() => vm.runInNewContext("x", new Proxy({}, { get: (t, k) => (k === "x" ? 9 : undefined), has: (t, k) => k === "x" })))];
rows["runInContext errors of the context"] = () => { const c = vm.createContext({}); const e = vm.runInContext("new TypeError('x')", c); return [e instanceof TypeError, e instanceof vm.runInContext("TypeError", c), Object.prototype.toString.call(e), require("util").types.isNativeError(e), e.name, e.message]; };
rows["runInNewContext{timeout} Script#runInThisContext{timeout}"] = () => [attemptVm(() => vm.runInNewContext("while(true){}", {}, { timeout: 5 })), attemptVm(() => new vm.Script("while(true){}").runInThisContext({ timeout: 5 }))];
rows["measureMemory bad options"] = () => [typeof vm.measureMemory, attemptVm(() => vm.measureMemory({ mode: "bogus" })), attemptVm(() => vm.measureMemory({ execution: "x" })), attemptVm(() => vm.measureMemory(1))];
rows["module keys"] = () => Object.keys(vm).sort();
rows["constants"] = () => [typeof vm.constants, vm.constants && Object.keys(vm.constants).map(String)];
rows["compileFunction parameters and this"] = () => [attemptVm(() => vm.compileFunction("return a", ["a"])(3)), attemptVm(() => vm.compileFunction("return arguments.length")(1, 2, 3)), attemptVm(() => vm.compileFunction("'use strict'; return this")()), attemptVm(() => vm.compileFunction("return this")() === globalThis), attemptVm(() => vm.compileFunction("return typeof module", [], { contextExtensions: [{ module: 1 }] })()), attemptVm(() => vm.compileFunction("await 1")), attemptVm(() => vm.compileFunction("return new.target")())];
rows["runInContext completion values"] = () => { const c = vm.createContext({ v: 1 }); return [vm.runInContext("this.v", c), vm.runInContext("var z = 5", c), vm.runInContext("", c), vm.runInContext("1; 2;", c), vm.runInContext("{}", c), vm.runInContext("({})", c).constructor === Object];
};
rows["runInThisContext{displayErrors} stack"] = () => { try { vm.runInThisContext("throw new Error('de')", { filename: "de.js" }); } catch (e) { return e.stack.split("\n").slice(0, 2); } };
rows["Script syntax error keys"] = () => { try { new vm.Script("a b", { filename: "se.js" }); } catch (e) { return [e.name, Object.keys(e), typeof e.stack]; } };

const differences = {
  "createContext DONT_CONTEXTIFY": "a context made from DONT_CONTEXTIFY is represented by its special sandbox object, which holds what the code defines but not the context's built-ins",
};
module.exports = { module: "vm", rows, differences, knownDifferences };
