#!/usr/bin/env bash
# A node:inspector session hearing Debugger.scriptParsed while a front end debugs the same program
# over --inspect: the session keeps hearing new scripts when the front end's debugger takes over
# and leaves again, the front end hears its own scriptParsed and still stops at a breakpoint.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR

cat >program.js <<'JS'
const inspector = require("node:inspector");
const session = new inspector.Session();
session.connect();
const urls = [];
session.on("Debugger.scriptParsed", ({ params }) => urls.push(params.url));
globalThis.enableSession = () => (session.post("Debugger.enable"), urls.length > 0);
globalThis.disableSession = () => (session.post("Debugger.disable"), true);
// Whether the session heard the script compiled from that name.
globalThis.compile = (name) => ((0, eval)(`(function ${name}() { return 1; })\n//# sourceURL=${name}.js`), urls.includes(`${name}.js`));
// Compiled once the front end's debugger is on, so that the statement stops.
globalThis.stopSoon = () => setTimeout(() => {
  globalThis.result = (0, eval)("(function stops() { debugger; return 'resumed'; })")();
}, 10);
setInterval(() => {}, 1000);
JS

cat >drive.js <<JS
const { startKiv, FrontEnd } = require("$KIV_TEST_DIR/inspector_front_end.js");
(async () => {
  const kiv = await startKiv(["--inspect=127.0.0.1:0/watch", "program.js"]);
  const front = await FrontEnd.connect(kiv.url);
  const value = async (expression) => (await front.call("Runtime.evaluate", { expression, returnByValue: true })).result.value;
  const heard = (name) => front.event("Debugger.scriptParsed", (params) => (params.sourceURL || params.url) === name + ".js").then(() => true);
  console.log("session alone:", await value("enableSession()"), await value("compile('a')"));
  await front.call("Debugger.enable");
  console.log("front end's debugger on:", await value("compile('b')"), await heard("b"));
  await front.call("Debugger.setBreakpointsActive", { active: true });
  await front.call("Debugger.setPauseOnDebuggerStatements", { enabled: true });
  await value("stopSoon()");
  console.log("paused:", (await front.event("Debugger.paused")).callFrames[0].functionName);
  await front.call("Debugger.resume");
  await new Promise((resolve) => setTimeout(resolve, 50));
  console.log("resumed:", await value("globalThis.result"));
  await front.call("Debugger.disable");
  console.log("front end's debugger off:", await value("compile('c')"));
  await value("disableSession()");
  await front.call("Debugger.enable");
  console.log("session enabled under the front end's debugger:", await value("enableSession()"), await value("compile('d')"), await heard("d"));
  await front.call("Debugger.disable");
  console.log("and after it:", await value("compile('e')"), await value("disableSession()"), await value("compile('f')"));
  front.close();
  kiv.child.kill();
  console.log("signal:", (await kiv.exited).signal);
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want="session alone: true true
front end's debugger on: true true
paused: stops
resumed: resumed
front end's debugger off: true
session enabled under the front end's debugger: true true true
and after it: true true false
signal: SIGTERM"
out=$(timeout 60 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  echo "unexpected front end output:"
  echo "$out"
  failures=$((failures + 1))
fi
exit $((failures > 0))
