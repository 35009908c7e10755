# node:child_process against real commands, with node's outputs: ChildProcess events (spawn, exit,
# close, error) and streams, a missing program's ENOENT, kill, timeout and AbortSignal kills, shell,
# cwd, env and argv0; exec and execFile with encodings, maxBuffer, timeouts and promisify; the
# synchronous forms with their errors; node's argument checks; 100 MB read by a slow reader; fork
# with messages both ways, callbacks, disconnect and the errors of a closed channel; passed handles.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > events.cjs <<'JS'
const cp = require("child_process");
const log = [];
const done = (label, lines) => { log.push(label + " " + lines.join(" | ")); };
function watch(label, child, feed) {
  const lines = [];
  let out = "", err = "";
  child.on("spawn", () => lines.push("spawn " + typeof child.pid));
  if (child.stdout) child.stdout.on("data", d => (out += d));
  if (child.stderr) child.stderr.on("data", d => (err += d));
  child.on("error", e => lines.push(`error ${e.message} ${e.code} ${e.errno} ${e.syscall} ${e.path} ${JSON.stringify(e.spawnargs)} pid=${typeof child.pid}`));
  child.on("exit", (code, signal) => lines.push(`exit ${code} ${signal}`));
  child.on("close", (code, signal) => {
    lines.push(`close ${code} ${signal} out=${JSON.stringify(out)} err=${JSON.stringify(err)} killed=${child.killed}`);
    done(label, lines);
  });
  if (feed) feed(child);
}
watch("outputs", cp.spawn("sh", ["-c", "echo hi; echo err >&2; exit 3"]));
watch("missing", cp.spawn("kiv-no-such-command", ["x"]));
watch("stdin", cp.spawn("cat"), c => { c.stdin.write("a"); c.stdin.end("b"); });
watch("kill", cp.spawn("sleep", ["10"]), c => console.log("kill returns", c.kill()));
watch("timeout", cp.spawn("sleep", ["10"], { timeout: 30, killSignal: "SIGKILL" }));
const ac = new AbortController();
watch("abort", cp.spawn("sleep", ["10"], { signal: ac.signal }));
setTimeout(() => ac.abort(), 20);
watch("shell", cp.spawn("echo $((6*7)) $0", { shell: true }));
watch("env-cwd", cp.spawn("sh", ["-c", "pwd; echo $FOO"], { cwd: "/tmp", env: { FOO: "bar", PATH: process.env.PATH } }));
watch("argv0", cp.spawn("sh", ["-c", "echo $0"], { argv0: "renamed" }));
watch("ignore", cp.spawn("sh", ["-c", "echo gone"], { stdio: "ignore" }), c => lines => 0);
watch("signal-exit", cp.spawn("sh", ["-c", "kill -TERM $$"]));
process.on("exit", () => console.log(log.sort().join("\n")));
JS
check_run events 0 'kill returns true
abort spawn number | error The operation was aborted ABORT_ERR undefined undefined undefined undefined pid=number | exit null SIGTERM | close null SIGTERM out="" err="" killed=true
argv0 spawn number | exit 0 null | close 0 null out="renamed\n" err="" killed=false
env-cwd spawn number | exit 0 null | close 0 null out="/tmp\nbar\n" err="" killed=false
ignore spawn number | exit 0 null | close 0 null out="" err="" killed=false
kill spawn number | exit null SIGTERM | close null SIGTERM out="" err="" killed=true
missing error spawn kiv-no-such-command ENOENT ENOENT -2 spawn kiv-no-such-command kiv-no-such-command ["x"] pid=undefined | close -2 null out="" err="" killed=false
outputs spawn number | exit 3 null | close 3 null out="hi\n" err="err\n" killed=false
shell spawn number | exit 0 null | close 0 null out="42 /bin/sh\n" err="" killed=false
signal-exit spawn number | exit null SIGTERM | close null SIGTERM out="" err="" killed=false
stdin spawn number | exit 0 null | close 0 null out="ab" err="" killed=false
timeout spawn number | exit null SIGKILL | close null SIGKILL out="" err="" killed=true' "" events.cjs

cat > forms.cjs <<'JS'
const cp = require("child_process");
const util = require("util");
const show = (label, value) => console.log(label, JSON.stringify(value));
const pick = (e) => e && { message: e.message, code: e.code, errno: e.errno, syscall: e.syscall, path: e.path, spawnargs: e.spawnargs, killed: e.killed, signal: e.signal, cmd: e.cmd, status: e.status, name: e.name };
// synchronous forms
show("execSync", cp.execSync("echo sync; echo warn >&2", { stdio: "pipe" }).toString());
show("execSync-enc", cp.execSync("printf abc", { encoding: "utf8" }));
show("execFileSync", cp.execFileSync("printf", ["%s-%s", "a", "b"]).toString());
try { cp.execSync("echo bad >&2; exit 2", { stdio: "pipe" }); } catch (e) { show("execSync-fail", [e.message, e.status, e.signal, String(e.stderr), String(e.stdout)]); }
try { cp.execFileSync("kiv-no-such-command"); } catch (e) { show("execFileSync-missing", pick(e)); }
let r = cp.spawnSync("cat", { input: "in" });
show("spawnSync", [r.status, r.signal, String(r.stdout), String(r.stderr), r.output.length, r.output[0], typeof r.pid]);
r = cp.spawnSync("sh", ["-c", "echo x; exit 4"], { encoding: "utf8" });
show("spawnSync-enc", [r.status, r.stdout, r.stderr, r.error]);
r = cp.spawnSync("kiv-no-such-command", ["q"]);
show("spawnSync-missing", [r.status, r.signal, r.pid, r.stdout, pick(r.error)]);
r = cp.spawnSync("sleep", ["10"], { timeout: 30 });
show("spawnSync-timeout", [r.status, r.signal, pick(r.error)]);
r = cp.spawnSync("sh", ["-c", "yes"], { maxBuffer: 100 });
show("spawnSync-maxBuffer", [r.status, r.signal, pick(r.error), r.stdout.length >= 100]);
r = cp.spawnSync("sh", ["-c", "kill -9 $$"]);
show("spawnSync-signal", [r.status, r.signal]);
// argument checks
for (const [label, fn] of [
  ["spawn-number", () => cp.spawn(1)],
  ["spawn-empty", () => cp.spawn("")],
  ["spawn-args", () => cp.spawn("true", 5)],
  ["spawn-options", () => cp.spawn("true", [], 5)],
  ["spawn-cwd", () => cp.spawn("true", [], { cwd: 5 })],
  ["spawn-detached", () => cp.spawn("true", [], { detached: 1 })],
  ["spawn-argv0", () => cp.spawn("true", [], { argv0: 1 })],
  ["spawn-timeout", () => cp.spawn("true", [], { timeout: -1 })],
  ["spawn-killSignal", () => cp.spawn("true", [], { killSignal: "SIGNOPE" })],
  ["spawn-stdio", () => cp.spawn("true", [], { stdio: "bad" })],
  ["exec-command", () => cp.exec(5)],
  ["execFile-callback", () => cp.execFile("true", [], {}, 5)],
  ["execFile-maxBuffer", () => cp.execFile("true", [], { maxBuffer: -1 })],
  ["kill-signal", () => cp.spawn("true").kill("SIGNOPE")],
  ["spawnSync-input", () => cp.spawnSync("true", { input: 5 })],
  ["spawn-cwd-null", () => cp.spawn("true", [], { cwd: "a\0b" })],
  ["spawn-shell-null", () => cp.spawn("true", [], { shell: "it's\0" })],
  ["execFile-argv0-null", () => cp.execFile("true", { argv0: "a\\\nb\0" }, () => {})],
]) {
  try { fn(); show(label, "no error"); } catch (e) { show(label, [e.name, e.code, e.message]); }
}
// callback forms
const results = [];
const record = (label) => (err, stdout, stderr) => results.push(label + " " + JSON.stringify([pick(err), stdout, stderr]));
cp.exec("echo out; echo err >&2", record("exec"));
cp.exec("echo out; exit 5", record("exec-fail"));
cp.exec("printf abc", { encoding: "buffer" }, (err, stdout) => results.push("exec-buffer " + Buffer.isBuffer(stdout) + " " + stdout));
cp.execFile("printf", ["%s", "x"], record("execFile"));
cp.execFile("kiv-no-such-command", record("execFile-missing"));
cp.exec("yes | head -c 100000", { maxBuffer: 10 }, record("exec-maxBuffer"));
// The limit counts bytes of decoded text: 13 bytes of four CJK characters pass 10.
cp.exec("printf '\\344\\270\\255\\346\\226\\207\\346\\265\\213\\350\\257\\225\\n'", { maxBuffer: 10 }, (err) => results.push("exec-maxBuffer-bytes " + err.code));
cp.exec("sleep 10", { timeout: 30 }, record("exec-timeout"));
util.promisify(cp.exec)("echo promised").then(v => results.push("promisify " + JSON.stringify(v)));
util.promisify(cp.execFile)("sh", ["-c", "exit 1"]).catch(e => results.push("promisify-fail " + JSON.stringify([e.code, e.stdout, e.stderr])));
process.on("exit", () => console.log(results.sort().join("\n")));
JS
forms_expected=$(cat <<'OUT'
execSync "sync\n"
execSync-enc "abc"
execFileSync "a-b"
execSync-fail ["Command failed: echo bad >&2; exit 2\nbad\n",2,null,"bad\n",""]
execFileSync-missing {"message":"spawnSync kiv-no-such-command ENOENT","code":"ENOENT","errno":-2,"syscall":"spawnSync kiv-no-such-command","path":"kiv-no-such-command","spawnargs":[],"signal":null,"status":null,"name":"Error"}
spawnSync [0,null,"in","",3,null,"number"]
spawnSync-enc [4,"x\n","",null]
spawnSync-missing [null,null,0,null,{"message":"spawnSync kiv-no-such-command ENOENT","code":"ENOENT","errno":-2,"syscall":"spawnSync kiv-no-such-command","path":"kiv-no-such-command","spawnargs":["q"],"name":"Error"}]
spawnSync-timeout [null,"SIGTERM",{"message":"spawnSync sleep ETIMEDOUT","code":"ETIMEDOUT","errno":-110,"syscall":"spawnSync sleep","path":"sleep","spawnargs":["10"],"name":"Error"}]
spawnSync-maxBuffer [null,"SIGTERM",{"message":"spawnSync sh ENOBUFS","code":"ENOBUFS","errno":-105,"syscall":"spawnSync sh","path":"sh","spawnargs":["-c","yes"],"name":"Error"},true]
spawnSync-signal [null,"SIGKILL"]
spawn-number ["TypeError","ERR_INVALID_ARG_TYPE","The \"file\" argument must be of type string. Received type number (1)"]
spawn-empty ["TypeError","ERR_INVALID_ARG_VALUE","The argument 'file' cannot be empty. Received ''"]
spawn-args ["TypeError","ERR_INVALID_ARG_TYPE","The \"args\" argument must be of type object. Received type number (5)"]
spawn-options ["TypeError","ERR_INVALID_ARG_TYPE","The \"options\" argument must be of type object. Received type number (5)"]
spawn-cwd ["TypeError","ERR_INVALID_ARG_TYPE","The \"options.cwd\" property must be of type string or an instance of Buffer or URL. Received type number (5)"]
spawn-detached ["TypeError","ERR_INVALID_ARG_TYPE","The \"options.detached\" property must be of type boolean. Received type number (1)"]
spawn-argv0 ["TypeError","ERR_INVALID_ARG_TYPE","The \"options.argv0\" property must be of type string. Received type number (1)"]
spawn-timeout ["RangeError","ERR_OUT_OF_RANGE","The value of \"timeout\" is out of range. It must be an unsigned integer. Received -1"]
spawn-killSignal ["TypeError","ERR_UNKNOWN_SIGNAL","Unknown signal: SIGNOPE"]
spawn-stdio ["TypeError","ERR_INVALID_ARG_VALUE","The argument 'stdio' is invalid. Received 'bad'"]
exec-command ["TypeError","ERR_INVALID_ARG_TYPE","The \"command\" argument must be of type string. Received type number (5)"]
execFile-callback ["TypeError","ERR_INVALID_ARG_TYPE","The \"callback\" argument must be of type function. Received type number (5)"]
execFile-maxBuffer ["RangeError","ERR_OUT_OF_RANGE","The value of \"options.maxBuffer\" is out of range. It must be a positive number. Received -1"]
kill-signal ["TypeError","ERR_UNKNOWN_SIGNAL","Unknown signal: SIGNOPE"]
spawnSync-input ["TypeError","ERR_INVALID_ARG_TYPE","The \"options.stdio[0]\" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5)"]
spawn-cwd-null ["TypeError","ERR_INVALID_ARG_VALUE","The property 'options.cwd' must be a string, Uint8Array, or URL without null bytes. Received 'a\\x00b'"]
spawn-shell-null ["TypeError","ERR_INVALID_ARG_VALUE","The property 'options.shell' must be a string without null bytes. Received \"it's\\x00\""]
execFile-argv0-null ["TypeError","ERR_INVALID_ARG_VALUE","The property 'options.argv0' must be a string without null bytes. Received 'a\\\\\\nb\\x00'"]
exec [null,"out\n","err\n"]
exec-buffer true abc
exec-fail [{"message":"Command failed: echo out; exit 5\n","code":5,"killed":false,"signal":null,"cmd":"echo out; exit 5","name":"Error"},"out\n",""]
exec-maxBuffer [{"message":"stdout maxBuffer length exceeded","code":"ERR_CHILD_PROCESS_STDIO_MAXBUFFER","cmd":"yes | head -c 100000","name":"RangeError"},"y\ny\ny\ny\ny\n",""]
exec-maxBuffer-bytes ERR_CHILD_PROCESS_STDIO_MAXBUFFER
exec-timeout [{"message":"Command failed: sleep 10\n","code":null,"killed":true,"signal":"SIGTERM","cmd":"sleep 10","name":"Error"},"",""]
execFile [null,"x",""]
execFile-missing [{"message":"spawn kiv-no-such-command ENOENT","code":"ENOENT","errno":-2,"syscall":"spawn kiv-no-such-command","path":"kiv-no-such-command","spawnargs":[],"cmd":"kiv-no-such-command","name":"Error"},"",""]
promisify {"stdout":"promised\n","stderr":""}
promisify-fail [1,"",""]
OUT
)
check_run forms 0 "$forms_expected" "" forms.cjs

cat > slow.cjs <<'JS'
const cp = require("child_process");
const line = Buffer.from("0123456789abcdef\n");
const pattern = Buffer.alloc(line.length * 40000);
for (let i = 0; i < 40000; i++) line.copy(pattern, i * line.length);
const child = cp.spawn("sh", ["-c", "yes 0123456789abcdef | head -c 104857600"]);
let total = 0, bad = 0, chunks = 0;
child.stdout.on("data", chunk => {
  const at = total % line.length;
  if (chunk.length > pattern.length - at || !chunk.equals(pattern.subarray(at, at + chunk.length))) bad++;
  total += chunk.length;
  if (++chunks % 16 === 0) { child.stdout.pause(); setTimeout(() => child.stdout.resume(), 1); }
});
child.on("close", code => console.log("slow reader", code, total, bad));
JS
check_run slow-reader 0 'slow reader 0 104857600 0' "" slow.cjs

# Properties added to Object.prototype are not options.
cat > tampered.cjs <<'JS'
const cp = require("child_process");
const here = process.cwd() + "\n";
Object.prototype.cwd = "/kiv/no/such/dir";
Object.prototype.uid = "gwak";
const results = [String(cp.execSync("pwd")) === here, String(cp.spawnSync("pwd").stdout) === here, String(cp.execFileSync("pwd")) === here];
cp.exec("pwd", (error, out) => {
  cp.spawn("pwd").stdout.on("data", (data) => {
    delete Object.prototype.cwd;
    delete Object.prototype.uid;
    console.log(results.join(" "), error, out === here, String(data) === here);
  });
});
JS
check_run tampered 0 "true true true null true true" "" tampered.cjs

# A child runs as the user and group it is given (dropping supplementary groups), through the
# synchronous, asynchronous and shell forms; the caller's own ids are fine. Needs root to change
# user; anyone else gets the system's EPERM.
cat > ids.cjs <<'JS'
const cp = require("child_process");
const nobody = 65534;
const out = (r) => String(r.stdout ?? r).trim();
const rows = [
  ["spawnSync uid", () => out(cp.spawnSync("id", ["-u"], { uid: nobody }))],
  ["execFileSync uid+gid", () => out(cp.execFileSync("sh", ["-c", "id -u; id -g"], { uid: nobody, gid: nobody })).replace("\n", " ")],
  ["groups with gid", () => out(cp.spawnSync("id", ["-G"], { gid: nobody }))],
  ["own ids", () => out(cp.execFileSync("id", ["-u"], { uid: process.getuid(), gid: process.getgid() })) === String(process.getuid())],
  ["bad uid", () => cp.spawnSync("id", { uid: 1.5 })],
];
for (const [name, fn] of rows) {
  try { console.log(name, fn()); } catch (e) { console.log(name, e.code); }
}
cp.exec("id -u; pwd", { uid: nobody, cwd: "/" }, (error, stdout) => {
  console.log("exec uid", error, stdout.trim().replace("\n", " "));
  const child = cp.spawn("id", ["-g"], { gid: nobody, stdio: ["ignore", "pipe", "inherit"] });
  let text = "";
  child.stdout.on("data", (d) => (text += d));
  child.on("close", (code) => console.log("spawn gid", code, text.trim()));
});
JS
if [ "$(id -u)" = 0 ]; then
  check_run ids 0 "spawnSync uid 65534
execFileSync uid+gid 65534 65534
groups with gid 65534
own ids true
bad uid ERR_INVALID_ARG_TYPE
exec uid null 65534 /
spawn gid 0 65534" "" ids.cjs
else
  echo "not root: changing a child's user is not checked"
fi

# An environment without PATH still finds a bare program name in the system folders, as node does.
cat > nopath.cjs <<'JS'
const cp = require("child_process");
console.log(String(cp.spawnSync("sh", ["-c", "echo $X"], { env: { X: "sync" } }).stdout).trim());
cp.spawn("sh", ["-c", "echo $X"], { env: { X: "async" }, stdio: "inherit" }).on("error", (e) => console.log(e.code));
JS
check_run nopath 0 "sync
async" "" nopath.cjs

cat > kid.cjs <<'JS'
process.on("message", (m) => process.send(m.big ? { big: m.big } : { n: m.n + 1, argv: process.argv.slice(2), connected: process.connected }));
JS
cat > fork.cjs <<'JS'
const cp = require("child_process");
const child = cp.fork(__dirname + "/kid.cjs", ["a1"]);
console.log("connected", child.connected, typeof child.send, typeof child.channel);
const big = "\u00df\u4e2d".repeat(300000);
child.on("message", (m) => {
  // A long message of multi-byte characters arrives in many reads.
  if (m.big) return console.log("big", m.big === big);
  console.log("parent got", JSON.stringify(m));
  if (m.n >= 3) child.disconnect();
  else child.send({ n: m.n + 1 }, (error) => console.log("sent", error));
});
child.on("disconnect", () => {
  console.log("disconnect", child.connected, child.send({ late: true }, (error) => console.log("late send", error.code)));
});
child.on("exit", (code, signal) => console.log("exit", code, signal));
child.send({ big });
child.send({ n: 0 });
for (const [label, fn] of [
  ["no ipc", () => cp.fork("kid.cjs", { stdio: ["pipe", "pipe", "pipe"] })],
  ["no message", () => child.send()],
  ["two ipc", () => cp.spawn("true", { stdio: ["pipe", "pipe", "pipe", "ipc", "ipc"] })],
]) {
  try { fn(); console.log(label, "no error"); } catch (e) { console.log(label, e.code, e.message); }
}
JS
check_run fork 0 "connected true function object
no ipc ERR_CHILD_PROCESS_IPC_REQUIRED Forked processes must have an IPC channel, missing value 'ipc' in options.stdio
no message ERR_MISSING_ARGS The \"message\" argument must be specified
two ipc ERR_IPC_ONE_PIPE Child process can have only one IPC pipe
big true
parent got {\"n\":1,\"argv\":[\"a1\"],\"connected\":true}
sent null
parent got {\"n\":3,\"argv\":[\"a1\"],\"connected\":true}
disconnect false false
late send ERR_IPC_CHANNEL_CLOSED
exit 0 null" "" fork.cjs


# A fork from -e or -p code runs the module, not the parent's code again (which would fork again
# without end; the guard stops a regression after one level).
printf 'process.send("module ran " + process.execArgv.length)\n' > forked.cjs
fork_eval='if (process.env.FORKED) { console.log("eval ran again"); process.exit(3); }
const c = require("child_process").fork("'"$work"'/forked.cjs", { env: { ...process.env, FORKED: "1" } });
c.on("message", (m) => { console.log(m); c.disconnect(); });'
check_kiv fork_from_eval 0 "module ran 0" "" -e "$fork_eval"
check_kiv fork_from_print 0 "module ran 0
undefined" "" -p "$fork_eval; void 0"

# Passed handles: a listening server shared with a child, accepted sockets handed over (closed here,
# or kept open), a connection the child hands back, a second argument only with a handle; and the
# "advanced" serialization both ways.
cat > handles.cjs <<'JS'
const cp = require("child_process");
const net = require("net");
if (process.argv[2] === "child") {
  let held;
  process.on("message", (m, handle) => {
    if (m === "server") {
      held = handle;
      handle.on("connection", (s) => s.end("child answers\n"));
      process.send("server ready " + (handle instanceof net.Server) + " " + handle.listening);
    } else if (m === "socket") {
      handle.end("child writes on the passed socket\n");
    } else if (m === "kept") {
      handle.end("child writes on a kept socket\n");
    } else if (m && m.back) {
      // The child passes a connection of its own to its parent.
      const c = net.connect(m.back, "127.0.0.1", () => process.send("from child", c));
    } else if (m && m.plain) {
      process.send({ second: typeof handle });
    } else if (m === "bye") {
      held.close();
      process.disconnect();
    }
  });
  return;
}
const log = [];
const lines = [];
const server = net.createServer();
server.listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  const child = cp.fork(__filename, ["child", port]);
  const steps = [];
  const next = () => steps.shift()();
  const fetch = (cb) => {
    const c = net.connect(port, "127.0.0.1");
    let d = "";
    c.on("data", (x) => (d += x));
    c.on("end", () => cb(d.trim()));
  };
  child.on("message", (m, handle) => {
    if (typeof m === "string" && m.startsWith("server ready")) { log.push(m); next(); }
    else if (m === "from child") {
      log.push("parent got " + (handle instanceof net.Socket));
      handle.on("data", (d) => { log.push("parent reads " + d.toString().trim()); handle.end(); next(); });
    } else if (m && m.second) { log.push("second " + m.second); next(); }
  });
  try { child.send("x", {}); } catch (e) { log.push(e.code + " " + e.message); }
  steps.push(() => child.send({ plain: 1 }));
  let sentServer;
  steps.push(() => child.send("server", server, (err) => (sentServer = err)));
  // Connections now go to either process: both answer until the parent stops listening.
  steps.push(() => { server.close(); fetch((d) => { log.push("after close: " + d); next(); }); });
  steps.push(() => {
    const other = net.createServer((s) => {
      child.send("socket", s);
      log.push("sent socket, parent side detached " + (s._handle === null));
    }).listen(0, "127.0.0.1", () => {
      const c = net.connect(other.address().port, "127.0.0.1");
      let d = "";
      c.on("data", (x) => (d += x));
      c.on("end", () => { log.push("client got " + d.trim()); other.close(); next(); });
    });
  });
  steps.push(() => {
    const other = net.createServer((s) => {
      child.send("kept", s, { keepOpen: true }, () => log.push("kept socket attached " + (s._handle !== null)));
    }).listen(0, "127.0.0.1", () => {
      const c = net.connect(other.address().port, "127.0.0.1");
      let d = "";
      c.on("data", (x) => (d += x));
      c.on("end", () => { log.push("client got " + d.trim()); other.close(); next(); });
    });
  });
  steps.push(() => {
    const back = net.createServer((s) => { s.end("hello parent\n"); back.close(); }).listen(0, "127.0.0.1", () => {
      child.send({ back: back.address().port });
    });
  });
  steps.push(() => child.send("bye"));
  next();
  child.on("exit", (code) => { log.push("exit " + code + " sent server " + sentServer); console.log(log.join("\n")); });
});
JS
check_run handles 0 'ERR_INVALID_HANDLE_TYPE This handle type cannot be sent
second undefined
server ready true true
after close: child answers
sent socket, parent side detached true
client got child writes on the passed socket
kept socket attached true
client got child writes on a kept socket
parent got true
parent reads hello parent
exit 0 sent server null' "" handles.cjs

cat > advanced.cjs <<'JS'
const cp = require("child_process");
if (process.argv[2] === "child") {
  process.on("message", (m) => { process.send({ echo: m, type: typeof m.big }); process.disconnect(); });
  return;
}
const child = cp.fork(__filename, ["child"], { serialization: "advanced" });
child.send({ list: [1, "two", null], when: new Date(0), nested: { deep: true }, big: 5 });
child.on("message", (m) => console.log(JSON.stringify(m), m.echo.when instanceof Date));
child.on("exit", (code) => console.log("exit", code));
JS
check_run advanced 0 '{"echo":{"list":[1,"two",null],"when":"1970-01-01T00:00:00.000Z","nested":{"deep":true},"big":5},"type":"number"} true
exit 0' "" advanced.cjs

# Messages sent before the other side listens wait for its first 'message' listener, both ways and
# in both serializations (vitest's workers listen only once their modules have loaded).
cat > early_messages.cjs <<'JS'
const cp = require("child_process");
if (process.argv[2] === "child") {
  process.send("child early 1");
  process.send("child early 2");
  setTimeout(() => {
    const heard = [];
    process.on("message", (m) => {
      if (m === "bye") return process.disconnect();
      heard.push(m);
      if (heard.length === 2) process.send("child heard " + heard.join(", "));
    });
  }, 300);
  return;
}
(async () => {
  for (const serialization of ["json", "advanced"]) {
    const child = cp.fork(__filename, ["child"], { serialization });
    child.send("parent early 1");
    child.send("parent early 2");
    const seen = [];
    const exited = new Promise((resolve) => child.on("exit", resolve));
    setTimeout(() => child.on("message", (m) => {
      seen.push(m);
      if (m.startsWith("child heard")) child.send("bye");
    }), 600);
    console.log(serialization, "exit", await exited, seen.join(" | "));
  }
})();
JS
check_run early_messages 0 'json exit 0 child early 1 | child early 2 | child heard parent early 1, parent early 2
advanced exit 0 child early 1 | child early 2 | child heard parent early 1, parent early 2' "" early_messages.cjs

# Large binary records and the other built-in kinds through a real channel, both ways.
cat > advanced_kinds.cjs <<'JS'
const cp = require("child_process");
if (process.argv[2] === "child") {
  for (let i = 0; i < 3; i++) process.send(new Uint8Array(6 << 20).fill(i));
  process.on("message", (m) => { process.send(m); process.disconnect(); });
  return;
}
const child = cp.fork(__filename, ["child"], { serialization: "advanced" });
const seen = [];
child.on("message", (m) => {
  if (m instanceof Uint8Array) {
    seen.push(m.length === 6 << 20 && m.every((b) => b === m[0]) ? m[0] : "bad");
    if (seen.length === 3)
      child.send({ map: new Map([[1n, /x/g]]), set: new Set(["s"]), error: new TypeError("t"), view: new Int32Array([-1, 2]) });
    return;
  }
  console.log(seen.join(), m.map.get(1n).flags, [...m.set].join(), m.error instanceof TypeError, m.error.message, m.view.join());
});
child.on("exit", (code) => console.log("exit", code));
JS
check_run advanced_kinds 0 '0,1,2 g s true t -1,2
exit 0' "" advanced_kinds.cjs

# A child's pipe given to another child as a standard stream: the data flows between the two
# children and we read none of it.
cat > chain.cjs <<'JS'
const cp = require("child_process");
const producer = cp.spawn("sh", ["-c", "head -c 300000 /dev/zero"]);
const counter = cp.spawn("wc", ["-c"], { stdio: [producer.stdout, "pipe", "inherit"] });
const sink = cp.spawn("head", ["-c", "6"], { stdio: ["pipe", "pipe", "inherit"] });
const writer = cp.spawn("sh", ["-c", "printf abcdef"], { stdio: ["ignore", sink.stdin, "inherit"] });
let seen = 0;
producer.stdout.on("data", (d) => (seen += d.length));
let counted = "", sunk = "";
counter.stdout.on("data", (d) => (counted += d));
sink.stdout.on("data", (d) => (sunk += d));
let left = 2;
const done = () => { if (--left === 0) console.log(counted.trim(), sunk.trim(), seen); };
counter.on("close", done);
sink.on("close", done);
JS
check_run chain 0 '300000 abcdef 0' "" chain.cjs

# A stage that exits with bytes still in its pipe: they stay for the next child, which reads late.
cat > passed_pipes.cjs <<'JS'
// Pipes of ours given to the next child as its standard input: every byte reaches the last child
// even when a stage exits with bytes still unread in its pipe (the readers below wait first).
const cp = require("child_process");
const slow = (command) => ["sh", ["-c", "sleep 0.3; " + command]];
const shapes = [
  // label, stages ([program, args]), how many chains at once, whether we listen to the passed pipes
  ["two stages", [["head", ["-c", "100000", "/dev/zero"]], slow("wc -c")], 1, false],
  ["three stages, 1 MB", [["head", ["-c", "1048576", "/dev/zero"]], slow("tr '\\0' x"), slow("wc -c")], 1, false],
  ["listened to", [["head", ["-c", "100000", "/dev/zero"]], slow("wc -c")], 1, true],
  ["20 chains at once", [["head", ["-c", "200000", "/dev/zero"]], slow("cat"), slow("wc -c")], 20, false],
];
const results = [];
let running = 0;
for (const [label, stages, copies, listen] of shapes) {
  const counts = [];
  let seen = 0;
  for (let copy = 0; copy < copies; copy++) {
    let previous = null;
    const children = stages.map(([file, args], index) => {
      const child = cp.spawn(file, args, { stdio: [index ? previous.stdout : "ignore", "pipe", "inherit"] });
      if (listen && index < stages.length - 1) child.stdout.on("data", (d) => (seen += d.length));
      previous = child;
      return child;
    });
    const last = children[children.length - 1];
    let counted = "";
    last.stdout.on("data", (d) => (counted += d));
    running++;
    last.on("close", () => {
      counts.push(counted.trim());
      if (counts.length === copies) results.push(`${label}: ${[...new Set(counts)].join(",")} x${counts.length}, we read ${seen}`);
      if (--running === 0) console.log(results.sort().join("\n"));
    });
  }
}
JS
check_run passed_pipes 0 '20 chains at once: 200000 x20, we read 0
listened to: 100000 x1, we read 0
three stages, 1 MB: 1048576 x1, we read 0
two stages: 100000 x1, we read 0' "" passed_pipes.cjs

# spawnSync's maxBuffer, as node's: the error is ENOBUFS and the read that crossed the limit is kept.
cat > maxbuf.cjs <<'JS'
const { spawnSync, execFileSync } = require("child_process");
const small = spawnSync("sh", ["-c", "printf 0123456789"], { maxBuffer: 4 });
console.log(small.error.code, String(small.stdout));
console.log(spawnSync("sh", ["-c", "printf 0123"], { maxBuffer: 4 }).error);
try { execFileSync("sh", ["-c", "printf 0123456789"], { maxBuffer: 4 }); } catch (e) { console.log(e.code, String(e.stdout)); }
JS
check_run maxbuf 0 'ENOBUFS 0123456789
undefined
ENOBUFS 0123456789' "" maxbuf.cjs

# A child reads its channel from the start: a handle sent to a child that does not listen for
# messages is still acknowledged, so the sender's callbacks run.
cat > quiet_child.cjs <<'JS'
const { fork } = require("child_process");
const net = require("net");
if (process.argv[2] === "child") {
  setInterval(() => {}, 500);
  return;
}
const child = fork(__filename, ["child"]);
const server = net.createServer().listen(0, "127.0.0.1", () => {
  child.send("one", server, (error) => console.log("one", error));
  child.send("two", (error) => {
    console.log("two", error);
    child.kill();
    server.close();
  });
});
child.on("exit", (code, signal) => console.log("exit", code, signal));
JS
check_run quiet_child 0 'one null
two null
exit null SIGTERM' "" quiet_child.cjs

# The message channel on any descriptor: standard input or output too, where the child's stream of
# that number is then absent.
cat > ipc_anywhere.cjs <<'JS'
const { spawn } = require("child_process");
if (process.argv[2] === "child") {
  process.on("message", (m) => { process.send({ back: m }); process.disconnect(); });
  return;
}
const runs = [["ipc", "inherit", "inherit"], ["inherit", "ipc", "inherit"], ["pipe", "pipe", "pipe", "ipc"]];
(async () => {
  for (const stdio of runs) {
    const child = spawn(process.execPath, [__filename, "child"], { stdio });
    child.send("hi");
    const reply = await new Promise((resolve) => child.on("message", resolve));
    const code = await new Promise((resolve) => child.on("exit", resolve));
    console.log(stdio.indexOf("ipc"), JSON.stringify(reply), child.stdin === null, child.stdout === null, code);
  }
})();
JS
check_run ipc_anywhere 0 '0 {"back":"hi"} true true 0
1 {"back":"hi"} true true 0
3 {"back":"hi"} false false 0' "" ipc_anywhere.cjs

# Descriptors past 2, as node gives them: pipes are sockets read and written, 'close' waits for
# them, "ignore" leaves the descriptor closed and a number is our descriptor of that number (even
# one of 0-2 that the child's own streams replace).
cat > extra_stdio.cjs <<'JS'
const { spawn } = require("child_process");
// [name, stdio, script]: what the parent reads on each descriptor past 2 (answering on one the
// child reads), whether those are duplex, and that 'close' came after all of them.
const cases = [
  ["duplex", ["pipe", "pipe", "pipe", "pipe"], "echo out3 >&3; read x <&3; echo got:$x"],
  ["two extra", ["pipe", "pipe", "pipe", "pipe", "pipe"], "echo a >&3; echo b >&4; read x <&4; echo got:$x"],
  ["ignore", ["pipe", "pipe", "pipe", "ignore"], "echo x >&3 2>/dev/null && echo wrote; cat <&3; echo read"],
  ["inherit", ["pipe", "pipe", "pipe", "inherit"], '[ "$(readlink /proc/self/fd/3)" = "$(readlink /proc/$PPID/fd/3)" ] && echo ours'],
  ["number", ["pipe", "pipe", "pipe", 2], "echo to-our-stderr >&3"],
  ["ipc then pipe", ["pipe", "pipe", "pipe", "ipc", "pipe"], "echo four >&4; read x <&4; echo got:$x"],
  ["sparse", ["pipe", "pipe", "pipe", undefined, "pipe"], "echo four >&4; read x <&4; echo got:$x; [ -e /proc/self/fd/3 ] && echo has3 || echo no3"],
  ["child closes first", ["pipe", "pipe", "pipe", "pipe"], "exec 3>&-; sleep 0.1; echo done"],
  ["close waits", ["pipe", "pipe", "pipe", "pipe"], "(sleep 0.3; echo late >&3) & exit 0"],
  ["unread", ["pipe", "pipe", "pipe", "pipe"], "echo nobody-listens >&3"],
  ["killed", ["pipe", "pipe", "pipe", "pipe"], "kill -9 $$"],
];
(async () => {
  for (const [name, stdio, script] of cases) {
    await new Promise((resolve) => {
      const child = spawn("/bin/sh", ["-c", script], { stdio });
      const kinds = child.stdio.slice(3).map((s) => (s === null ? "null" : s.readable && s.writable ? "duplex" : "oneway"));
      const logs = { out: "" };
      child.stdout.on("data", (d) => (logs.out += d));
      const extra = child.stdio.filter((s, i) => i > 2 && s);
      child.stdio.forEach((s, i) => {
        if (i < 3 || !s || name === "unread") return;
        const log = (logs[i] = []);
        s.on("data", (d) => {
          log.push(String(d).trim());
          if (script.includes("<&" + i)) s.end("hello" + i + "\n");
        });
        s.on("end", () => log.push("end"));
        s.on("error", (e) => log.push(e.code));
      });
      let exited = false;
      child.on("exit", () => (exited = true));
      child.on("close", (code, signal) => {
        if (child.connected) child.disconnect();
        const closed = extra.every((s) => s.destroyed) && exited;
        console.log(name, "|", kinds.join(","), "|", JSON.stringify(logs).replace(/\\n/g, " "), "|", code, signal, closed);
        resolve();
      });
    });
  }
  // Much both ways: the child echoes 4 MB on its descriptor 3 while the parent still writes.
  const child = spawn("/bin/sh", ["-c", "cat <&3 >&3"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const sent = Buffer.alloc(4 << 20, "abcdefghij");
  let got = 0, sum = 0;
  child.stdio[3].on("data", (d) => { got += d.length; for (const b of d) sum = (sum + b) & 0xffff; });
  child.stdio[3].end(sent);
  child.on("close", (code) => {
    let want = 0;
    for (const b of sent) want = (want + b) & 0xffff;
    console.log("echo", code, got === sent.length, sum === want);
    // A child that closes its end unread: ours ends and closes with nobody reading it.
    const quiet = spawn("/bin/sh", ["-c", "exec 3>&-; sleep 0.3"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    setTimeout(() => console.log("unread end closed", quiet.stdio[3].destroyed, quiet.exitCode), 150);
  });
})();
JS
check_run extra_stdio 0 'duplex | duplex | {"3":["out3","end"],"out":"got:hello3 "} | 0 null true
two extra | duplex,duplex | {"3":["a","end"],"4":["b","end"],"out":"got:hello4 "} | 0 null true
ignore | null | {"out":"read "} | 0 null true
inherit | null | {"out":"ours "} | 0 null true
number | null | {"out":""} | 0 null true
ipc then pipe | null,duplex | {"4":["four","end"],"out":"got:hello4 "} | 0 null true
sparse | null,duplex | {"4":["four","end"],"out":"got:hello4 no3 "} | 0 null true
child closes first | duplex | {"3":["end"],"out":"done "} | 0 null true
close waits | duplex | {"3":["late","end"],"out":""} | 0 null true
unread | duplex | {"out":""} | 0 null true
killed | duplex | {"3":["end"],"out":""} | null SIGKILL true
echo 0 true true
unread end closed true null' 'to-our-stderr' extra_stdio.cjs

# The standard pipes are sockets as node's: stdout and stderr are also written (the child reads
# them), stdin is only written; each still ends and closes when the child is done, and each may be
# unreferenced.
cat > std_duplex.cjs <<'JS'
const { spawn } = require("child_process");
const c = spawn("/bin/sh", ["-c", 'read x <&1; echo "got:$x" >&2; read y <&2; echo "two:$y"']);
const flags = [c.stdin, c.stdout, c.stderr].map((s) => `${s.readable}/${s.writable}`).join(" ");
let out = "", err = "";
c.stdout.on("data", (d) => (out += d));
c.stderr.on("data", (d) => (err += d));
c.stdout.write("hello\n");
c.stderr.write("world\n");
c.stdin.end();
c.on("close", (code) => {
  console.log(flags, JSON.stringify({ out, err }), code, c.stdout.destroyed, c.stderr.destroyed);
  // Unreferenced, a child and its pipes do not keep us waiting for it.
  const sleeper = spawn("/bin/sh", ["-c", "sleep 5"]);
  sleeper.unref();
  for (const pipe of sleeper.stdio) pipe.unref();
  const started = Date.now();
  process.on("exit", () => {
    console.log("unref", Date.now() - started < 4000);
    sleeper.kill();
  });
});
JS
check_run std_duplex 0 'false/true true/true true/true {"out":"two:world\n","err":"got:hello\n"} 0 true true
unref true' "" std_duplex.cjs

# spawnSync's descriptors past 2, as node's: each pipe's bytes in output[3...] (decoded with the
# encoding, held to maxBuffer), null for the rest, "ignore" leaves the descriptor closed, and "ipc"
# is refused. Reading a pipe the child writes fails at once (node's waits forever).
cat > extra_stdio_sync.cjs <<'JS'
const { spawnSync } = require("child_process");
const show = (v) => (v === null ? "null" : JSON.stringify(String(v)));
const cases = [
  ["pipes", ["pipe", "pipe", "pipe", "pipe", "ignore", "pipe", "inherit"], {},
    "echo three >&3; { echo four >&4; } 2>/dev/null || echo no4; echo five >&5"],
  ["utf8", ["pipe", "pipe", "pipe", "pipe"], { encoding: "utf8" }, "printf 'h\\303\\251' >&3"],
  ["empty", ["pipe", "pipe", "pipe", "pipe"], {}, "exit 3"],
  ["number", ["pipe", "pipe", "pipe", 2], {}, "echo to-our-stderr >&3"],
  ["read back", ["pipe", "pipe", "pipe", "pipe"], { timeout: 5000 }, "read x <&3 2>/dev/null || echo cannot"],
  ["maxBuffer", ["ignore", "ignore", "ignore", "pipe"], { maxBuffer: 100 }, "head -c 200000 /dev/zero >&3"],
];
for (const [name, stdio, options, script] of cases) {
  const r = spawnSync("/bin/sh", ["-c", script], { stdio, ...options });
  const out = r.output.map((v, i) => (i > 2 && typeof v === "string" ? "str:" + v : v === null ? "null" : i === 3 && name === "maxBuffer" ? String(v.length > 100) : show(v)));
  console.log(name, "|", out.join(","), "|", r.status, r.signal, r.error ? r.error.code : "-");
}
try {
  spawnSync("/bin/true", [], { stdio: ["pipe", "pipe", "pipe", "ipc"] });
} catch (e) {
  console.log(e.code, e.message);
}
JS
check_run extra_stdio_sync 0 'pipes | null,"no4\n","","three\n",null,"five\n",null | 0 null -
utf8 | null,"","",str:hé | 0 null -
empty | null,"","","" | 3 null -
number | null,"","",null | 0 null -
read back | null,"cannot\n","","" | 0 null -
maxBuffer | null,null,null,true | null SIGTERM ENOBUFS
ERR_IPC_SYNC_FORK IPC cannot be used with synchronous forks' "to-our-stderr" extra_stdio_sync.cjs

# A server's socket sent to a child still counts: getConnections asks the child, and the server's
# 'close' waits until the child has closed it.
cat > sent_sockets.cjs <<'JS'
const cp = require("child_process");
const net = require("net");
if (process.env.SENT_SOCKETS_CHILD) {
  process.on("message", (m, socket) => {
    if (m === "take") process.send("held");
    else if (m === "drop") held.end();
    if (socket) held = socket;
  });
  let held;
  process.on("disconnect", () => held && held.destroy());
  return;
}
const child = cp.fork(__filename, [], { env: { ...process.env, SENT_SOCKETS_CHILD: "1" }, timeout: 20000 });
const log = [];
const server = net.createServer((socket) => {
  child.send("take", socket);
  child.once("message", () => {
    server.getConnections((error, count) => {
      log.push("connections " + error + " " + count);
      let closed = false;
      server.close(() => {
        closed = true;
        log.push("server closed");
        child.disconnect();
      });
      setTimeout(() => {
        log.push("closed while held " + closed);
        child.send("drop");
      }, 200);
    });
  });
});
server.listen(0, "127.0.0.1", () => {
  const client = net.connect(server.address().port, "127.0.0.1");
  client.resume();
  client.on("close", () => log.push("client closed"));
});
child.on("exit", (code) => {
  console.log(log.sort().join("\n"));
  console.log("child exit " + code);
});
JS
check_run sent_sockets 0 "client closed
closed while held false
connections null 1
server closed
child exit 0" "" sent_sockets.cjs

# A child that closes its channel and then ends, seen by a parent that was busy meanwhile (as on a
# loaded machine): the close and the exit wait together, and 'disconnect' still comes first.
cat > disconnect_then_exit.cjs <<'JS'
const { fork } = require("child_process");
const fs = require("fs");
if (process.argv[2] === "child") {
  process.disconnect();
} else {
  const child = fork(__filename, ["child"]);
  const events = [];
  child.on("disconnect", () => events.push("disconnect"));
  child.on("exit", (code, signal) => events.push(`exit ${code} ${signal}`));
  child.on("close", () => console.log(events.join(", ")));
  // Busy until the child is gone (a zombie without threads), so the loop sees both at once.
  const gone = () => {
    try {
      return fs.readFileSync(`/proc/${child.pid}/stat`, "utf8").split(") ")[1][0] === "Z" && fs.readdirSync(`/proc/${child.pid}/task`).length === 1;
    } catch {
      return true;
    }
  };
  const end = Date.now() + 30000;
  while (!gone() && Date.now() < end);
}
JS
check_run disconnect_then_exit 0 "disconnect, exit 0 null" "" disconnect_then_exit.cjs

# Out of descriptors, spawn does not throw: 'error' (EMFILE) comes on a later tick, then 'close',
# never 'exit', and the child has no pipes (stdin, stdout and stdio stay unset), as in node.
cat > emfile.cjs <<'JS'
const fs = require("fs"), cp = require("child_process");
const held = [];
for (;;) {
  try { held.push(fs.openSync(__filename, "r")); } catch (e) { console.log("open", e.code); break; }
}
const child = cp.spawn(process.execPath, ["-e", "0"]);
console.log("returned", child.stdin, child.stdout, child.stdio, child.pid);
child.on("error", (e) => console.log("error", e.code, e.syscall));
child.on("exit", () => console.log("exit"));
child.on("close", (code) => { console.log("close", code); for (const fd of held) fs.closeSync(fd); });
JS
want='open EMFILE
returned undefined undefined undefined undefined
error EMFILE spawn /PATH
close -24'
got=$(bash -c "ulimit -n 64 && '$KIV' emfile.cjs" 2>&1 | sed "s#$KIV#/PATH#")
[ "$got" = "$want" ] || { printf 'emfile:\n%s\n' "$got"; failures=$((failures + 1)); }
if command -v node > /dev/null; then
  got=$(bash -c "ulimit -n 64 && node emfile.cjs" 2>&1 | sed "s#$(command -v node)#/PATH#")
  [ "$got" = "$want" ] || { printf 'emfile under node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
