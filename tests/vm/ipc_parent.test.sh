# The channel to a parent process: a Node parent spawns the child with an IPC channel (JSON lines on
# descriptor 3) and prints what it hears; each row's child script must give the parent the same
# story when the child is kiv as when it is node.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
command -v node >/dev/null || { echo "node is needed to compare"; exit 1; }

cat > parent.js <<'JS'
const { spawn } = require('child_process');
const [runtime, child_path, plan] = process.argv.slice(2);
const child = spawn(runtime, [child_path], { stdio: ['ignore', 'pipe', 'inherit', 'ipc'] });
const lines = [];
let out = '';
child.stdout.on('data', (d) => (out += d));
child.on('message', (m) => {
  lines.push('got ' + JSON.stringify(m));
  if (m === 'ready' && plan === 'talk') {
    child.send({ n: 1, text: 'été ☃', list: [1, [2, null]] });
    child.send('second');
    child.send({ last: true });
  }
  if (m === 'ready' && plan === 'hangup') child.disconnect();
});
child.on('exit', (code, signal) => {
  lines.push('stdout ' + JSON.stringify(out));
  lines.push('exit ' + code + ' ' + signal);
  console.log(lines.join('\n'));
});
JS

# row <name> <plan> <child script>
row() {
  local name=$1 plan=$2 script=$3
  printf '%s\n' "$script" > "$name.js"
  local want got
  want=$(timeout 20 node parent.js node "$work/$name.js" "$plan" 2>&1)
  got=$(timeout 20 node parent.js "$KIV" "$work/$name.js" "$plan" 2>&1)
  if [ "$got" != "$want" ] || [ -z "$want" ]; then
    printf '%s:\n--- kiv child:\n%s\n--- node child:\n%s\n' "$name" "$got" "$want"
    failures=$((failures + 1))
  fi
}

row echo talk '
process.on("message", (m) => {
  process.send({ echo: m, connected: process.connected });
  if (m && m.last) process.disconnect();
});
process.on("disconnect", () => console.log("disconnected", process.connected));
process.send("ready");'

row send_and_exit none '
console.log(typeof process.channel, process.connected);
process.send({ a: 1 }, (error) => console.log("callback", error));
process.send([2], () => console.log("second callback"));
console.log("sent", process.send("third"));'

row parent_hangs_up hangup '
process.on("message", () => {});
process.on("disconnect", () => console.log("disconnect event"));
process.send("ready");'

row unref_lets_go none '
process.on("message", () => {});
process.channel.unref();
setTimeout(() => console.log("timer still runs"), 10);'

row bad_messages none '
try { process.send(); } catch (e) { console.log(e.code, e.message); }
try { process.send(Symbol("s")); } catch (e) { console.log(e.code); }
try { process.send(1n); } catch (e) { console.log(e.code); }
process.send("ok");'

# Without a parent: no channel, and send reports the closed channel on the next tick.
check_kiv no_channel 0 "false undefined
sync
error ERR_IPC_CHANNEL_CLOSED process.send() can only be used if the IPC channel is open." "" -e '
console.log(process.connected, process.channel);
process.on("error", (e) => console.log("error", e.code, e.message));
process.send("x");
console.log("sync");'

# A channel number that is not one is a warning, and the run goes on without a channel.
for value in _3 -3 abc; do
  NODE_CHANNEL_FD=$value check_kiv "bad_fd_$value" 0 "false" "Failed to parse IPC channel number '$value'" -e 'console.log(process.connected)'
done

exit $((failures > 0))
