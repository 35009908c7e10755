# Kiv.spawn runs real commands without blocking: exited and onExit with exit codes and signals,
# kill, timeout and AbortSignal kills, piped and buffered input, output to a descriptor, resource
# usage, unref, Node's ENOENT error, no leaked descriptors and no zombie left in the process table;
# maxBuffer kills a child whose output passes it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > spawn.mjs <<'JS'
import fs from "node:fs";
const p = Kiv.spawn(["/bin/sh", "-c", "exit 7"]);
console.log("running", typeof p.pid, p.exitCode, p.signalCode, p.killed, p.resourceUsage());
console.log("exited", await p.exited, p.exitCode, p.signalCode, p.killed);
const u = p.resourceUsage();
console.log("usage", Object.prototype.toString.call(u), typeof u.cpuTime.user, u.cpuTime === u.cpuTime,
  u.messages === u.messages, u.cpuTime.total === u.cpuTime.user + u.cpuTime.system, u.resourceUsage !== p.resourceUsage());

const busy = Kiv.spawn(["/bin/sh", "-c", "i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done"]);
await busy.exited;
console.log("cpu", busy.resourceUsage().cpuTime.user > 0n);

let seen;
const s = Kiv.spawn(["sleep", "10"], { onExit(proc, code, signal) { seen = [proc === s, code, signal]; } });
s.kill("SIGKILL");
console.log("killed", await s.exited, s.signalCode, s.exitCode, s.killed, JSON.stringify(seen));

const cases = [
  ["buffered input", { stdin: "hello from stdin" }, null],
  ["bytes input", { stdin: new Uint8Array([98, 121, 116, 101, 115]) }, null],
  ["piped input", { stdin: "pipe" }, x => { x.stdin.write("abc"); x.stdin.write(Buffer.from("def")); x.stdin.end(); }],
];
for (const [label, options, feed] of cases) {
  const fd = fs.openSync("out.txt", "w");
  const x = Kiv.spawn(["cat"], { ...options, stdout: fd });
  if (feed) feed(x);
  await x.exited;
  fs.closeSync(fd);
  console.log(label, JSON.stringify(fs.readFileSync("out.txt", "utf8")));
}

const ac = new AbortController();
const a = Kiv.spawn(["sleep", "10"], { signal: ac.signal });
setTimeout(() => ac.abort(), 20);
console.log("abort", await a.exited, a.signalCode);
const t = Kiv.spawn(["sleep", "10"], { timeout: 20, killSignal: "SIGINT" });
console.log("timeout", await t.exited, t.signalCode);
const started = Date.now();
const done = Kiv.spawn(["true"]);
await done.exited;
await done[Symbol.asyncDispose]();
done.kill();
console.log("dispose after exit", done.exitCode);

try {
  Kiv.spawn(["kiv-no-such-command", "a"]);
} catch (error) {
  console.log("error", error.message, error.code, error.errno, error.syscall, error.path, JSON.stringify(error.spawnargs));
}
for (const bad of [[], "true", [""], { cmd: "true" }]) {
  try { Kiv.spawn(bad); } catch (error) { console.log("bad", error.name); }
}
for (const signal of [1.5, -1, 40, "SIGNOPE", {}]) {
  const k = Kiv.spawn(["true"]);
  try { k.kill(signal); } catch (error) { console.log("bad signal", error.message); }
  await k.exited;
}

// Only the three standard descriptors reach a child.
const fd = fs.openSync("fds.txt", "w");
const l = Kiv.spawn(["/bin/sh", "-c", "ls /proc/$$/fd"], { stdout: fd });
await l.exited;
fs.closeSync(fd);
console.log("fds", fs.readFileSync("fds.txt", "utf8").trim().split("\n").join(","));

const zfd = fs.openSync("zombies.txt", "w");
const z = Kiv.spawn(["/bin/sh", "-c", "ps -o stat= --ppid " + process.pid + " | grep -c Z || true"], { stdout: zfd });
await z.exited;
fs.closeSync(zfd);
console.log("zombies", fs.readFileSync("zombies.txt", "utf8").trim());

// An unreferenced child does not hold the program open.
Kiv.spawn(["sleep", "5"]).unref();
JS
check_run spawn 0 'running number null null false undefined
exited 7 7 null true
usage [object ResourceUsage] bigint true false true true
cpu true
killed 137 SIGKILL null true [true,null,"SIGKILL"]
buffered input "hello from stdin"
bytes input "bytes"
piped input "abcdef"
abort 143 SIGTERM
timeout 130 SIGINT
dispose after exit 0
error spawn kiv-no-such-command ENOENT ENOENT -2 spawn kiv-no-such-command kiv-no-such-command ["a"]
bad TypeError
bad TypeError
bad TypeError
bad TypeError
bad signal Invalid signal: must be a string or an integer
bad signal Invalid signal: must be >= 0
bad signal Invalid signal: must be < 32
bad signal Unknown signal
bad signal Invalid signal: must be a string or an integer
fds 0,1,2
zombies 0' "" spawn.mjs

cat > max_buffer.mjs <<'JS'
const cases = [
  ["stdout over", ["/bin/sh", "-c", "exec cat /dev/zero"], { maxBuffer: 100000 }, "stdout"],
  ["stderr over", ["/bin/sh", "-c", "exec yes >&2"], { stderr: "pipe", maxBuffer: 10, killSignal: "SIGKILL" }, "stderr"],
  ["under", ["/bin/sh", "-c", "echo small"], { maxBuffer: 100 }, "stdout"],
];
for (const [label, cmd, options, stream] of cases) {
  const p = Kiv.spawn(cmd, { ...options, timeout: 10000 });
  const bytes = (await new Response(p[stream]).arrayBuffer()).byteLength;
  console.log(label, await p.exited, p.signalCode, bytes >= Math.min(options.maxBuffer, 6));
}
// The limit holds when nobody reads the output too.
for (const stream of ["stdout", "stderr"]) {
  const started = Date.now();
  const p = Kiv.spawn(["/bin/sh", "-c", stream === "stdout" ? "exec yes" : "exec yes >&2"], { stdout: "pipe", stderr: "pipe", maxBuffer: 1000, timeout: 20000 });
  console.log("unread", stream, await p.exited, p.signalCode, Date.now() - started < 10000);
}
for (const bad of [-1, "10", NaN]) {
  try { Kiv.spawn(["true"], { maxBuffer: bad }); } catch (error) { console.log("bad", error.name); }
}
JS
check_run max-buffer 0 'stdout over 143 SIGTERM true
stderr over 137 SIGKILL true
under 0 null true
unread stdout 143 SIGTERM true
unread stderr 143 SIGTERM true
bad TypeError
bad TypeError
bad TypeError' "" max_buffer.mjs

# A child gets the environment the script sees: process.env's changes and the .env file's variables,
# unless an env is given.
project environment .env 'FROM_DOTENV=loaded'
cat > environment.mjs <<'JS'
import { spawnSync } from "node:child_process";
process.env.SET_BY_SCRIPT = "set";
delete process.env.HOME;
const script = "echo $FROM_DOTENV ${SET_BY_SCRIPT-unset} ${HOME-unset}";
const text = bytes => new TextDecoder().decode(bytes).trim();
const runs = [
  ["Kiv.spawn", async env => text(await new Response(Kiv.spawn(["/bin/sh", "-c", script], { env }).stdout).arrayBuffer())],
  ["Kiv.spawnSync", async env => text(Kiv.spawnSync(["/bin/sh", "-c", script], { env }).stdout)],
  ["Kiv.spawnSync bare", async () => text(Kiv.spawnSync(["/bin/sh", "-c", script]).stdout)],
  ["child_process", async env => text(spawnSync("/bin/sh", ["-c", script], { env }).stdout)],
];
for (const [label, run] of runs) console.log(label, await run(undefined), "|", await run({ FROM_DOTENV: "given" }));
JS
check_run environment 0 'Kiv.spawn loaded set unset | given unset unset
Kiv.spawnSync loaded set unset | given unset unset
Kiv.spawnSync bare loaded set unset | loaded set unset
child_process loaded set unset | given unset unset' "" environment.mjs

exit $((failures > 0))
