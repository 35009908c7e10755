# --cpu-prof and --cpu-prof-md: the profile document written at exit (its shape, the call tree of a busy function
# at its place in the authored file, one time delta per sample), its file name and directory, and
# the failure line when the file cannot be written.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >busy.js <<'JS'
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
const start = Date.now();
let total = 0;
while (Date.now() - start < 150) total += fib(18);
console.log(total > 0);
JS
cat >busy.ts <<'TS'
interface Limit { ms: number }
function fib(n: number): number { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
const limit: Limit = { ms: 150 };
const start = Date.now();
let total = 0;
while (Date.now() - start < limit.ms) total += fib(18);
console.log(total > 0);
TS

# Prints what a profile holds: its keys, the root, whether samples and deltas pair up and every
# sample is a node, and fib's url, zero-based line and whether it was hit.
cat >inspect.js <<'JS'
const profile = require(process.argv[2]);
const ids = new Set(profile.nodes.map((node) => node.id));
const fib = profile.nodes.filter((node) => node.callFrame.functionName === "fib");
const hits = profile.nodes.reduce((sum, node) => sum + node.hitCount, 0);
console.log(Object.keys(profile).join());
console.log(JSON.stringify(profile.nodes[0].callFrame), profile.nodes[0].id);
console.log(profile.samples.length > 0, profile.samples.length === profile.timeDeltas.length,
  profile.samples.every((id) => ids.has(id)), hits === profile.samples.length,
  profile.timeDeltas.every((delta) => Number.isInteger(delta) && delta >= 0), profile.endTime >= profile.startTime);
console.log(fib.length > 0, [...new Set(fib.map((node) => node.callFrame.url.replace(/.*\//, "") + ":" + node.callFrame.lineNumber))].join(),
  fib.some((node) => node.hitCount > 0 && node.positionTicks?.length > 0));
JS

summary() {
  printf '%s\n' "nodes,startTime,endTime,samples,timeDeltas" \
    '{"functionName":"(root)","scriptId":"0","url":"","lineNumber":-1,"columnNumber":-1} 1' \
    "true true true true true true" "true $1 true"
}

# Named file in a directory that does not exist yet; the authored place of fib in both languages.
for row in "js:busy.js:0" "ts:busy.ts:1"; do
  IFS=: read -r name file line <<<"$row"
  check_kiv "run_$name" 0 "true" "" --cpu-prof --cpu-prof-dir="out/$name" --cpu-prof-name=profile.json --cpu-prof-interval=200 "$file"
  check_kiv "inspect_$name" 0 "$(summary "$file:$line")" "" inspect.js "$work/out/$name/profile.json"
done

# Without a name: CPU.<microseconds>.<pid>.cpuprofile in the working directory.
mkdir -p default && (cd default && "$KIV" --cpu-prof ../busy.js >/dev/null 2>&1 </dev/null)
made=$(cd default && ls)
if ! [[ $made =~ ^CPU\.[0-9]+\.[0-9]+\.cpuprofile$ ]]; then
  echo "default name: got '$made'"
  failures=$((failures + 1))
fi

# A directory that cannot be made: the error line, and the run's own exit code stands.
touch plain_file
check_kiv unwritable 0 "true" "WriteFailed: Failed to write CPU profile" --cpu-prof --cpu-prof-dir=plain_file/sub busy.js
# A script listening for SIGUSR1 while the sampler stops its thread: no stray events, no hang.
cat >listens.js <<'JS'
let events = 0;
process.on("SIGUSR1", () => events++);
const start = Date.now();
let total = 0;
while (Date.now() - start < 150) total += Math.sqrt(total + 1);
setTimeout(() => { console.log("events", events); process.removeAllListeners("SIGUSR1"); }, 5);
JS
check_timeout=20
check_kiv sigusr1_listener 0 "events 0" "" --cpu-prof --cpu-prof-dir=listens_out listens.js
[ -n "$(ls listens_out 2>/dev/null)" ] || { echo "sigusr1_listener: no profile"; failures=$((failures + 1)); }

# The sampler keeps sampling and walks whole stacks: a recursion 400 frames deep (deeper than the
# sampler's first frame buffer) while a worker runs beside it and the script signals itself. Each
# sample waits for the sampled thread to run its signal handler, so on a machine with more busy
# threads than cores the rate follows the scheduler (about 410 samples idle, 51-127 with 24 busy
# loops on 15 cores, most of them in start-up): the loop runs for 300 ms of its own thread's time,
# and what is asked is that samples keep coming, no gap of a second, so a sampler that stalls or
# loses its wake-ups fails, and one that cuts stacks short never reaches the bottom frame.
cat >deep.js <<'JS'
const { Worker } = require("node:worker_threads");
const worker = new Worker("const s = Date.now(); let t = 0; while (Date.now() - s < 300) t += Math.sqrt(t + 1);", { eval: true });
let signals = 0;
process.on("SIGUSR2", () => signals++);
function down(depth) { return depth === 0 ? work() : down(depth - 1) + 1; }
function work() { let t = 0; for (let i = 0; i < 2000; i++) t += Math.sin(i); return t; }
// 300 ms of this thread's own processor time (utime + stime in 10 ms ticks), however busy the machine.
const { readFileSync } = require("node:fs");
const ticks = () => readFileSync("/proc/thread-self/stat", "latin1").split(") ")[1].split(" ").slice(11, 13).reduce((a, b) => a + Number(b), 0);
const start = Date.now(), first = ticks();
let total = 0, sent = 0;
for (let round = 0; ticks() - first < 30; round++) {
  for (let i = 0; i < 20; i++) total += down(400);
  if (Date.now() - start > sent * 50) { sent++; process.kill(process.pid, "SIGUSR2"); }
}
worker.on("exit", () => setTimeout(() => console.log("signals", signals === sent, total > 0), 20));
JS
cat >depth.js <<'JS'
const profile = require(process.argv[2]);
const parent = new Map();
for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
const byId = new Map(profile.nodes.map((node) => [node.id, node]));
let deepest = 0;
for (const id of new Set(profile.samples)) {
  let depth = 0;
  for (let at = id; parent.has(at); at = parent.get(at)) if (byId.get(at).callFrame.functionName === "down") depth++;
  deepest = Math.max(deepest, depth);
}
const gap = Math.max(...profile.timeDeltas.slice(1));
const steady = profile.samples.length >= 20 && gap < 1000000;
console.log(steady ? "sampling kept" : profile.samples.length + " samples, longest gap " + gap + " us", deepest > 400 ? "whole stacks" : "deepest " + deepest);
JS
check_kiv deep_run 0 "signals true true" "" --cpu-prof --cpu-prof-dir=deep_out --cpu-prof-name=deep.json --cpu-prof-interval=500 deep.js
check_kiv deep_inspect 0 "sampling kept whole stacks" "" depth.js "$work/deep_out/deep.json"

# The Markdown summary alone, and with the document under one name (each gets its extension).
check_kiv markdown_only 0 "true" "" --cpu-prof-md --cpu-prof-dir=md_out busy.js
check_kiv both 0 "true" "" --cpu-prof-md --cpu-prof --cpu-prof-dir=both_out --cpu-prof-name=run busy.js
for row in "md_out:CPU.*.md" "both_out:run.cpuprofile run.md"; do
  dir=${row%%:*}
  made=$(cd "$dir" 2>/dev/null && ls | tr '\n' ' ')
  # shellcheck disable=SC2053
  if [[ "$made" != ${row#*:}" " ]]; then
    echo "$dir: made '$made'"
    failures=$((failures + 1))
  fi
done
summary_file=$(ls md_out/CPU.*.md 2>/dev/null | head -1)
if [ -z "$summary_file" ] || [ "$(head -1 "$summary_file")" != "# CPU Profile" ] \
  || ! grep -q '^| [0-9.]*% | [0-9.]*m\?s | [0-9.]*% | [0-9.]*m\?s | `fib` | `'"$work"'/busy.js:1` |$' "$summary_file" \
  || ! grep -q '^## Files$' "$summary_file"; then
  echo "markdown summary:"; cat "$summary_file" 2>/dev/null | head -30
  failures=$((failures + 1))
fi

exit $((failures > 0))
