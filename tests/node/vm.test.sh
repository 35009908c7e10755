# node:vm: a context's globals stay apart from the caller's (assignments and declarations on the
# sandbox, accessors and read-only built-ins), scripts run again in several contexts, node's
# argument errors, string code generation switched off, a time limit stopping an endless loop
# with the program going on, compileFunction with live extension objects and a parsing context, and
# the stack text of errors made in a context; then cached compiled code accepted and refused, source
# map URLs, nested time limits, Ctrl+C stopping a run, dynamic import callbacks, sandbox accessors
# and identity, and measureMemory; a context global given a prototype, one whose chain holds a
# Proxy (as jsdom's window), with scripts still running in it; a global that refuses to be frozen.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > contexts.js <<'EOF2'
const vm = require("vm");
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : JSON.stringify(x) ?? String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
// Globals stay apart: assignments and declarations land on the sandbox, not on this context.
const ctx = vm.createContext({ a: 1 });
log(vm.isContext(ctx), vm.isContext({}), vm.createContext(ctx) === ctx);
vm.runInContext("x = a + 1; var y = 3; function f() { return 4 }", ctx);
log(ctx.x, ctx.y, typeof ctx.f, typeof globalThis.x, typeof globalThis.y);
ctx.a = 10; ctx.y = 30;
log(vm.runInContext("[a, y, f()]", ctx));
// The context has its own built-ins.
log(vm.runInNewContext("[] instanceof Array"), vm.runInNewContext("[]") instanceof Array, vm.runInNewContext("typeof require"));
log(vm.runInNewContext("Object.keys(globalThis)", { p: 1, q: 2 }));
// Accessors defined in the context go to the sandbox only; read-only built-ins stay put.
const c2 = vm.createContext({});
vm.runInContext("Object.defineProperty(globalThis, 'k', { get() { return 3 }, enumerable: true }); undefined = 5", c2);
log(Object.keys(c2), c2.k, vm.runInContext("typeof undefined", c2));
const withSetter = { set v(value) { this.seen = value } };
vm.runInNewContext("v = 7", withSetter);
log(withSetter.seen);
log(vm.runInContext("var q = 1; delete q", c2), vm.runInContext("w = 1; delete w", c2), "w" in c2);
// A Script runs again in any context, each keeping its own globals.
const s = new vm.Script("this.n = (this.n || 0) + 1", { filename: "count.js" });
const pair = [vm.createContext(), vm.createContext()];
s.runInContext(pair[0]); s.runInContext(pair[0]); s.runInContext(pair[1]);
log(pair.map((c) => c.n), s.runInNewContext({ n: 41 }), vm.runInThisContext("typeof require"));
// Errors keep their class of the context; syntax errors come at construction.
log(attempt(() => vm.runInNewContext("throw new TypeError('boom')")), vm.runInNewContext("new Error('e')") instanceof Error);
log(attempt(() => new vm.Script("let let = 1")).split(":")[0]);
log(attempt(() => vm.runInContext("1", {})));
log(attempt(() => vm.runInContext("1", 5)));
log(attempt(() => vm.createContext(5)));
log(attempt(() => new vm.Script("1", { lineOffset: "x" })));
log(attempt(() => new vm.Script("1").runInThisContext({ timeout: -1 })));
log(attempt(() => vm.runInNewContext("eval('1')", {}, { contextCodeGeneration: { strings: false } })));
// An endless loop stops at the time limit and the program goes on.
log(attempt(() => vm.runInNewContext("while (true) {}", {}, { timeout: 30 })));
log(attempt(() => new vm.Script("for (;;) {}").runInThisContext({ timeout: 20 })));
log(vm.runInNewContext("1 + 1", {}, { timeout: 1000 }));
// compileFunction: parameters, extensions (live), a parsing context.
const ext = { c: 100 };
const fn = vm.compileFunction("return a + b + c", ["a", "b"], { contextExtensions: [ext] });
log(fn(1, 2)); ext.c = 200; log(fn(1, 2));
log(vm.compileFunction("return z", [], { parsingContext: vm.createContext({ z: 9 }) })());
log(vm.compileFunction("return typeof c + d", [], { contextExtensions: [{ c: 1, d: "x" }, { d: "y" }] })());
log(attempt(() => vm.compileFunction("return", [], { parsingContext: {} })));
log(attempt(() => vm.compileFunction("}", [])).split(":")[0]);
// Neither the body nor a parameter may close its place in the wrapper early: what follows would
// run around the function (globalThis.escaped is set when it does), in node's words.
const escapes = [["1\n}\n{", []], ["} && (globalThis.escaped = 1), function () {", []], ["}; globalThis.escaped = 2; return function () {", [], { contextExtensions: [{}] }],
  ["", ["a) { globalThis.escaped = 3 }, function (b"]], ["", ["a", "b) {"]], ["", ["a /*"]], ["*/ b) {", ["a /*"]]];
log(escapes.map(([body, params, options]) => attempt(() => vm.compileFunction(body, params, options))).join(" | "), globalThis.escaped);
log(vm.compileFunction("return a + b //", ["a", "b"])(1, 2), vm.compileFunction("-->\nreturn 1")(), vm.compileFunction("return [...r].length", ["...r"])(1, 2));
const compiled = new (require("module"))("/m.js");
log(attempt(() => compiled._compile("module.exports = 1\n});\nglobalThis.escaped = 4;\n(function () {", "/m.js")), globalThis.escaped);
// Text that does not parse keeps its own error; a leading #! line is a comment.
log(attempt(() => compiled._compile("let x = ;", "/m.js")), (compiled._compile("#!/usr/bin/env node\nmodule.exports = 7", "/m.js"), compiled.exports));
// The global refuses to be frozen, sealed or closed, and keeps its built-ins and the sandbox.
const shut = vm.createContext({ kept: 1 });
log(["Object.freeze", "Object.seal", "Object.preventExtensions"].map((f) => attempt(() => vm.runInContext(`${f}(globalThis)`, shut)).split(":")[0]),
  vm.runInContext("[Reflect.preventExtensions(globalThis), Object.isExtensible(globalThis), Object.isFrozen(globalThis), typeof Promise, kept, added = 2]", shut), shut.added);
vm.runInNewContext("Promise.resolve(4)").then((v) => log("then", v));
// An error made in a context has the message line and V8-style frames, as the main context's.
log(vm.runInNewContext("function inner() { return new RangeError('deep').stack }\n  inner()", {}, { filename: "ctx.js" }).split("\n").slice(0, 3).join("|"));
// One thrown out of the context keeps those places behind its place line, and the caller's frame its line.
const thrown = (() => { try { vm.runInNewContext("function d() { throw new Error('out') }\n  d()", {}, { filename: "thrown.js" }) } catch (e) { return e.stack.split("\n") } })();
log(thrown[0], thrown.filter((l) => /^ +at .*thrown\.js:/.test(l)).join("|"), thrown.find((l) => l.includes("contexts.js")).match(/contexts\.js:\d+/)[0]);
// The context's prepareStackTrace makes that text; one that throws leaves the error itself to be thrown.
const custom = vm.createContext({});
vm.runInContext("Error.prepareStackTrace = (e, frames) => 'custom ' + e.message", custom);
const customLines = (() => { try { vm.runInContext("throw new Error('x')", custom, { filename: "p.js" }) } catch (e) { return e.stack.split("\n") } })();
vm.runInContext("Error.prepareStackTrace = () => { throw new TypeError('from prepare') }", custom);
log(customLines[0], customLines.at(-1), attempt(() => vm.runInContext("throw new RangeError('kept')", custom)));
EOF2
check_kiv contexts 0 'true false true
2 3 function undefined undefined
[10,30,4]
true false undefined
["p","q"]
["k"] 3 undefined
7
false true false
[2,1] 42 undefined
TypeError undefined: boom false
SyntaxError undefined
TypeError ERR_INVALID_ARG_TYPE: The "contextifiedObject" argument must be an vm.Context. Received an instance of Object
TypeError ERR_INVALID_ARG_TYPE: The "object" argument must be of type object. Received type number (5)
TypeError ERR_INVALID_ARG_TYPE: The "object" argument must be of type object. Received type number (5)
TypeError ERR_INVALID_ARG_TYPE: The "options.lineOffset" property must be of type number. Received type string ('\''x'\'')
RangeError ERR_OUT_OF_RANGE: The value of "options.timeout" is out of range. It must be >= 1 && <= 4294967295. Received -1
EvalError undefined: Code generation from strings disallowed for this context
Error ERR_SCRIPT_EXECUTION_TIMEOUT: Script execution timed out after 30ms
Error ERR_SCRIPT_EXECUTION_TIMEOUT: Script execution timed out after 20ms
2
103
203
9
numbery
TypeError ERR_INVALID_ARG_TYPE: The "options.parsingContext" property must be an instance of Context. Received an instance of Object
SyntaxError undefined
SyntaxError undefined: Unexpected token '\''}'\'' | SyntaxError undefined: Unexpected token '\''}'\'' | SyntaxError undefined: Unexpected token '\''}'\'' | SyntaxError undefined: Arg string terminates parameters early | SyntaxError undefined: Unexpected token '\'')'\'' | SyntaxError undefined: Multiline comment was not closed properly | SyntaxError undefined: Unexpected identifier '\''b'\''. Expected a '\'')'\'' or a '\'','\'' after a parameter declaration. undefined
3 1 2
SyntaxError undefined: Unexpected token '\''}'\'' undefined
SyntaxError undefined: Unexpected token '\'';'\'' 7
["TypeError undefined","TypeError undefined","TypeError undefined"] [false,true,false,"function",1,2] 2
RangeError: deep|    at inner (ctx.js:1:27)|    at ctx.js:2:3
thrown.js:1     at d (thrown.js:1:22)|    at thrown.js:2:3 contexts.js:66
p.js:1 custom x RangeError undefined: kept
then 4' "" run contexts.js

cat > scripts.js <<'EOF2'
const vm = require("vm");
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : JSON.stringify(x) ?? String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
// Cached compiled code: accepted for its own text, refused when cut, changed or for other text.
const source = "(function twice(x) { return 2 * x; })";
const made = new vm.Script(source, { produceCachedData: true });
log(made.cachedDataProduced, Buffer.isBuffer(made.cachedData), made.cachedData.length > 24);
const again = new vm.Script(source, { cachedData: made.cachedData });
log(again.cachedDataRejected, again.runInThisContext()(21));
const cut = made.cachedData.subarray(4);
const changed = Buffer.from(made.cachedData); changed[changed.length - 1] ^= 1;
log(new vm.Script(source, { cachedData: cut }).cachedDataRejected, new vm.Script(source, { cachedData: changed }).cachedDataRejected,
  new vm.Script(source + " ", { cachedData: made.cachedData }).cachedDataRejected, new vm.Script(source, { cachedData: new Uint8Array(3) }).cachedDataRejected);
log(new vm.Script(source).createCachedData().equals(made.cachedData), attempt(() => new vm.Script("1", { cachedData: "x" })));
// Source map directives.
log(new vm.Script("1\n//# sourceMappingURL=a.map").sourceMapURL, new vm.Script("1").sourceMapURL);
// A text compiled again gives the same answers: its source map, and its syntax error each time.
const mapped = "2\n//# sourceMappingURL=b.map";
log(new vm.Script(mapped).sourceMapURL, new vm.Script(mapped, { filename: "other.js" }).sourceMapURL, new vm.Script(mapped).runInThisContext(),
  attempt(() => new vm.Script("1 +")), attempt(() => new vm.Script("1 +")), new vm.Script("1").sourceMapURL);
// Nested time limits: the shorter one wins and names its own milliseconds.
const nest = { inner: (ms) => vm.runInNewContext("while (true) {}", {}, { timeout: ms }) };
log(attempt(() => vm.runInNewContext("inner(20)", nest, { timeout: 5000 })));
log(attempt(() => vm.runInNewContext("inner(5000)", nest, { timeout: 40 })));
// An error thrown in vm code names its place before its stack.
log(attempt(() => vm.runInThisContext("\n throw new Error('here')", { filename: "place.js" })), (() => { try { vm.runInThisContext("\nthrow new Error('x')", "place.js") } catch (e) { return e.stack.split("\n")[0] } })(),
  (() => { try { vm.runInThisContext("throw new Error('y')", { displayErrors: false }) } catch (e) { return e.stack.split("\n")[0] } })());
// The sandbox's accessors are visible as such, and the sandbox read inside is the context's global.
const withGetter = {}; Object.defineProperty(withGetter, "g", { get() { return 1 } });
const ctx = vm.createContext(withGetter); ctx.self = ctx;
log(vm.runInContext("typeof Object.getOwnPropertyDescriptor(this, 'g').get", ctx), vm.runInContext("self === this", ctx));
vm.runInContext("Object.defineProperty(this, 'fixed', { value: 1 })", ctx);
log(attempt(() => vm.runInContext("'use strict'; fixed = 2", ctx)), attempt(() => vm.runInContext("Object.defineProperty(this, 'fixed', { value: 3 })", ctx)));
log(vm.runInNewContext("typeof String", new Proxy({}, {})), attempt(() => { const { proxy, revoke } = Proxy.revocable({}, {}); const c = vm.createContext(proxy); revoke(); return vm.runInContext("String", c); }));
// Dynamic imports: refused without a callback; a callback gets the referrer and the attributes.
const script = new vm.Script("import('fs')");
const imports = [];
imports.push(script.runInThisContext().catch((e) => log("no callback:", e.code, e.message)));
const seen = [];
const withCallback = new vm.Script("import('x', { with: { type: 'json' } })", {
  importModuleDynamically(specifier, referrer, attributes) { seen.push(specifier, referrer === withCallback, attributes); return { namespace: { answer: 42 } }; },
});
imports.push(withCallback.runInThisContext().then((ns) => log("callback:", seen, ns.answer)));
imports.push(new vm.Script("import('node:path')", { importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER }).runInThisContext()
  .then((path) => log("main loader:", typeof path.join)));
imports.push(vm.compileFunction("return import('y')", [], { importModuleDynamically: () => null })().catch((e) => log("null module:", e.code)));
// measureMemory: one entry per live context in detailed mode.
Promise.all(imports).then(() => vm.measureMemory({ mode: "detailed", execution: "eager" })).then((m) =>
  log("memory:", typeof m.total.jsMemoryEstimate, typeof m.current.jsMemoryEstimate, m.other.length >= 1, m.other.every((o) => o.jsMemoryRange.length === 2)));
EOF2
check_kiv scripts 0 'true true true
false 42
true true true true
true TypeError ERR_INVALID_ARG_TYPE: The "options.cachedData" property must be an instance of Buffer, TypedArray, or DataView. Received type string ('\''x'\'')
a.map undefined
b.map b.map 2 SyntaxError undefined: Unexpected end of script SyntaxError undefined: Unexpected end of script undefined
Error ERR_SCRIPT_EXECUTION_TIMEOUT: Script execution timed out after 20ms
Error ERR_SCRIPT_EXECUTION_TIMEOUT: Script execution timed out after 40ms
Error undefined: here place.js:2 Error: y
function true
TypeError undefined: Cannot assign to read only property '\''fixed'\'' of object '\''#<Object>'\'' TypeError undefined: Cannot redefine property: fixed
function TypeError undefined: Proxy has already been revoked. No more operations are allowed to be performed on it
no callback: ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING A dynamic import callback was not specified.
callback: ["x",true,{"type":"json"}] 42
null module: ERR_VM_MODULE_NOT_MODULE
main loader: function
memory: number number true true' "" run scripts.js

# breakOnSigint: Ctrl+C stops the run with node'"'"'s error; the program'"'"'s own listeners keep
# theirs and hear the next one.
cat > sigint.js <<'EOF2'
const vm = require("vm");
let heard = 0;
process.on("SIGINT", () => { heard++; console.log("listener", heard); });
try {
  vm.runInContext("process.kill(process.pid, 'SIGINT'); while (true) {}", vm.createContext({ process }), { breakOnSigint: true });
} catch (e) {
  console.log(e.code, e.message, heard);
}
setTimeout(() => process.kill(process.pid, "SIGINT"), 50);
setTimeout(() => console.log("end", heard), 300);
EOF2
check_kiv sigint 0 'ERR_SCRIPT_EXECUTION_INTERRUPTED Script execution was interrupted by `SIGINT` 0
listener 1
end 1' "" run sigint.js

# microtaskMode 'afterEvaluate': a context's promise jobs run before the call returns and inside its
# time limit; a body that throws leaves them for the next run; a reaction the program adds to one
# of the context's promises runs in the program's turn; a job that throws is the program's
# unhandled rejection. The output is node's.
cat > after_evaluate.js <<'EOF2'
const vm = require("vm");
const log = (...a) => console.log(a.join(" "));
const own = (sandbox = {}) => vm.createContext({ log, ...sandbox }, { microtaskMode: "afterEvaluate" });
const ctx = own();
log("own:", vm.runInContext("globalThis.x = 0; Promise.resolve().then(() => { x = 1 }); x", ctx), ctx.x);
const plain = vm.createContext({});
vm.runInContext("Promise.resolve().then(() => { x = 1 })", plain);
log("plain:", plain.x);
const sandbox = {};
vm.runInNewContext("(async () => { await null; await null; y = 2 })()", sandbox, { microtaskMode: "afterEvaluate" });
log("new context:", sandbox.y);
try { vm.runInContext("Promise.resolve().then(() => { while (true); })", own(), { timeout: 30 }); } catch (e) { log(e.code, e.message); }
const later = own();
try { vm.runInContext("Promise.resolve().then(() => log('queued job')); throw new Error('boom')", later); } catch (e) { log("caught", e.message); }
log("before next run");
vm.runInContext("0", later);
process.on("unhandledRejection", (e) => log("unhandled:", e.message));
log(vm.runInContext("Promise.resolve().then(() => { throw new Error('in job') }); 8", own()));
const p = vm.runInContext("Promise.resolve(5)", ctx);
p.then((v) => log("outside then", v));
Promise.resolve().then(() => log("program job"));
log("sync end");
setTimeout(() => { vm.runInContext("0", ctx); log("after second run"); }, 20);
EOF2
check_kiv after_evaluate 0 'own: 0 1
plain: 
new context: 2
ERR_SCRIPT_EXECUTION_TIMEOUT Script execution timed out after 30ms
caught boom
before next run
queued job
8
sync end
outside then 5
program job
unhandled: in job
after second run' "" run after_evaluate.js

# Async hooks hear the promises of a context as the program's, for a context made before the hook
# was enabled too, and no longer once it is disabled. The output is node's.
cat > context_promise_hooks.js <<'EOF2'
const ah = require("async_hooks");
const vm = require("vm");
const ctx = vm.createContext({});
const events = [];
const hook = ah.createHook({
  init(id, type) { if (type === "PROMISE") events.push("init"); },
  before() { events.push("before"); },
  after() { events.push("after"); },
  promiseResolve() { events.push("resolve"); },
}).enable();
vm.runInContext("Promise.resolve(1).then(() => {})", ctx);
vm.runInNewContext("new Promise(() => {})");
setImmediate(() => {
  console.log(events.join(" "));
  hook.disable();
  events.length = 0;
  vm.runInContext("Promise.resolve(1).then(() => {})", ctx);
  setImmediate(() => console.log("after disable:", events.length));
});
EOF2
check_kiv context_promise_hooks 0 'init resolve init init before resolve after before
after disable: 0' "" run context_promise_hooks.js

# Scripts read names through the context global's new prototype; a Proxy in that chain (the engine
# runs no script under one) still answers lookups, `in` and getPrototypeOf, and refuses a cycle.
cat > context_prototype.js <<'EOF2'
const vm = require("vm");
const context = vm.createContext({});
const contextGlobal = vm.runInContext("this", context);
Object.setPrototypeOf(contextGlobal, { plain: "p" });
console.log(vm.runInContext("plain", context), Object.getPrototypeOf(contextGlobal).plain);
const traps = [];
const named = new Proxy({ fromProxy: "x" }, { get(target, key, receiver) { traps.push(String(key)); return Reflect.get(target, key, receiver); } });
const windowPrototype = Object.create(named, { method: { value() { return "m"; } } });
Object.setPrototypeOf(contextGlobal, windowPrototype);
console.log(vm.runInContext("var declared = 1; [method(), fromProxy, 'fromProxy' in this, Object.getPrototypeOf(this) === proto, typeof Array, declared].join()", Object.assign(context, { proto: windowPrototype })));
console.log(traps.includes("fromProxy"), Object.getPrototypeOf(contextGlobal) === windowPrototype);
let cycle;
try { Object.setPrototypeOf(windowPrototype, contextGlobal); } catch (e) { cycle = e.name; }
Object.setPrototypeOf(contextGlobal, Object.prototype);
console.log(cycle, vm.runInContext("typeof method", context), Object.getPrototypeOf(contextGlobal) === Object.prototype);
EOF2
check_kiv context_prototype 0 'p p
m,x,true,true,function,1
true true
TypeError undefined true' "" run context_prototype.js

# The import callback of code run in a context lives as long as the context: a callback that closes
# over its context does not keep that context alive once nothing else refers to it (they were all
# kept), while code that is kept still reaches its callback after collections, also when its
# Script object is gone or one callback served many runs.
cat > import_callback_lifetime.js <<'EOF2'
const vm = require("vm");
const answer = (n) => ({ namespace: { n } });
const settle = () => new Promise((resolve) => setTimeout(resolve, 5));
async function collect() { for (let i = 0; i < 6; i++) { await settle(); Kiv.gc(true); } }
const refs = [];
function makeContexts(via) {
  for (let i = 0; i < 20; i++) {
    const ctx = vm.createContext({ big: new Array(10000).fill(i) });
    const importModuleDynamically = () => answer(ctx.big[0]);
    if (via === "run") ctx.f = vm.runInContext("(function () { return import('x'); })", ctx, { importModuleDynamically });
    else ctx.f = vm.compileFunction("return import('x')", [], { parsingContext: ctx, importModuleDynamically });
    refs.push(new WeakRef(ctx));
  }
}
(async () => {
  makeContexts("run");
  makeContexts("compile");
  const kept = vm.createContext({ v: 7 });
  const inContext = vm.runInContext("(function () { return import('k'); })", kept, { importModuleDynamically: () => answer(kept.v) });
  let script = new vm.Script("(function () { return import('s'); })", { importModuleDynamically: (specifier) => answer(specifier) });
  const ofScript = script.runInThisContext();
  script = null;
  const shared = () => answer("shared");
  const runs = [];
  for (let i = 0; i < 50; i++) runs.push(vm.runInContext("(function () { return import('r'); })", kept, { importModuleDynamically: shared }));
  runs.length = 25;
  await collect();
  // Stale words on the stack may hold one or two.
  const alive = refs.filter((ref) => ref.deref()).length;
  console.log("contexts left of 40:", alive <= 3 ? "few" : alive);
  console.log((await inContext()).n, (await ofScript()).n, (await runs[24]()).n, (await runs[0]()).n);
})();
EOF2
check_kiv import_callback_lifetime 0 'contexts left of 40: few
7 s shared shared' "" run import_callback_lifetime.js

# A compiled function's body that does not parse: the error's line and the parse line of its stack
# are the body's as shown (its first line is line 1, moved by lineOffset), not the wrapper's.
cat > function_syntax_line.js <<'EOF2'
const vm = require("vm");
const facts = (code, options) => { try { vm.compileFunction(code, [], options); } catch (e) { return [e.line, e.stack.split("\n").find((l) => l.includes("<parse>")).trim()].join(" "); } };
console.log(facts("a b", { filename: "f.js" }));
console.log(facts("let q;\n a b", { filename: "f.js", lineOffset: 3 }));
console.log(facts("(1", { filename: "f.js" }));
EOF2
check_kiv function_syntax_line 0 '1 at <parse> (f.js:1)
5 at <parse> (f.js:5)
1 at <parse> (f.js:1)' "" run function_syntax_line.js

exit $((failures > 0))
