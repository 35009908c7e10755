# The inspector over its WebSocket transport, driven by a front end speaking the engine's protocol:
# --inspect-brk stops before the program, a breakpoint set by URL in a TypeScript file stops at its
# line, the scopes and properties read through the object host, a step, an evaluation on a call
# frame, and the asynchronous stack of a timer's callback; --inspect-wait waits for the front end
# and --inspect runs at once. A transpiled file is told with its source map, through which a front
# end maps the authored lines to the ones the engine runs and back.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR
front_end="$KIV_TEST_DIR/inspector_front_end.js"

cat >app.ts <<'TS'
interface Point { x: number; y: number }
function area(p: Point): number {
  const scale: number = 3;
  const product = p.x * p.y * scale;
  return product;
}
function schedule(): Promise<number> {
  return new Promise<number>((resolve) => setTimeout(function tick() { resolve(area({ x: 2, y: 7 })); }, 5));
}
schedule().then((value) => console.log("area", value));
TS

cat >drive.js <<JS
const { startKiv, FrontEnd } = require("$front_end");
const assert = require("node:assert");
(async () => {
  const kiv = await startKiv(["--inspect-brk=127.0.0.1:0/debug", "app.ts"]);
  assert.match(kiv.url, /^ws:\/\/127\.0\.0\.1:\d+\/debug$/);
  const front = await FrontEnd.connect(kiv.url);
  const scripts = [];
  front.socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.method === "Debugger.scriptParsed") scripts.push(message.params);
  });
  await front.call("Inspector.enable");
  await front.call("Runtime.enable");
  await front.call("Debugger.enable");
  await front.call("Debugger.setBreakpointsActive", { active: true });
  await front.call("Debugger.setAsyncStackTraceDepth", { depth: 20 });
  const file = require("node:path").resolve("app.ts");
  const set = await front.call("Debugger.setBreakpointByUrl", { url: file, lineNumber: 3 });
  assert.ok(set.breakpointId);
  await front.call("Inspector.initialized");
  // --inspect-brk: stopped before the program's first statement.
  const first = await front.event("Debugger.paused");
  console.log("stopped at start:", first.callFrames.length > 0);
  await front.call("Debugger.resume");

  const paused = await front.event("Debugger.paused", (params) => params.callFrames[0].functionName === "area");
  const top = paused.callFrames[0];
  const script = scripts.find((entry) => entry.scriptId === top.location.scriptId);
  console.log("paused in", top.functionName, "at", script.url.replace(/.*\//, "") + ":" + (top.location.lineNumber + 1));
  // The function's scopes through the object host: its variables and the argument's properties.
  const variables = { properties: [] };
  for (const scope of top.scopeChain.filter((scope) => scope.type !== "global")) {
    const listed = await front.call("Runtime.getProperties", { objectId: scope.object.objectId, ownProperties: true });
    variables.properties.push(...listed.properties);
  }
  const names = variables.properties.map((property) => property.name).filter((name) => ["p", "scale", "product"].includes(name)).sort();
  console.log("locals:", names.join(","), "scale =", variables.properties.find((property) => property.name === "scale").value.value);
  const p = variables.properties.find((property) => property.name === "p").value;
  const fields = await front.call("Runtime.getProperties", { objectId: p.objectId, ownProperties: true });
  console.log("p:", fields.properties.filter((property) => property.name.length === 1).map((property) => property.name + "=" + property.value.value).join(" "));
  const evaluated = await front.call("Debugger.evaluateOnCallFrame", { callFrameId: top.callFrameId, expression: "p.x * p.y * scale + 1" });
  console.log("evaluated:", evaluated.result.value);
  // The stack that armed the timer, stitched under the callback's.
  const asyncNames = [];
  for (let trace = paused.asyncStackTrace; trace; trace = trace.parentStackTrace)
    for (const frame of trace.callFrames) asyncNames.push(frame.functionName);
  console.log("callers:", paused.callFrames.map((frame) => frame.functionName).slice(0, 2).join(" < "), "| armed in:", asyncNames.includes("schedule"));

  await front.call("Debugger.stepOver");
  const stepped = await front.event("Debugger.paused");
  console.log("stepped to line", stepped.callFrames[0].location.lineNumber + 1);
  const after = await front.call("Debugger.evaluateOnCallFrame", { callFrameId: stepped.callFrames[0].callFrameId, expression: "product" });
  console.log("product:", after.result.value);
  await front.call("Debugger.resume");
  front.close();
  const { code } = await kiv.exited;
  console.log("program:", kiv.output().stdout.trim(), "exit", code);
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want='stopped at start: true
paused in area at app.ts:4
locals: p,product,scale scale = 3
p: x=2 y=7
evaluated: 43
callers: area < tick | armed in: true
stepped to line 5
product: 42
program: area 42 exit 0'
out=$(timeout 60 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n' "$out" "$want"
  failures=$((failures + 1))
fi
# The transpiler's output has more lines than the file (the enum's lowering), and a CommonJS file
# runs inside the wrapper: a front end must map through the sourceMapURL of scriptParsed to break
# at the authored line.
cat >shifted.ts <<'TS'
enum Color { Red, Green, Blue }
interface Point { x: number; y: number }
function area(p: Point): number {
  const scale: number = Color.Blue;
  const product = p.x * p.y * scale;
  return product;
}
console.log("area", area({ x: 3, y: 5 }));
TS
{ echo 'const { sep } = require("node:path");'; cat shifted.ts; echo 'module.exports = { area, sep };'; } >wrapped.ts

cat >mapped.js <<JS
const { startKiv, FrontEnd } = require("$front_end");
const assert = require("node:assert");
const fs = require("node:fs");
// The zero-based segments of a version-3 "mappings" text: [line, column, source, originalLine, originalColumn].
function decodeMappings(text) {
  const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const segments = [];
  const state = [0, 0, 0, 0];
  text.split(";").forEach((line, lineNumber) => {
    state[0] = 0;
    for (const segment of line.split(",").filter(Boolean)) {
      const fields = [];
      for (let i = 0, value = 0, shift = 0; i < segment.length; i++) {
        const digit = digits.indexOf(segment[i]);
        value += (digit & 31) << shift;
        shift += 5;
        if (digit & 32) continue;
        fields.push(value & 1 ? -(value >> 1) : value >> 1);
        value = shift = 0;
      }
      fields.forEach((delta, index) => (state[index] += delta));
      if (fields.length >= 4) segments.push([lineNumber, ...state]);
    }
  });
  return segments;
}
(async () => {
  const kiv = await startKiv(["--inspect-brk=127.0.0.1:0", process.argv[2]]);
  const front = await FrontEnd.connect(kiv.url);
  const scripts = [];
  front.socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.method === "Debugger.scriptParsed") scripts.push(message.params);
  });
  await front.call("Inspector.enable");
  await front.call("Debugger.enable");
  await front.call("Debugger.setBreakpointsActive", { active: true });
  await front.call("Inspector.initialized");
  await front.event("Debugger.paused");
  const file = require("node:path").resolve(process.argv[2]);
  const script = scripts.find((entry) => entry.url === file);
  const prefix = "data:application/json;base64,";
  console.log("map url:", script.sourceMapURL.startsWith(prefix));
  const map = JSON.parse(Buffer.from(script.sourceMapURL.slice(prefix.length), "base64").toString());
  const authored = fs.readFileSync(file, "utf8");
  console.log("source:", map.sources[0] === file, map.sourcesContent[0] === authored);
  const segments = decodeMappings(map.mappings);
  const tsLine = authored.split("\n").findIndex((line) => line.includes("const product"));
  const generatedLine = segments.filter((segment) => segment[3] === tsLine).map((segment) => segment[0]).sort((a, b) => a - b)[0];
  const { scriptSource } = await front.call("Debugger.getScriptSource", { scriptId: script.scriptId });
  console.log("runs", scriptSource.split("\n")[generatedLine].trim(), "| shifted:", generatedLine !== tsLine);
  await front.call("Debugger.setBreakpointByUrl", { url: file, lineNumber: generatedLine });
  await front.call("Debugger.resume");
  const paused = await front.event("Debugger.paused", (params) => params.callFrames[0].functionName === "area");
  const { lineNumber, columnNumber } = paused.callFrames[0].location;
  // The segment at or before the paused place names the authored position.
  const back = segments.filter((segment) => segment[0] < lineNumber || (segment[0] === lineNumber && segment[1] <= columnNumber)).pop();
  console.log("paused at authored line", back[3] + 1, "of", map.sources[back[2]].replace(/.*\\//, ""));
  await front.call("Debugger.resume");
  front.close();
  const { code } = await kiv.exited;
  console.log("program:", kiv.output().stdout.trim(), "exit", code);
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

while read -r file line; do
  want="map url: true
source: true true
runs const product = p.x * p.y * scale; | shifted: true
paused at authored line $line of $file
program: area 30 exit 0"
  out=$(timeout 60 node mapped.js "$file" 2>&1)
  if [ "$out" != "$want" ]; then
    printf -- '--- %s, got:\n%s\n--- wanted:\n%s\n' "$file" "$out" "$want"
    failures=$((failures + 1))
  fi
done <<'CASES'
shifted.ts 5
wrapped.ts 6
CASES
exit $((failures > 0))
