# Kiv.spawn's message channel: the ipc callback with this and the subprocess, both serializations
# (a Map crosses only the advanced one), a node child on json, the channel at a given stdio place,
# disconnect from either side with onDisconnect, and send's errors without a channel or after exit.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > child.mjs <<'JS'
// Started only by parent.mjs, which sets the marker.
if (!process.env.KIV_SPAWN_IPC_CHILD) process.exit(2);
process.on("message", (m) => {
  if (m === "bye") return process.disconnect();
  process.send({ map: m instanceof Map, type: typeof m, size: m instanceof Map ? m.size : Object.keys(m).length });
});
process.on("disconnect", () => {});
process.send("ready");
JS
cp child.mjs child.cjs

cat > parent.mjs <<'JS'
if (process.env.KIV_SPAWN_IPC_CHILD) process.exit(2);
const env = { ...process.env, KIV_SPAWN_IPC_CHILD: "1" };
const cases = [
  ["kiv json", [process.execPath, "child.mjs"], { serialization: "json" }],
  ["kiv advanced", [process.execPath, "child.mjs"], { serialization: "advanced" }],
  ["kiv default", [process.execPath, "child.mjs"], {}],
  ["kiv at fd 4", [process.execPath, "child.mjs"], { stdio: ["inherit", "inherit", "inherit", "ignore", "ipc"] }],
  ["node json", ["node", "child.cjs"], { serialization: "json" }],
];
for (const [label, cmd, options] of cases) {
  const got = [];
  let thisOk;
  const child = Kiv.spawn(cmd, {
    ...options, env, timeout: 10000,
    ipc(message, subprocess) {
      thisOk = this === child && subprocess === child && child.connected;
      got.push(JSON.stringify(message));
      if (message === "ready") child.send(new Map([["k", 1]]));
      else child.send("bye");
    },
    onDisconnect(subprocess) { got.push("disconnect " + (subprocess === child) + " " + child.connected); },
  });
  console.log(label, await child.exited, thisOk, got.join(" "));
}

// The parent ends the channel: connected is false at once, the child sees 'disconnect' and ends.
const events = [];
const held = Kiv.spawn([process.execPath, "-e", "process.on('disconnect', () => process.exit(5)); setTimeout(() => {}, 8000)"], {
  env, timeout: 10000, ipc() {}, onDisconnect() { events.push("onDisconnect " + held.connected); },
});
console.log("connected", held.connected);
held.disconnect();
held.disconnect();
console.log("after disconnect", held.connected);
console.log("child saw it", await held.exited, events.join(" "));
try { held.send("late"); } catch (e) { console.log("after exit:", e.message); }

const plain = Kiv.spawn(["sleep", "5"]);
try { plain.send("x"); } catch (e) { console.log("no channel:", e.message, plain.connected); }
plain.disconnect();
plain.kill();
await plain.exited;
JS
check_run ipc 0 'kiv json 0 true "ready" {"map":false,"type":"object","size":0} disconnect true false
kiv advanced 0 true "ready" {"map":true,"type":"object","size":1} disconnect true false
kiv default 0 true "ready" {"map":true,"type":"object","size":1} disconnect true false
kiv at fd 4 0 true "ready" {"map":true,"type":"object","size":1} disconnect true false
node json 0 true "ready" {"map":false,"type":"object","size":0} disconnect true false
connected true
after disconnect false
child saw it 5 onDisconnect false
after exit: Subprocess.send() cannot be used after the process has exited.
no channel: Subprocess.send() can only be used if an IPC channel is open. false' "" parent.mjs

exit $((failures > 0))
