// The first frame line of an error made in each shape of function, as `err.stack` shows it.
// stack_frame_shapes.node.out is node's text, stack_frame_shapes.out kiv's: they differ only where
// the runtime's stack text has its own form (a frame names its function without the receiver's
// type).
const place = (line) => line.replace(/\(.*[\/\\]/, "(").replace(/at \/.*[\/\\]/, "at ");
const frames = (e) => e.stack.split("\n").filter((l) => l.startsWith("    at "));
const top = (e) => place(frames(e)[0]);
const second = (e) => place(frames(e)[1]);
const rows = [];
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
async function waits() { await null; return new Error("e"); }
waits().then((e) => { row("async function after await", top(e)); console.log(rows.join("\n")); });
