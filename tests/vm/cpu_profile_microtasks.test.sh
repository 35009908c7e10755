# --cpu-prof of a program busy in microtask jobs (awaits, promise reactions, queueMicrotask): each
# job's function sits where node's profile has it, right under the root, with no frame of the
# engine's run of jobs in between or beside it; the summary of --cpu-prof-md names no such frame
# either, and the time of the run itself is "(program)".
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

cat >jobs.js <<'JS'
function work() { let s = 0; for (let i = 0; i < 3000; i++) s += Math.sqrt(i + s); return s; }
const busy = (ms, step) => { const start = Date.now(); return () => Date.now() - start < ms && step(); };
async function awaiter() {
  const more = busy(120, () => true);
  while (more()) { await null; work(); }
}
function reaction(v) { work(); return v + 1; }
function queued() { work(); if (keepQueueing()) queueMicrotask(queued); }
// A chain of reactions that grows while it runs, then a callback that queues itself.
function chain() {
  const more = busy(120, () => true);
  let p = Promise.resolve(0);
  const extend = () => {
    for (let i = 0; i < 200; i++) p = p.then(reaction);
    p = p.then(more() ? extend : requeue);
  };
  extend();
}
let keepQueueing;
function requeue() {
  keepQueueing = busy(120, () => true);
  queueMicrotask(queued);
}
awaiter().then(chain);
JS

# Where each job function spends most of its time (the parent of its heaviest node: the first
# steps of awaiter run inside the module's body), the frames of the engine's run of jobs (its loop
# has no name and no place, it calls "take", a job starts in promiseReactionJob...), and whether
# every sample is a node.
cat >inspect.js <<'JS'
const profile = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const byId = new Map(profile.nodes.map((node) => [node.id, node]));
const parents = new Map();
for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node);
const hits = profile.nodes.reduce((sum, node) => sum + node.hitCount, 0);
const total = (node) => node.hitCount + (node.children ?? []).reduce((sum, id) => sum + total(byId.get(id)), 0);
for (const name of ["awaiter", "reaction", "queued"]) {
  const nodes = profile.nodes.filter((node) => node.callFrame.functionName === name).sort((a, b) => total(b) - total(a));
  console.log(name, nodes.length && total(nodes[0]) > 0 ? "sampled under " + parents.get(nodes[0].id).callFrame.functionName : "not sampled");
}
const engine = ["take", "promiseReactionJob", "promiseReactionJobWithoutPromise", "asyncFunctionResume"];
const run = profile.nodes.filter(({ callFrame: frame }) => engine.includes(frame.functionName)
  || (!frame.functionName && !frame.url && frame.lineNumber === 2));
console.log("frames of the run", run.length, hits === profile.samples.length && profile.samples.every((id) => byId.has(id)));
JS

check_kiv run 0 "" "" --cpu-prof --cpu-prof-md --cpu-prof-name=jobs --cpu-prof-interval=200 jobs.js
# node 20's profile of jobs.js has awaiter and reaction under the root too; its queueMicrotask
# calls the callback from script frames of its own (runMicrotask, runInAsyncScope), kiv's from a
# native queueMicrotask frame.
check_kiv inspect 0 "awaiter sampled under (root)
reaction sampled under (root)
queued sampled under queueMicrotask
frames of the run 0 true" "" inspect.js "$work/jobs.cpuprofile"
if grep -q '`take`\|`promiseReactionJob`' jobs.md || ! grep -q '| `queued` |' jobs.md || ! grep -q '| `(program)` |' jobs.md; then
  echo "summary:"; head -30 jobs.md
  failures=$((failures + 1))
fi

exit $((failures > 0))
