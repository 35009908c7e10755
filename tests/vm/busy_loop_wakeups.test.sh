# Work that arrives while the loop only turns for immediates (turns that never wait) is still seen
# during those turns: a worker's message, a job finished on the worker pool, a timer, a signal, a
# compile finished off the thread, a message to a worker that spins itself; and a new TZ
# that Date follows at once. Each row is a module, the exit code and the exact output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > worker.mjs <<'JS'
postMessage("hello");
JS

# A chain of immediates that stops as soon as `done()` was called, or fails after 2,000,000 turns.
chain='let turns = 0, finished = false;
const done = (what) => { finished = true; process.stdout.write(what + "\n"); };
function spin() { if (finished) return; if (++turns > 2_000_000) { console.log("never seen"); process.exit(3); } setImmediate(spin); }
setImmediate(spin);'

# row <name> <exit code> <stdout> <module source>
row() {
  printf '%s\n' "$4" > "$1.mjs"
  check_run "$1" "$2" "$3" "" "$1.mjs"
}

row worker_message 0 "message hello" "$chain"'
const w = new Worker("./worker.mjs");
w.onmessage = (e) => { done("message " + e.data); w.terminate(); };'

row pool_job 0 "transformed const a = 1;" "$chain"'
new Kiv.Transpiler({ loader: "ts" }).transform("const a: number = 1;").then((out) => done("transformed " + out.trim()));'

row timer 0 "timer" "$chain"'
setTimeout(() => done("timer"), 5);'

row signal 0 "signal" "$chain"'
process.on("SIGUSR2", () => { done("signal"); process.removeAllListeners("SIGUSR2"); });
setTimeout(() => process.kill(process.pid, "SIGUSR2"), 2);'

# A compile finished by the engine's helper threads.
row wasm_compile 0 "compiled" "$chain"'
WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(() => done("compiled"));'

# The worker's own loop only turns for immediates when its parent's message arrives.
printf '%s\n' "$chain" 'onmessage = (e) => { done("worker got " + e.data); postMessage("back"); };' > busy_worker.mjs
row message_to_busy_worker 0 "worker got ping
main back" '
const w = new Worker("./busy_worker.mjs");
setTimeout(() => w.postMessage("ping"), 3);
w.onmessage = (e) => { console.log("main " + e.data); w.terminate(); };'

# TZ written at run time: Date follows at once (same turn and later turns), an unknown or empty
# zone is UTC, a deleted TZ is the host's zone again (UTC here), as in node.
cat > zones.mjs <<'JS'
// A new Date per print: the engine keeps the local fields of a Date it has already broken down.
const at = Date.UTC(2020, 0, 1, 12, 0, 0);
const show = (label) => { const d = new Date(at); console.log(label, d.getHours(), d.getMinutes()); };
show("start");
process.env.TZ = "Asia/Tokyo"; show("tokyo");
process.env.TZ = "America/New_York"; show("new_york");
process.env.TZ = "Nowhere/Unknown"; show("unknown");
process.env.TZ = "Asia/Tokyo"; show("tokyo");
process.env.TZ = ""; show("empty");
process.env.TZ = "Asia/Tokyo"; delete process.env.TZ; show("deleted");
setTimeout(() => { process.env.TZ = "Asia/Kolkata"; show("kolkata"); }, 1);
setImmediate(() => { show("next_turn"); });
JS
TZ=UTC check_run zones 0 "start 12 0
tokyo 21 0
new_york 7 0
unknown 12 0
tokyo 21 0
empty 12 0
deleted 12 0
next_turn 12 0
kolkata 17 30" "" zones.mjs

exit $((failures > 0))
