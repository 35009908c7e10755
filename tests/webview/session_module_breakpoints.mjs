// node:inspector sessions in an ES module that waits at top-level awaits: a breakpoint set by the
// file's line before the module it names is imported stops there, and the waiting module goes on
// (the engine resumes it in the code it left), compared with node.
import inspector from "node:inspector";
import fs from "node:fs";

const session = new inspector.Session();
session.connect();
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? { error: error.message } : result));
  return answer;
}
const target = new URL(process.argv[2] || "./session_module_breakpoints_target.mjs", import.meta.url);
const lines = fs.readFileSync(target, "utf8").split("\n");
session.on("Debugger.scriptParsed", ({ params }) => params.url === target.href && console.log("parsed as a module:", params.isModule));
post("Debugger.enable");
const set = post("Debugger.setBreakpointByUrl", { url: target.href, lineNumber: lines.findIndex((line) => line.includes("side * side")) });
console.log("set:", typeof set.breakpointId, set.locations.length);
session.on("Debugger.paused", ({ params }) => {
  const [frame] = params.callFrames;
  console.log("paused:", frame.functionName, frame.location.lineNumber, JSON.stringify(lines[frame.location.lineNumber].trim()));
});
// The thread goes idle while this module waits.
await new Promise((resolve) => setTimeout(resolve, 5));
const { square } = await import(target.href);
await new Promise((resolve) => setTimeout(resolve, 5));
console.log("square:", square({ side: 3 }));
console.log("removed:", JSON.stringify(post("Debugger.removeBreakpoint", { breakpointId: set.breakpointId })));
console.log("square:", square({ side: 4 }));
session.disconnect();
