// node:inspector sessions with breakpoints on their own thread: set by URL or place, the pause
// heard by the session's listener (call frames, scopes, evaluation on a frame), a step from the
// listener, and the program going on by itself once the listeners return, as node's does. Lines are found in the
// script's own text, so they hold whatever the engine made of the file.
const inspector = require("node:inspector");
const { pathToFileURL } = require("node:url");

function target(x) {
  let y = x + 1; // the breakpoint
  y = y * 2;
  return y;
}

const session = new inspector.Session();
session.connect();
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? { error: error.message } : result));
  return answer;
}
const url = pathToFileURL(__filename).href;
let scriptId;
session.on("Debugger.scriptParsed", ({ params }) => {
  if (params.url === url) scriptId = params.scriptId;
});
console.log("resume before enable:", JSON.stringify(post("Debugger.resume")));
console.log("breakpoint before enable:", JSON.stringify(post("Debugger.setBreakpointByUrl", { url, lineNumber: 1 })));
post("Debugger.enable");
const lines = post("Debugger.getScriptSource", { scriptId }).scriptSource.split(/\r?\n/);
const line = lines.findIndex((text) => text.includes("x + 1"));
const set = post("Debugger.setBreakpointByUrl", { url, lineNumber: line });
console.log("set:", typeof set.breakpointId, set.locations.length, set.locations[0].scriptId === scriptId, set.locations[0].lineNumber === line);
console.log("bad line:", JSON.stringify(post("Debugger.setBreakpointByUrl", { url, lineNumber: "x" })));
console.log("resume while running:", JSON.stringify(post("Debugger.resume")));

let pauses = 0;
let placed;
let step = false;
session.on("Debugger.paused", ({ params }) => {
  pauses++;
  const [frame] = params.callFrames;
  if (params.reason === "exception") {
    console.log("paused on an exception:", frame.functionName, params.data.className, params.data.description.split("\n")[0]);
    return;
  }
  if (typeof placed === "object") {
    console.log("paused at the placed breakpoint:", params.hitBreakpoints[0] === placed.breakpointId, lines[frame.location.lineNumber].includes("y * 2"));
    return;
  }
  const text = lines[frame.location.lineNumber];
  const at = ["x + 1", "y * 2", "debugger"].find((mark) => text.includes(mark)) ?? "elsewhere";
  console.log("paused:", params.reason, params.hitBreakpoints.map((id) => id === set.breakpointId).join(), frame.functionName,
    frame.location.scriptId === scriptId, "at: " + at, frame.scopeChain[0].type, frame.scopeChain.at(-1).type);
  const value = post("Debugger.evaluateOnCallFrame", { callFrameId: frame.callFrameId, expression: "x * 10", returnByValue: true });
  console.log("  x * 10 on the frame:", value.result.value);
  const thrown = post("Debugger.evaluateOnCallFrame", { callFrameId: frame.callFrameId, expression: "nowhere" });
  console.log("  a throw:", thrown.result.type, thrown.result.subtype, typeof thrown.exceptionDetails);
  const names = frame.scopeChain.slice(0, -1).flatMap((scope) => post("Runtime.getProperties", { objectId: scope.object.objectId }).result.map((p) => p.name));
  console.log("  scopes hold:", names.includes("x"), names.includes("y"));
  if (step) {
    step = false;
    console.log("  step over:", JSON.stringify(post("Debugger.stepOver")));
  }
});
session.on("Debugger.resumed", () => console.log("resumed"));
console.log("returned", target(1));
step = true;
console.log("returned", target(2));
console.log("remove:", JSON.stringify(post("Debugger.removeBreakpoint", { breakpointId: set.breakpointId })));
console.log("returned", target(3), "pauses", pauses);

// By place in the script: where a pause can happen on a line, and a breakpoint at one of them.
const possible = post("Debugger.getPossibleBreakpoints", { start: { scriptId, lineNumber: line + 1 }, end: { scriptId, lineNumber: line + 2 } });
console.log("possible:", possible.locations.length > 0, possible.locations.every((place) => place.scriptId === scriptId && place.lineNumber === line + 1));
placed = post("Debugger.setBreakpoint", { location: possible.locations[0] });
console.log("placed:", typeof placed.breakpointId, JSON.stringify(placed.actualLocation) === JSON.stringify(possible.locations[0]));
for (const [label, params] of [["no place", {}], ["unknown script", { location: { scriptId: "987654", lineNumber: 1 } }]])
  console.log(`setBreakpoint ${label}:`, JSON.stringify(post("Debugger.setBreakpoint", params)));
console.log("possible without a start:", JSON.stringify(post("Debugger.getPossibleBreakpoints", {})));
console.log("returned", target(4));
post("Debugger.removeBreakpoint", { breakpointId: placed.breakpointId });
placed = undefined;
// A debugger statement stops the thread too.
(function stops() {
  debugger;
})();
// Pauses on exceptions: a caught throw stops with "all", only an uncaught one with "uncaught".
for (const state of ["sometimes", "all", "none"]) {
  console.log("pause on exceptions", state + ":", JSON.stringify(post("Debugger.setPauseOnExceptions", { state })));
  try {
    (function throws() {
      throw new RangeError("caught");
    })();
  } catch {}
}
console.log("breakpoints off:", JSON.stringify(post("Debugger.setBreakpointsActive", { active: false })), JSON.stringify(post("Debugger.setBreakpointsActive", {})));
console.log("pauses", pauses);
post("Debugger.disable");
console.log("exceptions after disable:", JSON.stringify(post("Debugger.setPauseOnExceptions", { state: "all" })));
session.disconnect();
