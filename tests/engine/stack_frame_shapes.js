// The first frame line of an error made in each shape of function, as `err.stack` shows it, and
// the same through the call sites of Error.prepareStackTrace.
// stack_frame_shapes.node.out is node's text, stack_frame_shapes.out kiv's: they differ only where
// the runtime's stack text has its own form: a function stored as a method under another name is
// not named "[as property]"; an anonymous function or arrow assigned to a property has no name
// (node names it by the assigned expression); String.prototype.replace's frame is named
// "anonymous"; eval frames name no eval origin.
const place = (line) => line.replace(/\(.*[\/\\]/, "(").replace(/at \/.*[\/\\]/, "at ");
const frames = (e) => e.stack.split("\n").filter((l) => l.startsWith("    at "));
const top = (e) => place(frames(e)[0]);
const second = (e) => place(frames(e)[1]);
const rows = [];
// A CommonJS module: its top level runs as a function called on `module.exports`.
module.exports = rows;
const row = (name, text) => rows.push(`${name}: ${text.trim()}`);
function named() { return new Error("e"); }
row("named function", top(named()));
row("anonymous function", top((function () { return new Error("e"); })()));
row("arrow", top((() => new Error("e"))()));
const obj = { m() { return new Error("e"); }, get g() { return new Error("e"); } };
row("method", top(obj.m()));
row("getter", top(obj.g));
class Point { constructor() { this.e = new Error("e"); } static make() { return new Error("e"); } at() { return new Error("e"); } }
row("constructor", top(new Point().e));
row("static method", top(Point.make()));
row("class method", top(new Point().at()));
row("Array.map callback", top([1].map(function cb() { return new Error("e"); })[0]));
row("Array.map built-in", second([1].map(function cb() { return new Error("e"); })[0]));
let inPromise;
new Promise(function executor() { inPromise = new Error("e"); });
row("promise executor", top(inPromise));
row("Promise built-in", second(inPromise));
// Built-in constructors that call back into script show as constructions below the callback.
const caught = (f) => { try { f(); } catch (e) { return e; } };
const failing = { [Symbol.iterator]() { throw new Error("e"); }, valueOf() { throw new Error("e"); } };
row("Set built-in", second(caught(() => new Set(failing))));
row("WeakMap built-in", second(caught(() => new WeakMap(failing))));
row("Uint8Array built-in", second(caught(() => new Uint8Array(failing))));
row("Date built-in", second(caught(() => new Date(failing))));
class Tags extends Set { constructor() { super(failing); } }
row("Set built-in under super", second(caught(() => new Tags())));
row("Error built-in called", second(caught(() => Error({ toString() { throw new Error("e"); } }))));
row("CommonJS top level", top(new Error("e")));
function usesThis() { return this === undefined ? null : new Error("e"); }
row("sloppy function called on an object", top(usesThis.call({})));
row("sloppy function called on a string", top(named.call("s")));
row("strict function called on a number", top((function () { "use strict"; return new Error("e"); }).call(5)));
const setter = { set s(v) { this.e = new Error("e"); } };
setter.s = 1;
row("setter", top(setter.e));
obj.alias = named;
row("named function stored as a method", top(obj.alias()));
obj.anon = function () { return new Error("e"); };
row("anonymous function stored as a method", top(obj.anon()));
// Not `return super.at()`: a strict call in tail position leaves no frame of its caller.
class Line extends Point { at() { const e = super.at(); return e; } get len() { return new Error("e"); } }
row("inherited method through super", top(new Line().at()));
row("subclass method below it", second(new Line().at()));
row("class getter", top(new Line().len));
function Plain() {}
Plain.s = function s() { return new Error("e"); };
row("static of a plain function", top(Plain.s()));
const bare = Object.create(null);
bare.m = function m() { return new Error("e"); };
row("null-prototype object", top(bare.m()));
const tagged = { [Symbol.toStringTag]: "Tagged", m() { return new Error("e"); } };
row("Symbol.toStringTag object", top(tagged.m()));
row("arrow called as a method", top((obj.arrow = () => new Error("e"), obj.arrow())));
row("arrow in a method", top(({ m() { return (() => new Error("e"))(); } }).m()));
const inCallback = (f) => { let e; f(() => { e = new Error("e"); return ""; }); return e; };
row("Array.forEach built-in", second(inCallback((cb) => [1].forEach(cb))));
row("JSON.parse built-in", second(inCallback((cb) => JSON.parse("1", cb))));
row("String.replace built-in", second(inCallback((cb) => "a".replace("a", cb))));
row("Map.forEach built-in", second(inCallback((cb) => new Map([[1, 1]]).forEach(cb))));
row("eval", top(eval("new Error('e')")));
row("eval in a method", top(({ m() { return eval("new Error('e')"); } }).m()));
row("method on globalThis", top((globalThis.onGlobal = function onGlobal() { return new Error("e"); }, globalThis.onGlobal())));
// What source-map tools compose their frames from.
const sites = (f) => {
    const saved = Error.prepareStackTrace;
    Error.prepareStackTrace = (e, s) => s;
    try { return f().stack; } finally { Error.prepareStackTrace = saved; }
};
const site = (s) => `${s.getTypeName()} ${s.getFunctionName()} ${s.isToplevel()} ${s.isConstructor()} ${place(String(s))}`;
row("call site of a method", site(sites(() => obj.m())[0]));
row("call site of a class method", site(sites(() => new Point().at())[0]));
row("call site of a plain function", site(sites(() => named())[0]));
row("call site of a constructor", site(sites(() => new Point().e)[0]));
row("call site of Array.map", site(sites(() => [1].map(() => new Error("e"))[0])[1]));
async function waits() { await null; return new Error("e"); }
class Later { async run() { await null; return new Error("e"); } }
Promise.resolve()
    .then(function thenCallback() { row("Promise.then callback", top(new Error("e"))); })
    .then(() => waits())
    .then((e) => { row("async function after await", top(e)); return new Later().run(); })
    .then((e) => { row("async method after await", top(e)); console.log(rows.join("\n")); });
