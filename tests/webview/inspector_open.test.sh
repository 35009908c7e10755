#!/usr/bin/env bash
# node:inspector's open(), waitForDebugger(), url() and close() on the running debugger: a program
# opens a listener on port 0 and waits; a front end connects over WebSocket, is served while the
# program is blocked and ends each wait with Inspector.initialized; close() (or process._debugEnd())
# lets the front ends go and a second open() listens again. Errors as node's: open() while active,
# waitForDebugger() while not, a port past 65535.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR

cat >program.js <<'JS'
const inspector = require("node:inspector");
const attempt = (label, run) => {
  try {
    run();
    console.log(label, "no error");
  } catch (error) {
    console.log(label, error.code, error.message);
  }
};
attempt("wait while not active:", () => inspector.waitForDebugger());
attempt("port 99999:", () => inspector.open(99999));
console.log("url before open:", inspector.url());
const opened = inspector.open(0, "127.0.0.1");
process._ws = inspector.url();
console.log("url:", /^ws:\/\/127\.0\.0\.1:\d+\/[0-9a-f-]{36}$/.test(process._ws), typeof opened[Symbol.dispose]);
attempt("open again:", () => inspector.open(0));
// The front end reads the address from here, then the program waits for it.
require("node:fs").writeFileSync("address.txt", process._ws);
console.log("before wait");
inspector.waitForDebugger();
console.log("after wait", globalThis.touched);
inspector.waitForDebugger();
console.log("after second wait");
inspector.close();
console.log("url after close:", inspector.url());
const again = inspector.open(0);
console.log("open after close:", inspector.url() !== process._ws && inspector.url() !== undefined);
again[Symbol.dispose]();
console.log("url after dispose:", inspector.url());
// process._debugEnd() ends the inspector as close() does; with nothing to end it does nothing.
inspector.open(0);
process._debugEnd();
console.log("url after _debugEnd:", inspector.url(), process._debugEnd());
console.log("open after _debugEnd:", inspector.url() === undefined && inspector.open(0) !== undefined && inspector.url() !== undefined);
inspector.close();
// A worker has no debugger of its own to serve: its open() says so instead of listening for nobody.
const { Worker } = require("node:worker_threads");
new Worker(`const { parentPort } = require("node:worker_threads");
try { require("node:inspector").open(0); parentPort.postMessage("listening"); } catch (error) { parentPort.postMessage(error.code); }`, { eval: true })
  .on("message", (message) => console.log("open in a worker:", message));
JS

cat >drive.js <<JS
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const { FrontEnd } = require("$KIV_TEST_DIR/inspector_front_end.js");
(async () => {
  const child = spawn(process.env.KIV, ["program.js"], { stdio: ["ignore", "pipe", "ignore"] });
  let stdout = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  while (!fs.existsSync("address.txt") || !fs.readFileSync("address.txt", "utf8"))
    await new Promise((resolve) => setTimeout(resolve, 20));
  const url = fs.readFileSync("address.txt", "utf8");
  const front = await FrontEnd.connect(url);
  // Served while the program is blocked in waitForDebugger().
  const { result } = await front.call("Runtime.evaluate", { expression: "globalThis.touched = 'yes'; process._ws", returnByValue: true });
  console.log("evaluated during the wait:", result.value === url, JSON.stringify(stdout.includes("after wait")));
  await front.call("Inspector.initialized");
  const second = await FrontEnd.connect(url);
  const closed = new Promise((resolve) => front.socket.once("close", resolve));
  await second.call("Inspector.initialized");
  await closed;
  console.log("front end let go by close()");
  console.log("exit", await exited);
  process.stdout.write(stdout);
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want="evaluated during the wait: true false
front end let go by close()
exit 0
wait while not active: ERR_INSPECTOR_NOT_ACTIVE Inspector is not active
port 99999: ERR_OUT_OF_RANGE The value of \"port\" is out of range. It must be >= 0 && <= 65535. Received 99999
url before open: undefined
url: true function
open again: ERR_INSPECTOR_ALREADY_ACTIVATED Inspector is already activated. Close it with inspector.close() before activating it again.
before wait
after wait yes
after second wait
url after close: undefined
open after close: true
url after dispose: undefined
url after _debugEnd: undefined undefined
open after _debugEnd: true
open in a worker: ERR_INSPECTOR_NOT_AVAILABLE"
out=$(timeout 60 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  echo "unexpected output:"
  echo "$out"
  failures=$((failures + 1))
fi
exit $((failures > 0))
