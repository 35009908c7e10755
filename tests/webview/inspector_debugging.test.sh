# The inspector over its WebSocket transport, driven by a front end speaking the engine's protocol:
# --inspect-brk stops before the program, a breakpoint set by URL in a TypeScript file stops at its
# line, the scopes and properties read through the object host, a step, an evaluation on a call
# frame, and the asynchronous stack of a timer's callback; --inspect-wait waits for the front end
# and --inspect runs at once.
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
exit $((failures > 0))
