# How the inspector meets its front ends: --inspect-wait holds the program until the front end has
# initialised the inspector, --inspect runs it at once, a connection keeps the program alive unless
# it asked not to ("Ref-Event-Loop: 0"); the outgoing transports (KIV_INSPECT_CONNECT_TO to a Unix
# socket, --inspect=tcp:// to a TCP port) frame each message by its byte length; KIV_INSPECT_NOTIFY
# hears one byte once the inspector is up; before --hot reloads the program, front ends hear
# "Kiv.canReload".
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR
front_end="$KIV_TEST_DIR/inspector_front_end.js"

cat >drive.js <<JS
const { startKiv, FrontEnd } = require("$front_end");
const net = require("node:net");
const { spawn } = require("node:child_process");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waiting() {
  const kiv = await startKiv(["--inspect-wait=127.0.0.1:0/w", "-e", "console.log('ran')"]);
  const front = await FrontEnd.connect(kiv.url);
  await front.call("Runtime.enable");
  await sleep(300);
  const before = kiv.output().stdout;
  await front.call("Inspector.initialized");
  front.close();
  const { code } = await kiv.exited;
  console.log("wait: before initialized", JSON.stringify(before), "after", JSON.stringify(kiv.output().stdout), "exit", code);
}

async function running(headers) {
  const kiv = await startKiv(["--inspect=127.0.0.1:0/r", "-e", "globalThis.answer = 42; console.log('ran'); setTimeout(() => console.log('timer'), 400)"]);
  while (!kiv.output().stdout.includes("ran")) await sleep(10);
  const front = await FrontEnd.connect(kiv.url, headers);
  const value = (await front.call("Runtime.evaluate", { expression: "answer" })).result.value;
  // The program's own work is over after its timer; a connection that holds the loop keeps it.
  const ended = await Promise.race([kiv.exited.then(() => true), sleep(1500).then(() => false)]);
  front.close();
  const { code } = await kiv.exited;
  console.log("run:", JSON.stringify(headers), "evaluated", value, "ended while connected:", ended, "exit", code);
}

// The program runs until the peer's second command ends its interval, however slow the machine (the
// commands may also come before the program starts it); the answer to that command still reaches
// the peer, though the program ends with it.
function framedPeer(listen) {
  return new Promise((resolve) => {
    const answers = [];
    const server = net.createServer((socket) => {
      let buffered = Buffer.alloc(0);
      const frame = (text) => { const body = Buffer.from(text); const head = Buffer.alloc(4); head.writeUInt32BE(body.length); return Buffer.concat([head, body]); };
      // Two commands in one chunk, the second's length split from its body in the next.
      const both = Buffer.concat([frame('{"id":1,"method":"Runtime.evaluate","params":{"expression":"\\\\"é\\\\" + 1"}}'), frame('{"id":2,"method":"Runtime.evaluate","params":{"expression":"(globalThis.released = true, clearInterval(globalThis.keep), 6 * 7)"}}')]);
      socket.write(both.subarray(0, both.length - 10));
      setTimeout(() => socket.write(both.subarray(both.length - 10)), 50);
      socket.on("data", (chunk) => {
        buffered = Buffer.concat([buffered, chunk]);
        while (buffered.length >= 4 && buffered.length >= 4 + buffered.readUInt32BE(0)) {
          const length = buffered.readUInt32BE(0);
          const message = JSON.parse(buffered.subarray(4, 4 + length).toString());
          buffered = buffered.subarray(4 + length);
          if (message.id) answers.push(message.id + "=" + message.result.result.value);
          if (answers.length === 2) { socket.end(); server.close(); resolve(answers.join(" ")); }
        }
      });
    });
    server.listen(listen);
  });
}

async function outgoing(name, listen, env, args) {
  const answered = framedPeer(listen);
  await new Promise((resolve) => setTimeout(resolve, 50));
  const child = spawn(process.env.KIV, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  console.log(name + ":", await answered, "exit", await exited, stderr.includes("Listening on") ? "banner" : "no banner");
}

async function reloading() {
  const fs = require("node:fs");
  fs.writeFileSync("hot.js", "globalThis.version = 1; setInterval(() => {}, 1000);\n");
  const kiv = await startKiv(["--hot", "--inspect=127.0.0.1:0/hot", "hot.js"]);
  const front = await FrontEnd.connect(kiv.url, { "Ref-Event-Loop": "0" });
  const before = (await front.call("Runtime.evaluate", { expression: "version" })).result.value;
  fs.writeFileSync("hot.js", "globalThis.version = 2; setInterval(() => {}, 1000);\n");
  await front.event("Kiv.canReload");
  console.log("hot: version", before, "then a reload notice");
  front.close();
  kiv.child.kill();
  await kiv.exited;
}

(async () => {
  await waiting();
  await reloading();
  await running({});
  await running({ "Ref-Event-Loop": "0" });
  const socketPath = require("node:path").resolve("peer.sock");
  await outgoing("connect to unix", socketPath, { KIV_INSPECT_CONNECT_TO: "unix://" + socketPath }, ["-e", "globalThis.keep = globalThis.released || setInterval(() => {}, 1000)"]);
  const port = await new Promise((resolve) => { const probe = net.createServer().listen(0, "127.0.0.1", () => { const { port } = probe.address(); probe.close(() => resolve(port)); }); });
  await outgoing("tcp out", { port, host: "127.0.0.1" }, {}, ["--inspect=tcp://127.0.0.1:" + port, "-e", "globalThis.keep = globalThis.released || setInterval(() => {}, 1000)"]);

  const notified = new Promise((resolve) => {
    const server = net.createServer((socket) => socket.on("data", (data) => { server.close(); resolve(String(data)); })).listen("notify.sock");
  });
  const kiv = await startKiv(["--inspect=127.0.0.1:0/n", "-e", "setTimeout(() => {}, 100)"], { env: { ...process.env, KIV_INSPECT_NOTIFY: "unix://notify.sock" } });
  console.log("notified:", JSON.stringify(await notified), "exit", (await kiv.exited).code);
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want='wait: before initialized "" after "ran\n" exit 0
hot: version 1 then a reload notice
run: {} evaluated 42 ended while connected: false exit 0
run: {"Ref-Event-Loop":"0"} evaluated 42 ended while connected: true exit 0
connect to unix: 1=é1 2=42 exit 0 no banner
tcp out: 1=é1 2=42 exit 0 banner
notified: "1" exit 0'
out=$(timeout 90 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n' "$out" "$want"
  failures=$((failures + 1))
fi

# node:inspector's url() names the address the banner prints while the debugger listens, and is
# undefined without one.
url=$("$KIV" --inspect=127.0.0.1:0 -e 'console.log(require("node:inspector").url())' 2>banner.txt)
listening=$(sed -n 's/^ *\(ws:\/\/127\.0\.0\.1:[0-9]*\/[0-9a-f-]*\)$/\1/p' banner.txt | head -1)
if [ -z "$listening" ] || [ "$url" != "$listening" ]; then
  printf 'inspector.url(): [%s], the banner: [%s]\n' "$url" "$listening"
  failures=$((failures + 1))
fi
none=$("$KIV" -e 'console.log(require("node:inspector").url())' 2>&1)
[ "$none" = undefined ] || { echo "inspector.url() without a debugger: $none"; failures=$((failures + 1)); }
exit $((failures > 0))
