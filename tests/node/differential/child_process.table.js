// node:child_process: spawn, exec, execFile and fork with their options and the errors of bad ones,
// the sync forms' results, stdio forms, the order of a child's events, timeouts, signals, maxBuffer
// and IPC. Children are /bin/sh commands (or this runtime itself for fork), so the rows hold for
// any runtime; pids are recorded only by type.
const cp = require("child_process");
const path = require("path");
const fs = require("fs");
const os = require("os");
const util = require("util");
const emitterRows = require("./emitter_rows");
const rows = {};
// A call that starts a child after all is recorded by the child's class only, and the child stopped.
const attempt = (call) => {
  try {
    const result = call();
    if (result instanceof cp.ChildProcess) { result.on("error", () => {}); result.kill("SIGKILL"); return ["ok", "ChildProcess"]; }
    return ["ok", result];
  } catch (error) { return [error.name, error.code, error.message]; }
};
const errorFacts = (error) => error && {
  name: error.name, code: error.code, errno: error.errno, syscall: error.syscall, path: error.path,
  spawnargs: error.spawnargs, killed: error.killed, signal: error.signal, cmd: error.cmd, message: error.message,
};
const child = path.join(__dirname, "child_process_child.js");
// The events of a child up to 'close', in the order they came, with what each carried.
function watched(record, subprocess, until = "close") {
  return new Promise((resolve) => {
    subprocess.on("spawn", () => record("spawn", typeof subprocess.pid));
    subprocess.on("error", (error) => record("error", errorFacts(error)));
    // A forked child's exit and the end of its IPC channel come on two channels, in either order
    // under load (in node as here): a channel still up at the exit is recorded as ending first,
    // the order node shows when it is idle.
    let disconnected = false;
    const disconnect = () => { if (!disconnected) { disconnected = true; record("disconnect"); } };
    subprocess.on("exit", (code, signal) => { if (subprocess.connected) disconnect(); record("exit", code, signal); });
    subprocess.on("disconnect", disconnect);
    if (until === "close") subprocess.on("close", (code, signal) => { record("close", code, signal); resolve(state(subprocess)); });
    // A forked child's 'close' waits on its IPC channel too, which node does not always report closed.
    if (until === "exit") subprocess.on("exit", () => setImmediate(() => resolve(state(subprocess))));
  });
}
// A forked child runs this runtime, whose path and flags differ between runtimes, and the child
// script lives wherever the tree was checked out.
const runtimeNamed = (arg) => arg === process.execPath ? "<runtime>" : arg === child ? "<child>" : arg;
function state(subprocess) {
  return {
    pid: typeof subprocess.pid, exitCode: subprocess.exitCode, signalCode: subprocess.signalCode, killed: subprocess.killed,
    connected: subprocess.connected, spawnfile: runtimeNamed(subprocess.spawnfile),
    spawnargs: subprocess.spawnargs && subprocess.spawnargs.filter((arg) => !process.execArgv.includes(arg)).map(runtimeNamed),
    stdio: subprocess.stdio && subprocess.stdio.map((stream) => stream === null ? null : typeof stream),
    stdin: subprocess.stdin === null ? null : typeof subprocess.stdin, stdout: subprocess.stdout === null ? null : typeof subprocess.stdout,
  };
}
const collect = (stream) => new Promise((resolve) => { let text = ""; stream.setEncoding("utf8"); stream.on("data", (chunk) => text += chunk); stream.on("end", () => resolve(text)); });
const syncFacts = (result) => ({
  status: result.status, signal: result.signal, pid: typeof result.pid, error: errorFacts(result.error),
  output: result.output && result.output.map((item) => item === null ? null : String(item)),
  stdout: result.stdout === undefined ? undefined : [typeof result.stdout, Buffer.isBuffer(result.stdout), String(result.stdout)],
  stderr: result.stderr === undefined ? undefined : String(result.stderr),
});

// Argument checks, before anything starts.
rows["spawn bad command"] = () => [undefined, null, 1, "", {}, ["ls"], "a\u0000b"].map((command) => attempt(() => cp.spawn(command)));
rows["spawn bad args"] = () => [1, "x", [1], ["a\u0000b"], { length: 1 }].map((args) => attempt(() => cp.spawn("true", args)));
rows["spawn bad options"] = () => [1, "x", [], true].map((options) => attempt(() => cp.spawn("true", [], options)));
rows["spawn{cwd} bad"] = () => [1, {}, true, "a\u0000b"].map((cwd) => attempt(() => cp.spawn("true", [], { cwd })));
rows["spawn{env} bad"] = () => [1, "x", true].map((env) => attempt(() => cp.spawn("true", [], { env })));
rows["spawn{env} with a NUL"] = () => attempt(() => cp.spawn("true", [], { env: { A: "a\u0000" } }));
rows["spawn{argv0} bad"] = () => [1, {}, true].map((argv0) => attempt(() => cp.spawn("true", [], { argv0 })));
rows["spawn{detached} bad"] = () => [1, "x", {}].map((detached) => attempt(() => cp.spawn("true", [], { detached })));
rows["spawn{uid} bad"] = () => [-1, "x", 1.5, {}].map((uid) => attempt(() => cp.spawn("true", [], { uid })));
rows["spawn{gid} bad"] = () => [-1, "x", 1.5, {}].map((gid) => attempt(() => cp.spawn("true", [], { gid })));
rows["spawn{shell} bad"] = () => [1, {}, []].map((shell) => attempt(() => cp.spawn("true", [], { shell })));
rows["spawn{windowsHide}{windowsVerbatimArguments} bad"] = () => [{ windowsHide: 1 }, { windowsVerbatimArguments: "x" }].map((options) => attempt(() => cp.spawn("true", [], options)));
rows["spawn{timeout} bad"] = () => [-1, 1.5, Infinity, NaN].map((timeout) => attempt(() => cp.spawn("true", [], { timeout })));
rows["spawn{killSignal} bad"] = () => ["SIGNOPE", 1.5, {}, -1, 999, true].map((killSignal) => attempt(() => cp.spawn("true", [], { killSignal })));
rows["spawn{signal} bad"] = () => [1, {}, "x"].map((signal) => attempt(() => cp.spawn("true", [], { signal })));
rows["spawn{stdio} bad"] = () => ["nope", ["pipe", "pipe", "nope"], [{}], 1, [1.5], [-1], [{ x: 1 }], true].map((stdio) => attempt(() => cp.spawn("true", [], { stdio })));
rows["spawn{serialization} bad"] = () => ["xml", 1].map((serialization) => attempt(() => cp.spawn("true", [], { stdio: ["pipe", "pipe", "pipe", "ipc"], serialization })));
rows["spawn two ipc"] = () => attempt(() => cp.spawn("true", [], { stdio: ["ipc", "ipc"] }));
rows["spawn{timeout}{maxBuffer} as strings"] = () => [
  attempt(() => cp.spawn("true", [], { timeout: "1" })), attempt(() => cp.exec("true", { timeout: "x" }, () => {})),
  attempt(() => cp.exec("true", { maxBuffer: "x" }, () => {})), attempt(() => cp.execFile("true", [], { maxBuffer: "x" })),
  attempt(() => cp.spawnSync("true", [], { timeout: "1" })), attempt(() => cp.spawnSync("true", [], { maxBuffer: "x" })),
];
rows["exec bad command"] = () => [undefined, 1, {}, ""].map((command) => attempt(() => cp.exec(command)));
rows["exec bad callback"] = () => [1, "x"].map((callback) => attempt(() => cp.exec("true", {}, callback)));
rows["exec{maxBuffer} bad"] = () => [-1, NaN].map((maxBuffer) => attempt(() => cp.exec("true", { maxBuffer }, () => {})));
rows["exec{timeout} bad"] = () => [-1, 0.5].map((timeout) => attempt(() => cp.exec("true", { timeout }, () => {})));
rows["execFile bad file"] = () => [undefined, 1, {}, ""].map((file) => attempt(() => cp.execFile(file)));
rows["execFile bad args"] = () => [1, "x", true].map((args) => attempt(() => cp.execFile("true", args, {}, () => {})));
rows["execFile bad options"] = () => [1, "x", true].map((options) => attempt(() => cp.execFile("true", [], options, () => {})));
rows["execFile bad callback"] = () => [1, {}].map((callback) => attempt(() => cp.execFile("true", [], {}, callback)));
rows["execFile{maxBuffer} bad"] = () => [-1, NaN].map((maxBuffer) => attempt(() => cp.execFile("true", [], { maxBuffer })));
rows["execFile{killSignal} bad"] = () => ["SIGNOPE", {}].map((killSignal) => attempt(() => cp.execFile("true", [], { killSignal })));
rows["spawnSync bad command"] = () => [undefined, 1, ""].map((command) => attempt(() => cp.spawnSync(command)));
rows["spawnSync{timeout} bad"] = () => [-1, 2.5].map((timeout) => attempt(() => cp.spawnSync("true", [], { timeout })));
rows["spawnSync{maxBuffer} bad"] = () => [-1, NaN].map((maxBuffer) => attempt(() => cp.spawnSync("true", [], { maxBuffer })));
rows["spawnSync{input} bad"] = () => [1, {}, true].map((input) => attempt(() => cp.spawnSync("cat", [], { input })));
rows["spawnSync{killSignal} bad"] = () => ["SIGNOPE", {}].map((killSignal) => attempt(() => cp.spawnSync("true", [], { killSignal })));
rows["execSync bad command"] = () => [undefined, 1, {}].map((command) => attempt(() => cp.execSync(command)));
rows["execFileSync bad file"] = () => [undefined, 1, {}].map((file) => attempt(() => cp.execFileSync(file)));
rows["fork bad modulePath"] = () => [undefined, 1, {}].map((modulePath) => attempt(() => cp.fork(modulePath)));
rows["fork bad args"] = () => [1, true].map((args) => attempt(() => cp.fork(child, args, {})));
rows["fork bad options"] = () => [1, "x"].map((options) => attempt(() => cp.fork(child, [], options)));
rows["fork{stdio} bad"] = () => ["33", "", "ipc", 1].map((stdio) => attempt(() => cp.fork(child, [], { stdio })));
rows["fork{stdio} without ipc"] = () => attempt(() => cp.fork(child, [], { stdio: ["pipe", "pipe", "pipe"] }));
rows["fork{execArgv} bad"] = () => [[1]].map((execArgv) => attempt(() => cp.fork(child, [], { execArgv })));

// A child's life.
rows["spawn events order"] = (record) => watched(record, cp.spawn("sh", ["-c", "exit 3"]));
rows["spawn missing command"] = (record) => {
  const subprocess = cp.spawn("/nonexistent-kiv-dir/cmd", ["a"]);
  record("returned", typeof subprocess.pid, subprocess.exitCode);
  return watched(record, subprocess);
};
rows["spawn{cwd} missing"] = (record) => watched(record, cp.spawn("true", [], { cwd: "/nonexistent-kiv-dir" }));
rows["spawn not executable"] = (record) => watched(record, cp.spawn("/etc/hostname"));
rows["spawn killed by a signal"] = (record) => {
  const subprocess = cp.spawn("sleep", ["10"]);
  const promise = watched(record, subprocess);
  record("kill", subprocess.kill());
  record("kill again", subprocess.kill("SIGKILL"));
  return promise;
};
rows["ChildProcess#kill bad signal"] = () => { const subprocess = cp.spawn("sleep", ["10"]); const result = [attempt(() => subprocess.kill("SIGNOPE")), attempt(() => subprocess.kill({})), attempt(() => subprocess.kill(1.5))]; subprocess.kill("SIGKILL"); return result; };
rows["ChildProcess#kill by number"] = (record) => { const subprocess = cp.spawn("sleep", ["10"]); const promise = watched(record, subprocess); record("kill", subprocess.kill(15)); return promise; };
rows["ChildProcess#kill after exit"] = (record) => new Promise((resolve) => { const subprocess = cp.spawn("true"); subprocess.on("close", () => resolve([subprocess.kill(), subprocess.killed])); });
rows["spawn exits from a signal it sends itself"] = (record) => watched(record, cp.spawn("sh", ["-c", "kill -TERM $$"]));
rows["spawn{stdio} pipe output"] = (record) => {
  const subprocess = cp.spawn("sh", ["-c", "echo out; echo err >&2"]);
  return Promise.all([collect(subprocess.stdout), collect(subprocess.stderr), watched(record, subprocess)]);
};
// What a quick child wrote reaches its readers, ended, before 'exit': its pipe was ready before the
// child ended. Several children in turn, since a pipe seen late shows only now and then.
rows["spawn output before exit"] = async (record) => {
  for (let i = 0; i < 8; i++) {
    const seen = [];
    const subprocess = cp.spawn("sh", ["-c", "echo out"]);
    subprocess.stdout.on("data", () => seen.push("data"));
    subprocess.stdout.on("end", () => seen.push("end"));
    subprocess.on("exit", () => seen.push("exit"));
    await new Promise((resolve) => subprocess.on("close", resolve));
    record("child", seen.indexOf("data") < seen.indexOf("exit"), seen.indexOf("end") < seen.indexOf("exit"));
  }
};
rows["spawn{stdio} ignore"] = (record) => watched(record, cp.spawn("sh", ["-c", "echo out"], { stdio: "ignore" }));
rows["spawn{stdio} inherit fds"] = (record) => watched(record, cp.spawn("true", [], { stdio: [0, "ignore", "ignore"] }));
rows["spawn{stdio} array forms"] = (record) => watched(record, cp.spawn("true", [], { stdio: ["ignore", "pipe", null, "pipe", undefined] }));
rows["spawn{stdio} a file descriptor"] = async (record) => {
  const file = path.join(os.tmpdir(), `kiv-cp-table-${process.pid}.txt`);
  const fd = fs.openSync(file, "w");
  const result = await watched(record, cp.spawn("sh", ["-c", "echo into the file"], { stdio: ["ignore", fd, "ignore"] }));
  fs.closeSync(fd);
  const text = fs.readFileSync(file, "utf8");
  fs.unlinkSync(file);
  return [result, text];
};
rows["spawn{stdio} extra pipe"] = (record) => {
  const subprocess = cp.spawn("sh", ["-c", "echo three >&3"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  return Promise.all([collect(subprocess.stdio[3]), watched(record, subprocess)]);
};
rows["spawn stdin to stdout"] = (record) => {
  const subprocess = cp.spawn("cat");
  subprocess.stdin.end("through cat");
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess)]);
};
rows["spawn{shell}"] = (record) => {
  const subprocess = cp.spawn("echo $0 $X | tr a-z A-Z", { shell: true, env: { X: "yes", PATH: process.env.PATH } });
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess)]);
};
rows["spawn{shell} a path"] = (record) => {
  const subprocess = cp.spawn("echo", ["$0"], { shell: "/bin/sh" });
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess)]);
};
rows["spawn{argv0}"] = (record) => {
  const subprocess = cp.spawn("sh", ["-c", "echo $0"], { argv0: "named" });
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess)]);
};
rows["spawn{env}"] = (record) => {
  const subprocess = cp.spawn("sh", ["-c", "echo $ONE-$TWO"], { env: { ONE: 1, TWO: undefined, PATH: process.env.PATH } });
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess)]);
};
rows["spawn{cwd}"] = (record) => {
  const subprocess = cp.spawn("pwd", [], { cwd: "/tmp" });
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess)]);
};
rows["spawn{cwd} a URL"] = (record) => {
  const subprocess = cp.spawn("pwd", [], { cwd: new URL("file:///tmp") });
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess)]);
};
rows["spawn{timeout}{killSignal}"] = (record) => watched(record, cp.spawn("sleep", ["10"], { timeout: 50, killSignal: "SIGINT" }));
rows["spawn{timeout} number killSignal"] = (record) => watched(record, cp.spawn("sleep", ["10"], { timeout: 50, killSignal: 9 }));
rows["spawn{signal}"] = (record) => {
  const controller = new AbortController();
  const subprocess = cp.spawn("sleep", ["10"], { signal: controller.signal });
  const promise = watched(record, subprocess);
  controller.abort();
  return promise;
};
rows["spawn{signal} already aborted"] = (record) => watched(record, cp.spawn("sleep", ["10"], { signal: AbortSignal.abort() }));
rows["spawn{signal} with a reason"] = (record) => {
  const controller = new AbortController();
  const subprocess = cp.spawn("sleep", ["10"], { signal: controller.signal });
  subprocess.on("error", (error) => record("cause", error.cause));
  const promise = watched(record, subprocess);
  controller.abort(new Error("why"));
  return promise;
};
rows["spawn{detached}"] = (record) => watched(record, cp.spawn("true", [], { detached: true }));
rows["ChildProcess#ref and unref"] = (record) => { const subprocess = cp.spawn("true"); subprocess.unref(); subprocess.ref(); return watched(record, subprocess); };

// exec and execFile.
rows["exec"] = () => new Promise((resolve) => cp.exec("echo out; echo err >&2", (error, stdout, stderr) => resolve([error, stdout, stderr])));
rows["exec failing"] = () => new Promise((resolve) => cp.exec("echo out; exit 4", (error, stdout, stderr) => resolve([errorFacts(error), error.status, stdout, stderr])));
rows["exec{encoding} buffer"] = () => new Promise((resolve) => cp.exec("printf abc", { encoding: "buffer" }, (error, stdout) => resolve([error, Buffer.isBuffer(stdout), String(stdout)])));
rows["exec{encoding} hex"] = () => new Promise((resolve) => cp.exec("printf abc", { encoding: "hex" }, (error, stdout) => resolve([error, stdout])));
rows["exec{encoding} unknown"] = () => new Promise((resolve) => cp.exec("printf abc", { encoding: "nope" }, (error, stdout) => resolve([error, Buffer.isBuffer(stdout), String(stdout)])));
rows["exec{maxBuffer}"] = () => new Promise((resolve) => cp.exec("printf 0123456789", { maxBuffer: 4 }, (error, stdout, stderr) => resolve([errorFacts(error), stdout, stderr])));
rows["exec{maxBuffer} on stderr"] = () => new Promise((resolve) => cp.exec("printf 0123456789 >&2", { maxBuffer: 4 }, (error, stdout, stderr) => resolve([errorFacts(error), stdout, stderr])));
rows["exec{maxBuffer} Infinity"] = () => new Promise((resolve) => cp.exec("printf 0123456789", { maxBuffer: Infinity }, (error, stdout) => resolve([error, stdout])));
rows["exec{timeout}"] = () => new Promise((resolve) => cp.exec("sleep 10", { timeout: 50 }, (error, stdout, stderr) => resolve([errorFacts(error), stdout, stderr])));
rows["exec{timeout}{killSignal}"] = () => new Promise((resolve) => cp.exec("sleep 10", { timeout: 50, killSignal: "SIGKILL" }, (error) => resolve(errorFacts(error))));
rows["exec{shell}"] = () => new Promise((resolve) => cp.exec("echo $0", { shell: "/bin/sh" }, (error, stdout) => resolve([error, stdout])));
rows["exec{cwd}"] = () => new Promise((resolve) => cp.exec("pwd", { cwd: "/tmp" }, (error, stdout) => resolve([error, stdout])));
rows["exec{env}"] = () => new Promise((resolve) => cp.exec("echo $Y", { env: { Y: "why" } }, (error, stdout) => resolve([error, stdout])));
rows["exec{signal}"] = () => new Promise((resolve) => { const controller = new AbortController(); cp.exec("sleep 10", { signal: controller.signal }, (error) => resolve(errorFacts(error))); controller.abort(); });
rows["exec returns a ChildProcess"] = (record) => watched(record, cp.exec("exit 2", () => record("callback")));
rows["exec promisified"] = () => util.promisify(cp.exec)("echo hi");
rows["exec promisified failing"] = () => util.promisify(cp.exec)("echo hi; exit 1").catch((error) => [errorFacts(error), error.stdout, error.stderr]);
rows["execFile"] = () => new Promise((resolve) => cp.execFile("echo", ["a", "b c"], (error, stdout, stderr) => resolve([error, stdout, stderr])));
rows["execFile missing file"] = () => new Promise((resolve) => cp.execFile("/nonexistent-kiv-dir/cmd", ["x"], (error, stdout, stderr) => resolve([errorFacts(error), stdout, stderr])));
rows["execFile failing"] = () => new Promise((resolve) => cp.execFile("sh", ["-c", "exit 7"], (error) => resolve(errorFacts(error))));
rows["execFile killed"] = () => new Promise((resolve) => { const subprocess = cp.execFile("sleep", ["10"], (error) => resolve(errorFacts(error))); subprocess.kill(); });
rows["execFile options without args"] = () => new Promise((resolve) => cp.execFile("pwd", { cwd: "/tmp" }, (error, stdout) => resolve([error, stdout])));
rows["execFile{shell}"] = () => new Promise((resolve) => cp.execFile("echo", ["$0"], { shell: true }, (error, stdout) => resolve([error, stdout])));
rows["execFile{maxBuffer}"] = () => new Promise((resolve) => cp.execFile("printf", ["0123456789"], { maxBuffer: 3 }, (error, stdout) => resolve([errorFacts(error), stdout])));
rows["execFile{maxBuffer} multi-byte"] = () => new Promise((resolve) => cp.execFile("printf", ["\u00e9\u00e9\u00e9"], { maxBuffer: 3 }, (error, stdout) => resolve([errorFacts(error), stdout])));
rows["execFile{timeout}"] = () => new Promise((resolve) => cp.execFile("sleep", ["10"], { timeout: 30 }, (error) => resolve(errorFacts(error))));
rows["execFile{signal} already aborted"] = () => new Promise((resolve) => cp.execFile("sleep", ["10"], { signal: AbortSignal.abort() }, (error) => resolve(errorFacts(error))));
rows["execFile promisified"] = () => util.promisify(cp.execFile)("echo", ["x"]);

// The sync forms.
rows["spawnSync"] = () => syncFacts(cp.spawnSync("sh", ["-c", "echo out; echo err >&2; exit 2"]));
rows["spawnSync{encoding}"] = () => syncFacts(cp.spawnSync("echo", ["x"], { encoding: "utf8" }));
rows["spawnSync{input}"] = () => [
  syncFacts(cp.spawnSync("cat", [], { input: "text" })),
  syncFacts(cp.spawnSync("cat", [], { input: Buffer.from("buffer") })),
  syncFacts(cp.spawnSync("cat", [], { input: new Uint8Array([65, 66]) })),
  syncFacts(cp.spawnSync("cat", [], { input: new DataView(new ArrayBuffer(2)) })),
];
rows["spawnSync not executable"] = () => syncFacts(cp.spawnSync("/etc/hostname", [], { encoding: "utf8" }));
rows["spawnSync missing command"] = () => syncFacts(cp.spawnSync("/nonexistent-kiv-dir/cmd", ["a"]));
rows["spawnSync{cwd} missing"] = () => syncFacts(cp.spawnSync("true", [], { cwd: "/nonexistent-kiv-dir" }));
rows["spawnSync signalled"] = () => syncFacts(cp.spawnSync("sh", ["-c", "kill -KILL $$"]));
rows["spawnSync{timeout}"] = () => syncFacts(cp.spawnSync("sleep", ["10"], { timeout: 50 }));
rows["spawnSync{timeout}{killSignal}"] = () => syncFacts(cp.spawnSync("sleep", ["10"], { timeout: 50, killSignal: "SIGINT" }));
// The child is still running when its output goes over the limit.
rows["spawnSync{maxBuffer}"] = () => syncFacts(cp.spawnSync("sh", ["-c", "printf 0123456789; sleep 5"], { maxBuffer: 4 }));
rows["spawnSync{stdio}"] = () => [
  syncFacts(cp.spawnSync("sh", ["-c", "echo out"], { stdio: "ignore" })),
  syncFacts(cp.spawnSync("sh", ["-c", "echo out; echo err >&2"], { stdio: ["pipe", "pipe", "ignore"] })),
  syncFacts(cp.spawnSync("true", [], { stdio: "inherit" })),
];
// The keys of a result in their order (programs print and spread it), with the error's when it failed
// to start, timed out or is thrown by the Sync forms.
rows["spawnSync keys"] = () => {
  const thrown = (call) => { try { call(); } catch (error) { return Object.keys(error); } };
  return [
    Object.keys(cp.spawnSync("true")), Object.keys(cp.spawnSync("/nonexistent-kiv-dir/cmd")),
    Object.keys(cp.spawnSync("sleep", ["10"], { timeout: 50 })),
    thrown(() => cp.execSync("exit 4", { stdio: "pipe" })), thrown(() => cp.execFileSync("/nonexistent-kiv-dir/cmd")),
  ];
};
rows["spawnSync{shell}"] = () => syncFacts(cp.spawnSync("echo $0", { shell: "/bin/sh", encoding: "utf8" }));
rows["spawnSync{env}"] = () => syncFacts(cp.spawnSync("sh", ["-c", "echo $Z"], { env: { Z: "zed", PATH: process.env.PATH }, encoding: "latin1" }));
rows["execSync"] = () => { const out = cp.execSync("echo out"); return [Buffer.isBuffer(out), String(out)]; };
rows["execSync{encoding}"] = () => cp.execSync("echo out", { encoding: "utf8" });
rows["execSync{stdio}"] = () => cp.execSync("echo out; echo err >&2", { encoding: "utf8", stdio: "pipe" });
rows["execSync{input}"] = () => cp.execSync("cat", { input: "fed", encoding: "utf8" });
rows["execSync failing"] = () => { try { cp.execSync("echo partial; echo oops >&2; exit 3", { stdio: "pipe" }); } catch (error) { return [errorFacts(error), error.status, String(error.stdout), String(error.stderr), typeof error.pid, error.output.map((item) => item && String(item))]; } };
rows["execSync{timeout}"] = () => { try { cp.execSync("sleep 10", { timeout: 50 }); } catch (error) { return [errorFacts(error), error.status, error.signal]; } };
rows["execSync{maxBuffer}"] = () => { try { cp.execSync("printf 0123456789; sleep 5", { maxBuffer: 4 }); } catch (error) { return [errorFacts(error), String(error.stdout)]; } };
rows["execFileSync"] = () => String(cp.execFileSync("echo", ["a", "b"]));
rows["execFileSync{encoding}"] = () => cp.execFileSync("echo", ["a"], { encoding: "utf8" });
rows["execFileSync options without args"] = () => cp.execFileSync("pwd", { cwd: "/tmp", encoding: "utf8" });
rows["execFileSync missing file"] = () => { try { cp.execFileSync("/nonexistent-kiv-dir/cmd"); } catch (error) { return [errorFacts(error), error.status]; } };
rows["execFileSync failing"] = () => { try { cp.execFileSync("sh", ["-c", "echo out; exit 5"], { stdio: "pipe" }); } catch (error) { return [errorFacts(error), error.status, String(error.stdout)]; } };

// fork and IPC.
rows["fork messages and events"] = (record) => {
  const subprocess = cp.fork(child, ["echo"], { stdio: ["ignore", "ignore", "ignore", "ipc"] });
  subprocess.on("message", (message) => { record("message", message); if (message === "ready") record("send", subprocess.send({ a: [1, "x", null] })); else subprocess.disconnect(); });
  return watched(record, subprocess, "exit");
};
rows["fork{serialization} advanced"] = (record) => {
  const subprocess = cp.fork(child, ["echo"], { serialization: "advanced", stdio: ["ignore", "ignore", "ignore", "ipc"] });
  subprocess.on("message", (message) => {
    if (message === "ready") { subprocess.send({ map: new Map([[1, 2]]), set: new Set(["s"]), big: 10n, date: new Date(0), buffer: new Uint8Array([1, 2]) }); return; }
    record("message", message); subprocess.disconnect();
  });
  return watched(record, subprocess, "exit");
};
rows["fork exit code"] = (record) => watched(record, cp.fork(child, ["exit"], { stdio: "ignore" }), "exit");
rows["fork{silent}"] = (record) => {
  const subprocess = cp.fork(child, ["print"], { silent: true });
  return Promise.all([collect(subprocess.stdout), collect(subprocess.stderr), watched(record, subprocess, "exit")]);
};
rows["fork{env}{cwd}"] = (record) => {
  const subprocess = cp.fork(child, ["where"], { env: { ...process.env, KIV_TABLE: "set" }, cwd: "/tmp", stdio: "pipe" });
  return Promise.all([collect(subprocess.stdout), watched(record, subprocess, "exit")]);
};
rows["fork options without args"] = (record) => watched(record, cp.fork(child, { stdio: "ignore" }), "exit");
rows["fork{signal}"] = (record) => {
  const controller = new AbortController();
  const subprocess = cp.fork(child, ["wait"], { signal: controller.signal, stdio: "ignore" });
  subprocess.on("message", () => controller.abort());
  return watched(record, subprocess, "exit");
};
rows["fork{timeout}"] = (record) => watched(record, cp.fork(child, ["wait"], { timeout: 100, stdio: "ignore" }), "exit");
rows["ChildProcess#send after disconnect"] = (record) => new Promise((resolve) => {
  const subprocess = cp.fork(child, ["wait"], { stdio: "ignore" });
  subprocess.on("message", () => {
    subprocess.disconnect();
    record("connected", subprocess.connected);
    subprocess.on("error", (error) => record("error", errorFacts(error)));
    record("send", subprocess.send("late", (error) => record("send callback", errorFacts(error))));
    subprocess.on("exit", () => setImmediate(resolve));
  });
});
rows["ChildProcess#send bad"] = () => new Promise((resolve) => {
  const subprocess = cp.fork(child, ["wait"], { stdio: "ignore" });
  subprocess.on("message", () => {
    const result = [attempt(() => subprocess.send()), attempt(() => subprocess.send("x", 1)), attempt(() => subprocess.send(Symbol("s")))];
    subprocess.kill();
    subprocess.on("exit", () => resolve(result));
  });
});
rows["ChildProcess#send without ipc"] = () => { const subprocess = cp.spawn("true"); return [subprocess.send, subprocess.connected, subprocess.disconnect]; };
rows["ChildProcess#disconnect without ipc"] = () => attempt(() => cp.spawn("true").disconnect);
rows["ChildProcess class"] = () => { const subprocess = new cp.ChildProcess(); return [state(subprocess), subprocess instanceof require("events"), attempt(() => subprocess.spawn(1)), attempt(() => subprocess.spawn({ file: 1 }))]; };

// Options each form takes, given valid values, and the members of a running child.
const myIds = { uid: process.getuid(), gid: process.getgid() };
rows["execFileSync{cwd}{env}{input}{stdio}{shell}{timeout}{killSignal}{maxBuffer}{windowsHide}{uid}{gid}"] = () => cp.execFileSync("sh", ["-c", "cat; pwd; echo $E"], {
  cwd: "/tmp", env: { E: "e", PATH: process.env.PATH }, input: "in,", stdio: "pipe", shell: false, timeout: 5000, killSignal: "SIGKILL", maxBuffer: 1000, windowsHide: true, encoding: "utf8", ...myIds,
});
rows["execFileSync{shell}"] = () => cp.execFileSync("echo", ["$0"], { shell: "/bin/sh", encoding: "utf8" });
rows["execFileSync{timeout}{killSignal}"] = () => { try { cp.execFileSync("sleep", ["10"], { timeout: 50, killSignal: "SIGKILL" }); } catch (error) { return [errorFacts(error), error.status, error.signal]; } };
rows["execFile{cwd}{env}{encoding}{windowsHide}{windowsVerbatimArguments}{uid}{gid}"] = () => new Promise((resolve) => cp.execFile("sh", ["-c", "pwd; echo $E"], {
  cwd: "/tmp", env: { E: "e", PATH: process.env.PATH }, encoding: "latin1", windowsHide: true, windowsVerbatimArguments: true, ...myIds,
}, (error, stdout) => resolve([error, stdout])));
rows["execSync{cwd}{env}{shell}{killSignal}{windowsHide}{uid}{gid}"] = () => cp.execSync("pwd; echo $E $0", { cwd: "/tmp", env: { E: "e", PATH: process.env.PATH }, shell: "/bin/sh", killSignal: 9, windowsHide: true, encoding: "utf8", ...myIds });
rows["exec{windowsHide}{uid}{gid}"] = () => new Promise((resolve) => cp.exec("echo ok", { windowsHide: true, ...myIds }, (error, stdout) => resolve([error, stdout])));
rows["spawnSync{argv0}{windowsHide}{windowsVerbatimArguments}{uid}{gid}"] = () => syncFacts(cp.spawnSync("sh", ["-c", "echo $0"], { argv0: "named", windowsHide: true, windowsVerbatimArguments: true, encoding: "utf8", ...myIds }));
rows["spawnSync{serialization}{signal}"] = () => [attempt(() => syncFacts(cp.spawnSync("true", [], { serialization: "advanced" }))), attempt(() => syncFacts(cp.spawnSync("true", [], { signal: new AbortController().signal })))];
rows["fork{execPath}{detached}{killSignal}{windowsVerbatimArguments}{uid}{gid}"] = (record) => watched(record, cp.fork(child, ["exit"], {
  execPath: process.execPath, detached: false, killSignal: "SIGINT", windowsVerbatimArguments: false, stdio: "ignore", ...myIds,
}), "exit");
rows["ChildProcess#pid#stdin#stdout#stderr#stdio#spawnfile#spawnargs#exitCode#signalCode#killed"] = (record) => {
  const subprocess = cp.spawn("sh", ["-c", "exit 1"]);
  const running = [typeof subprocess.pid, subprocess.stdin.writable, subprocess.stdout.readable, typeof subprocess.stderr.read, subprocess.stdio.length, subprocess.spawnfile, subprocess.spawnargs, subprocess.exitCode, subprocess.signalCode, subprocess.killed];
  return watched(record, subprocess).then((after) => [running, after]);
};
for (const member of ["pid", "stdin", "stdout", "stderr", "stdio", "spawnfile", "spawnargs", "exitCode", "signalCode", "killed", "connected", "channel"])
  rows[`ChildProcess#${member} before spawn`] = () => { const value = new cp.ChildProcess()[member]; return value === null || typeof value !== "object" ? value : typeof value; };
rows["ChildProcess#channel#connected with ipc"] = (record) => {
  const subprocess = cp.fork(child, ["wait"], { stdio: "ignore" });
  const facts = [typeof subprocess.channel, typeof subprocess.channel.ref, typeof subprocess.channel.unref, subprocess.connected];
  subprocess.channel.unref();
  subprocess.channel.ref();
  subprocess.on("message", () => subprocess.disconnect());
  return watched(record, subprocess, "exit").then((after) => [facts, after]);
};
rows["ChildProcess#unref"] = (record) => { const subprocess = cp.spawn("true"); return [subprocess.unref(), subprocess.ref()]; };
rows["ChildProcess#send{keepOpen}"] = () => new Promise((resolve) => {
  const subprocess = cp.fork(child, ["wait"], { stdio: "ignore" });
  subprocess.on("message", () => {
    const result = [attempt(() => subprocess.send("m", undefined, { keepOpen: true })), attempt(() => subprocess.send("m", undefined, 1))];
    subprocess.disconnect();
    subprocess.on("exit", () => resolve(result));
  });
});
rows["ChildProcess{captureRejections}"] = () => { const subprocess = new cp.ChildProcess({ captureRejections: true }); return [subprocess instanceof cp.ChildProcess, subprocess.listenerCount("error")]; };
emitterRows(rows, "ChildProcess", () => new cp.ChildProcess());

rows["exports"] = () => Object.keys(cp).sort();
rows["promisify custom"] = () => [typeof cp.exec[util.promisify.custom], typeof cp.execFile[util.promisify.custom]];

// The serialization is checked whether or not the child gets a channel.
rows["spawn{serialization} bad without a channel"] = () => [{ serialization: "x" }, { serialization: 1 }, { serialization: "json" }, { serialization: "advanced" }, { serialization: "x", stdio: ["pipe", "pipe", "pipe", "ipc"] }]
  .map((options) => attempt(() => cp.spawn("true", [], options)));
// A child that could not start is thrown as its start error, carrying the whole result, itself included.
rows["execFileSync a program that does not exist: the error"] = () => {
  try { cp.execFileSync("does-not-exist-anywhere", ["a"], { stdio: "pipe" }); return "ran"; } catch (error) {
    return [Object.keys(error).sort(), error.error === error, error.code, error.path, error.spawnargs, error.status, error.stdout, error.output];
  }
};
rows["execSync a shell that fails: the error"] = () => {
  try { cp.execSync("echo out; echo err >&2; exit 3", { stdio: "pipe" }); return "ran"; } catch (error) {
    return [Object.keys(error).sort(), error.status, error.signal, error.message, String(error.stdout), String(error.stderr), error.output.length];
  }
};

// execArgv is spread: any iterable is taken, anything else fails as a spread does.
rows["fork{execArgv} forms"] = () => [1, "x", [1], []].map((execArgv) => {
  const result = attempt(() => cp.fork(child, [], { execArgv, silent: true }));
  return result[0] === "TypeError" && result[1] === undefined ? ["TypeError", "(engine text)"] : result;
});

const differences = {
  "ChildProcess#send after disconnect": "ERR_IPC_CHANNEL_CLOSED's message is the runtime's own, with a full stop",
  "spawn{timeout}{maxBuffer} as strings": "ERR_OUT_OF_RANGE shows a received string without quotes",
};
const knownDifferences = {};
module.exports = { module: "child_process", rows, differences, knownDifferences };
