// node:inspector sessions hand out objects by id: Runtime.evaluate's result, Runtime.getProperties
// of it (own, whole chain, accessors only), releasing one or a group; Debugger.getScriptSource of a
// script the session heard of. Prints only what node and kiv must agree on (object ids differ).
const inspector = require("node:inspector");
const fs = require("node:fs");

const session = new inspector.Session();
session.connect();
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? `error ${error.message}` : result));
  return answer;
}
const ids = (text) => JSON.stringify(text).replace(/"objectId":"[^"]+"/g, '"objectId":ID');
const show = (label, value) => console.log(label, typeof value === "string" ? value : ids(value));

globalThis.sample = { a: 1, n: null, list: [1, 2], [Symbol("s")]: 3, f() {} };
Object.defineProperty(sample, "both", { get() {}, set(v) {}, enumerable: true, configurable: true });
Object.defineProperty(sample, "hidden", { value: "h", enumerable: false });
const evaluated = post("Runtime.evaluate", { expression: "sample" });
show("evaluate", evaluated);
const id = evaluated.result.objectId;
show("own", post("Runtime.getProperties", { objectId: id, ownProperties: true }));
const chain = post("Runtime.getProperties", { objectId: id }).result;
console.log("chain own:", chain.filter((p) => p.isOwn).map((p) => p.name).join(),
  "inherited:", ["hasOwnProperty", "toString", "__proto__"].map((name) => chain.some((p) => p.name === name && !p.isOwn)).join());
console.log("accessors:", post("Runtime.getProperties", { objectId: id, accessorPropertiesOnly: true }).result.map((p) => `${p.name}:${p.isOwn}:${p.get.type}:${p.set.type}`).join());
const list = post("Runtime.evaluate", { expression: "sample.list" });
show("array", post("Runtime.getProperties", { objectId: list.result.objectId, ownProperties: true }));
const nested = post("Runtime.getProperties", { objectId: id, ownProperties: true }).result.find((p) => p.name === "list");
console.log("nested array by its id:", post("Runtime.getProperties", { objectId: nested.value.objectId, ownProperties: true }).result.map((p) => p.name).join());

const rows = [
  ["no object id", {}],
  ["not an id", { objectId: "nope" }],
  ["a number", { objectId: 5 }],
];
for (const [label, params] of rows)
  show(`getProperties ${label}:`, post("Runtime.getProperties", params));
show("release", post("Runtime.releaseObject", { objectId: list.result.objectId }));
show("after release", post("Runtime.getProperties", { objectId: list.result.objectId }));
show("release again", post("Runtime.releaseObject", { objectId: list.result.objectId }));
const grouped = post("Runtime.evaluate", { expression: "({})", objectGroup: "g1" });
show("release group", post("Runtime.releaseObjectGroup", { objectGroup: "g1" }));
show("after group release", post("Runtime.getProperties", { objectId: grouped.result.objectId }));
show("still held", post("Runtime.getProperties", { objectId: id, ownProperties: true }).result.length);
show("release group without a name", post("Runtime.releaseObjectGroup", {}));

// Runtime.callFunctionOn on a held object, the global object, with values, ids and numbers JSON
// cannot carry; a throw is the result's exception (its text is the engine's).
const calls = [
  ["on an object", { objectId: id, functionDeclaration: "function (b, c) { return this.a + b + c.a; }", arguments: [{ value: 3 }, { objectId: id }], returnByValue: true }],
  ["returning an object", { objectId: id, functionDeclaration: "function () { return this.list; }" }],
  ["on the global object", { executionContextId: 1, functionDeclaration: "function () { return this === globalThis; }", returnByValue: true }],
  ["numbers", { objectId: id, functionDeclaration: "function (x, y, z) { return [Object.is(x, -0), typeof y, String(y), typeof z]; }", arguments: [{ unserializableValue: "-0" }, { unserializableValue: "12n" }, {}], returnByValue: true }],
  ["not a function", { objectId: id, functionDeclaration: "42" }],
  ["no target", { functionDeclaration: "function () {}" }],
  ["unknown object", { objectId: "nope", functionDeclaration: "function () {}" }],
  ["no declaration", { objectId: id }],
];
for (const [label, params] of calls)
  show(`call ${label}:`, post("Runtime.callFunctionOn", params));
const thrown = post("Runtime.callFunctionOn", { objectId: id, functionDeclaration: "function () { throw new TypeError('no'); }" });
console.log("call throwing:", thrown.result.className, thrown.exceptionDetails.text, thrown.exceptionDetails.exception.subtype);
// By value: the object's own enumerable data, as JSON writes it but without toJSON or a subtype.
for (const expression of ["[1, undefined, () => 1]", "new Date(0)", "/x/", "new Error('e')", "new Map([[1, 2]])", "null", "({ a: [1], f() {}, n: NaN })"])
  show(`by value ${expression}:`, post("Runtime.evaluate", { expression, returnByValue: true }));
const heap = post("Runtime.getHeapUsage");
console.log("heap usage:", Object.keys(heap).join(), heap.usedSize > 0, heap.totalSize >= heap.usedSize);

show("source before enable:", post("Debugger.getScriptSource", { scriptId: "1" }));
let mine;
session.on("Debugger.scriptParsed", ({ params }) => {
  if (params.url.endsWith("session_remote_objects.js")) mine = params.scriptId;
});
post("Debugger.enable");
const source = post("Debugger.getScriptSource", { scriptId: mine });
console.log("source:", Object.keys(source).join(), source.scriptSource.includes(fs.readFileSync(__filename, "utf8").split("\n")[3]));
for (const [label, params] of [["no id", {}], ["a number", { scriptId: 5 }], ["unknown", { scriptId: "987654" }], ["not a number", { scriptId: "x1" }]])
  show(`source ${label}:`, post("Debugger.getScriptSource", params));
post("Debugger.disable");
show("source after disable:", post("Debugger.getScriptSource", { scriptId: mine }));
session.disconnect();
// A callback's or a listener's throw is a process warning; the session goes on.
const thrower = new inspector.Session();
thrower.connect();
process.removeAllListeners("warning");
process.on("warning", (warning) => console.log("warning:", warning.message));
thrower.post("Runtime.evaluate", { expression: "1" }, () => {
  throw new Error("from a callback");
});
thrower.on("Runtime.executionContextCreated", () => {
  throw new Error("from a listener");
});
thrower.post("Runtime.enable");
thrower.post("Runtime.getHeapUsage", (error, result) => console.log("after the throws:", error, typeof result.usedSize));
thrower.disconnect();
const again = new inspector.Session();
again.connect();
again.post("Runtime.getProperties", { objectId: id }, (error) => console.log("another session:", error.message));
