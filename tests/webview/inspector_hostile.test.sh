# Messages a front end should never send: each is answered with a protocol error (or, for what the
# WebSocket layer refuses, the connection is closed) and the program goes on and ends normally.
# The inspector listens on loopback unless another address is asked for.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
command -v ss >/dev/null || { echo "ss is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR
front_end="$KIV_TEST_DIR/inspector_front_end.js"

cat >app.js <<'JS'
let turns = 0;
const timer = setInterval(() => { if (++turns === 3) clearInterval(timer); }, 10);
process.on("exit", () => console.log("turns", turns));
JS

cat >drive.js <<JS
const { startKiv, FrontEnd } = require("$front_end");
const { execFileSync } = require("node:child_process");
const deep = "[".repeat(100000) + "]".repeat(100000);
const cases = [
  ["not JSON", "this is not JSON", null],
  ["truncated", '{"id": 7, "method": "Runtime.evaluate", "par', null],
  ["not an object", "[1, 2, 3]", null],
  ["no method", '{"id": 8}', 8],
  ["unknown domain", '{"id": 9, "method": "Nothing.here"}', 9],
  ["unknown method", '{"id": 10, "method": "Runtime.nothingHere"}', 10],
  ["wrong params", '{"id": 11, "method": "Runtime.evaluate", "params": {"expression": 42}}', 11],
  ["params not an object", '{"id": 12, "method": "Debugger.setBreakpointsActive", "params": "yes"}', 12],
  ["deep nesting", '{"id": 13, "method": "Runtime.evaluate", "params": {"expression": "1", "x": ' + deep + '}}', null],
  ["large message", JSON.stringify({ id: 14, method: "Runtime.nothingHere", params: { text: "x".repeat(8 << 20) } }), 14],
];

function listeningAddress(port) {
  const lines = execFileSync("ss", ["-ltnH", "sport = :" + port]).toString().trim().split("\n");
  return lines.map((line) => line.trim().split(/\s+/)[3].replace(/:\d+$/, "")).sort().join(" ");
}

(async () => {
  const kiv = await startKiv(["--inspect-wait=localhost:0/hostile", "app.js"]);
  const port = new URL(kiv.url).port;
  console.log("listens on:", /^(127\.0\.0\.1|\[::1\])$/.test(listeningAddress(port)) ? "loopback" : listeningAddress(port));
  const front = await FrontEnd.connect(kiv.url);
  const errors = [];
  front.socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.error && message.id == null) errors.push(message.error.code);
  });
  for (const [name, text, id] of cases) {
    if (id === null) {
      const before = errors.length;
      front.socket.send(text);
      // An answer without an id: wait for it by asking something harmless after it.
      await front.call("Runtime.enable");
      console.log(name + ":", errors.length > before ? "error " + errors[errors.length - 1] : "no answer");
    } else {
      const answer = await front.sendRaw(text, id);
      console.log(name + ":", answer.error ? "error " + answer.error.code : "answered");
    }
  }
  // What the WebSocket layer refuses ends this front end only.
  const huge = await FrontEnd.connect(kiv.url);
  const closed = new Promise((resolve) => huge.socket.on("close", () => resolve(true)));
  huge.socket.send("x".repeat(64 << 20));
  console.log("huge message closes:", await closed);
  const binary = await FrontEnd.connect(kiv.url);
  const binaryClosed = new Promise((resolve) => binary.socket.on("close", () => resolve(true)));
  binary.socket.send(Buffer.from("{}"));
  console.log("binary message closes:", await binaryClosed);
  // The HTTP side: the discovery document, and the refusals of other methods, paths and origins.
  const base = kiv.url.replace("ws://", "http://");
  const version = await fetch(new URL("/json/version", base));
  console.log("/json/version:", version.status, Object.keys(await version.json()).join(","));
  const requests = [
    ["POST", base, {}],
    ["GET", new URL("/json/list", base).href, {}],
    ["GET", base, { origin: "http://evil.example" }],
    ["GET", base, { origin: "https://127.0.0.1.evil.example" }],
    ["GET", base, { origin: "http://127.0.0.1:5173" }],
    ["GET", base, {}],
  ];
  const statuses = [];
  for (const [method, url, headers] of requests) statuses.push((await fetch(url, { method, headers })).status);
  console.log("statuses:", statuses.join(" "));
  // The first front end still works and lets the program run.
  console.log("still answers:", (await front.call("Runtime.evaluate", { expression: "6 * 7" })).result.value);
  await front.call("Inspector.initialized");
  await new Promise((resolve) => setTimeout(resolve, 200));
  front.close();
  const { code, signal } = await kiv.exited;
  console.log("program:", kiv.output().stdout.trim(), "exit", code, signal);

  // Another address only when asked for.
  const open = await startKiv(["--inspect=0.0.0.0:0/open", "-e", "setInterval(() => {}, 1000)"]);
  console.log("asked for 0.0.0.0:", listeningAddress(new URL(open.url).port));
  open.child.kill();
  await open.exited;
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want='listens on: loopback
not JSON: error -32700
truncated: error -32700
not an object: error -32600
no method: error -32600
unknown domain: error -32601
unknown method: error -32601
wrong params: error -32602
params not an object: error -32602
deep nesting: error -32700
large message: error -32601
huge message closes: true
binary message closes: true
/json/version: 200 Protocol-Version,Browser,User-Agent,WebKit-Version,Kiv-Version,Kiv-Revision
statuses: 405 404 403 403 426 426
still answers: 42
program: turns 3 exit 0 null
asked for 0.0.0.0: 0.0.0.0'
out=$(timeout 90 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n' "$out" "$want"
  failures=$((failures + 1))
fi
exit $((failures > 0))
