// node:inspector sessions see a script as its file's text, whatever the engine made of it: its
// source and facts, breakpoints by the file's lines (set before and after it is compiled, on a
// line without code too) and paused frames at the file's places, compared with node. Where on a line
// an engine can stop is its own (V8 stops at an initializer, JavaScriptCore at the statement): a
// column is checked to fall in the line's code.
const inspector = require("node:inspector");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const session = new inspector.Session();
session.connect();
function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => (answer = error ? { error: error.message } : result));
  return answer;
}
const file = path.join(__dirname, process.argv[2] || "session_source_lines_target.js");
const url = pathToFileURL(file).href;
const text = fs.readFileSync(file, "utf8");
const lines = text.split("\n");
// A place as its line, and whether its column is inside the code of that line.
const at = ({ lineNumber, columnNumber }) => `${lineNumber}${columnNumber >= lines[lineNumber].search(/\S/) && columnNumber < lines[lineNumber].length ? "" : " (off the code)"}`;
const parsed = [];
session.on("Debugger.scriptParsed", ({ params }) => params.url === url && parsed.push(params));
session.on("Debugger.breakpointResolved", ({ params }) => console.log("resolved:", at(params.location)));
post("Debugger.enable");

// Set before the file is compiled: on a comment line (it moves to the next line with code) and on
// the line of the second statement.
const early = post("Debugger.setBreakpointByUrl", { url, lineNumber: lines.findIndex((line) => line.includes("the next line")) });
console.log("early:", early.locations.length);
const { target } = require(file);
const [script] = parsed;
console.log("parsed:", parsed.length, script.startLine, script.endLine, script.endColumn, script.length === text.length,
  script.hash === crypto.createHash("sha256").update(text).digest("hex"), JSON.stringify(script.sourceMapURL));
console.log("source is the file's:", post("Debugger.getScriptSource", { scriptId: script.scriptId }).scriptSource === text);
const late = post("Debugger.setBreakpointByUrl", { url, lineNumber: lines.findIndex((line) => line.includes("y * 2")) });
console.log("late:", late.locations.map(at).join());
console.log("same place again:", JSON.stringify(post("Debugger.setBreakpointByUrl", { url, lineNumber: late.locations[0].lineNumber })));

session.on("Debugger.paused", ({ params }) => {
  const [frame] = params.callFrames;
  const hit = params.hitBreakpoints.map((id) => (id === early.breakpointId ? "early" : id === late.breakpointId ? "late" : "other"));
  console.log("paused:", hit.join(), frame.functionName, at(frame.location), JSON.stringify(lines[frame.location.lineNumber].trim()));
  const caller = params.callFrames[1];
  console.log("  caller at", caller.location.lineNumber, JSON.stringify(fs.readFileSync(__filename, "utf8").split("\n")[caller.location.lineNumber].trim()));
});
console.log("returned", target(1));

// Where a pause can happen on the line of the two statements, as the file's places.
const line = late.locations[0].lineNumber;
const possible = post("Debugger.getPossibleBreakpoints", { start: { scriptId: script.scriptId, lineNumber: line }, end: { scriptId: script.scriptId, lineNumber: line + 1 } });
console.log("possible:", possible.locations.length > 1, [...new Set(possible.locations.map((place) => place.lineNumber))].join());
console.log("removed:", JSON.stringify(post("Debugger.removeBreakpoint", { breakpointId: early.breakpointId })), JSON.stringify(post("Debugger.removeBreakpoint", { breakpointId: late.breakpointId })));
console.log("returned", target(2));
session.disconnect();
