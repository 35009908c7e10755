# Kiv.spawnSync runs real commands: outputs as Buffers, exit codes and signals, cwd, env, input,
# timeout and maxBuffer kills, the resource usage of the child, Node's ENOENT error, and no zombie
# left in the process table.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > spawn.mjs <<'JS'
const show = (label, r) => console.log(label, JSON.stringify({
  success: r.success, exitCode: r.exitCode, signalCode: r.signalCode,
  stdout: r.stdout === undefined ? undefined : r.stdout.toString(),
  stderr: r.stderr === undefined ? undefined : r.stderr.toString(),
  timeout: r.exitedDueToTimeout, maxBuffer: r.exitedDueToMaxBuffer,
}));
show("true", Kiv.spawnSync(["true"]));
show("false", Kiv.spawnSync(["false"]));
show("outputs", Kiv.spawnSync(["/bin/sh", "-c", "echo out; echo err >&2; exit 4"]));
show("signal", Kiv.spawnSync(["/bin/sh", "-c", "kill -9 $$"]));
show("cwd-env", Kiv.spawnSync({ cmd: ["/bin/sh", "-c", "pwd; echo $GREETING"], cwd: "/tmp", env: { GREETING: "hi", PATH: "/usr/bin:/bin" } }));
show("input", Kiv.spawnSync(["cat"], { stdin: "fed in" }));
show("input-bytes", Kiv.spawnSync(["cat"], { stdin: new Uint8Array([98, 121, 116, 101, 115]) }));
show("ignored", Kiv.spawnSync(["/bin/sh", "-c", "echo gone"], { stdout: "ignore" }));
show("timeout", Kiv.spawnSync(["sleep", "10"], { timeout: 100, killSignal: "SIGKILL" }));
show("max-buffer", Kiv.spawnSync(["/bin/sh", "-c", "exec cat /dev/zero"], { maxBuffer: 10 }));
// Grandchildren keep the output pipe open after the kill: the call still returns.
show("grandchild", Kiv.spawnSync(["/bin/sh", "-c", "sleep 10 | cat; true"], { timeout: 100 }));
console.log("buffer", Buffer.isBuffer(Kiv.spawnSync(["true"]).stdout));
// The usage is the child's own: a busy shell shows user time, one that slept for the time shows
// next to none of it.
const busy = Kiv.spawnSync(["/bin/sh", "-c", "i=0; while [ $i -lt 30000 ]; do i=$((i+1)); done"]).resourceUsage;
const idle = Kiv.spawnSync(["sleep", "0.2"]).resourceUsage;
const proto = Object.getPrototypeOf(busy);
console.log("usage", Object.prototype.toString.call(busy), Object.keys(busy).length, proto === Object.getPrototypeOf(idle),
  typeof busy.cpuTime.user, busy.cpuTime.user > idle.cpuTime.user, idle.cpuTime.user < 100000n, busy.maxRSS > 0,
  busy.cpuTime.total === busy.cpuTime.user + busy.cpuTime.system);
console.log("usage cached", busy.cpuTime === busy.cpuTime, busy.contextSwitches === busy.contextSwitches, busy.ops === busy.ops,
  busy.messages === busy.messages, Object.keys(busy.messages).join());
try { Object.getOwnPropertyDescriptor(proto, "ops").get.call({}); } catch (error) { console.log("usage receiver", error.name); }
try {
  Kiv.spawnSync(["kiv-no-such-command", "a"]);
} catch (error) {
  console.log("error", error.message, error.code, error.errno, error.syscall, error.path, JSON.stringify(error.spawnargs));
}
for (const bad of [[], "true", [""]]) {
  try { Kiv.spawnSync(bad); } catch (error) { console.log("bad", error.name); }
}
JS
check_run spawn 0 'true {"success":true,"exitCode":0,"signalCode":null,"stdout":"","stderr":"","timeout":false,"maxBuffer":false}
false {"success":false,"exitCode":1,"signalCode":null,"stdout":"","stderr":"","timeout":false,"maxBuffer":false}
outputs {"success":false,"exitCode":4,"signalCode":null,"stdout":"out\n","stderr":"err\n","timeout":false,"maxBuffer":false}
signal {"success":false,"exitCode":null,"signalCode":"SIGKILL","stdout":"","stderr":"","timeout":false,"maxBuffer":false}
cwd-env {"success":true,"exitCode":0,"signalCode":null,"stdout":"/tmp\nhi\n","stderr":"","timeout":false,"maxBuffer":false}
input {"success":true,"exitCode":0,"signalCode":null,"stdout":"fed in","stderr":"","timeout":false,"maxBuffer":false}
input-bytes {"success":true,"exitCode":0,"signalCode":null,"stdout":"bytes","stderr":"","timeout":false,"maxBuffer":false}
ignored {"success":true,"exitCode":0,"signalCode":null,"stderr":"","timeout":false,"maxBuffer":false}
timeout {"success":false,"exitCode":null,"signalCode":"SIGKILL","stdout":"","stderr":"","timeout":true,"maxBuffer":false}
max-buffer {"success":false,"exitCode":null,"signalCode":"SIGTERM","stdout":"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000","stderr":"","timeout":false,"maxBuffer":true}
grandchild {"success":false,"exitCode":null,"signalCode":"SIGTERM","stdout":"","stderr":"","timeout":true,"maxBuffer":false}
buffer true
usage [object ResourceUsage] 0 true bigint true true true true
usage cached true true true false sent,received
usage receiver TypeError
error spawnSync kiv-no-such-command ENOENT ENOENT -2 spawnSync kiv-no-such-command kiv-no-such-command ["a"]
bad TypeError
bad TypeError
bad TypeError' "" spawn.mjs

# No zombie of ours remains after the kills.
cat > zombies.mjs <<'JS'
Kiv.spawnSync(["sleep", "10"], { timeout: 50 });
Kiv.spawnSync(["/bin/sh", "-c", "kill -9 $$"]);
const r = Kiv.spawnSync(["/bin/sh", "-c", "ps -o stat= --ppid " + process.pid + " | grep -c Z || true"]);
console.log("zombies", r.stdout.toString().trim());
JS
if command -v ps >/dev/null; then
  check_run zombies 0 'zombies 0' "" zombies.mjs
fi

exit $((failures > 0))
