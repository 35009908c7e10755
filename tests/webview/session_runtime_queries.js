// node:inspector sessions: the global lexical scope's names, scripts compiled and run by id, the
// live objects of a prototype, Debugger.pause, skipping all pauses and the stack that scheduled a
// timer's callback, compared with node. Where each engine stops after a pause is its own (node's
// stops in its own module's code at once, the engine here at the program's next statement): the
// pauses are counted, not placed.
const inspector = require("node:inspector");
const vm = require("node:vm");
const fs = require("node:fs");

const session = new inspector.Session();
session.connect();
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? { error: error.message } : result));
  return answer;
}
const show = (value) => JSON.stringify(value);

vm.runInThisContext("let scriptLexical = 1; const scriptConstant = 2; class ScriptClass {}");
console.log("lexical names:", post("Runtime.globalLexicalScopeNames", {}).names.sort().join());
console.log("  of context 1:", post("Runtime.globalLexicalScopeNames", { executionContextId: 1 }).names.sort().join());
console.log("  of context 99:", show(post("Runtime.globalLexicalScopeNames", { executionContextId: 99 })));

console.log("compile without Runtime:", show(post("Runtime.compileScript", { expression: "1", sourceURL: "a.js", persistScript: true })));
post("Runtime.enable");
for (const [label, params] of [["no source URL", { expression: "1", persistScript: true }], ["no persist flag", { expression: "1", sourceURL: "a.js" }], ["no expression", { sourceURL: "a.js", persistScript: true }]])
  console.log(`compile with ${label}:`, show(post("Runtime.compileScript", params)));
const broken = post("Runtime.compileScript", { expression: "let a = 1;\nlet b = ;", sourceURL: "broken.js", persistScript: true });
console.log("compile a syntax error:", broken.exceptionDetails.text, broken.exceptionDetails.lineNumber, broken.exceptionDetails.exception.className);
console.log("compile, not kept:", show(post("Runtime.compileScript", { expression: "6 * 7", sourceURL: "a.js", persistScript: false })));
const kept = post("Runtime.compileScript", { expression: "globalThis.ran = (globalThis.ran ?? 0) + 1; 6 * 7", sourceURL: "kept.js", persistScript: true });
console.log("compile, kept:", typeof kept.scriptId);
console.log("run:", show(post("Runtime.runScript", { scriptId: kept.scriptId, returnByValue: true })), "again:", show(post("Runtime.runScript", { scriptId: kept.scriptId })), "ran", globalThis.ran);
const throwing = post("Runtime.compileScript", { expression: "throw new RangeError('no')", sourceURL: "throws.js", persistScript: true });
const thrown = post("Runtime.runScript", { scriptId: throwing.scriptId });
console.log("run a throw:", thrown.exceptionDetails.text, thrown.exceptionDetails.exception.className);
console.log("run an unknown id:", show(post("Runtime.runScript", { scriptId: "987654" })));

class Kept {}
class Derived extends Kept {}
globalThis.held = [new Kept(), new Kept(), new Derived()];
const prototype = post("Runtime.evaluate", { expression: "held[0].constructor.prototype" }).result;
const found = post("Runtime.queryObjects", { prototypeObjectId: prototype.objectId });
console.log("query:", found.objects.type, found.objects.subtype, found.objects.description);
const listed = post("Runtime.getProperties", { objectId: found.objects.objectId, ownProperties: true }).result.filter((property) => property.name !== "length");
// Derived.prototype is one of them; engines name a prototype's class each their own way.
console.log("  objects:", listed.length, listed.every((property) => property.value.type === "object"));
const released = post("Runtime.evaluate", { expression: "({})" }).result.objectId;
post("Runtime.releaseObject", { objectId: released });
console.log("query a released id:", show(post("Runtime.queryObjects", { prototypeObjectId: released })), show(post("Runtime.queryObjects", { prototypeObjectId: "nope" })));
console.log("query without an id:", show(post("Runtime.queryObjects", {})));

const pauses = [];
session.on("Debugger.paused", ({ params }) => pauses.push(params));
console.log("pause before enable:", show(post("Debugger.pause")));
post("Debugger.enable");
console.log("pause:", show(post("Debugger.pause")));
function compiledAfterThePause() {
  return 1;
}
compiledAfterThePause();
console.log("  pauses:", pauses.length, pauses.map((params) => params.reason).join());
pauses.length = 0;
console.log("skip all:", show(post("Debugger.setSkipAllPauses", { skip: true })), show(post("Debugger.setSkipAllPauses", {})));
post("Debugger.pause");
(function skipped() {
  debugger;
})();
console.log("  pauses while skipping:", pauses.length);
console.log("skip none:", show(post("Debugger.setSkipAllPauses", { skip: false })));
console.log("async depth:", show(post("Debugger.setAsyncCallStackDepth", { maxDepth: 16 })), show(post("Debugger.setAsyncCallStackDepth", {})));
const lines = fs.readFileSync(__filename, "utf8").split("\n");
function schedule() {
  setTimeout(function scheduled() {
    debugger;
  }, 1);
}
setTimeout(() => {
  pauses.length = 0;
  schedule();
  setTimeout(() => {
    const [params] = pauses;
    console.log("timer pause:", pauses.length, params.callFrames[0].functionName);
    const parents = [];
    for (let trace = params.asyncStackTrace; trace; trace = trace.parent) parents.push(...trace.callFrames);
    const caller = parents.find((frame) => frame.functionName === "schedule");
    console.log("  scheduled in:", caller.functionName, lines[caller.lineNumber].trim());
    session.disconnect();
  }, 20);
}, 1);
