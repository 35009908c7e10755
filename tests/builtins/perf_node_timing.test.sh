# performance.nodeTiming and eventLoopUtilization: the start-up milestones in order, the loop's
# milestones appearing once it runs, idle time counted while the loop sleeps and not while script
# spins, a worker's own milestones and its utilization read by the parent, one timeOrigin for
# every thread, and the resource-timing buffer size converted as an unsigned long. Expected output
# is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > timing.cjs <<'JS'
const { performance } = require("perf_hooks");
const { Worker } = require("worker_threads");
const t = performance.nodeTiming;
const order = ["nodeStart", "v8Start", "environment", "bootstrapComplete"].map((k) => t[k]);
console.log(t.name, t.entryType, t.startTime, order.every((v, i) => i === 0 ? v >= 0 : v > order[i - 1]), t.loopStart, t.loopExit, t.idleTime);
console.log(JSON.stringify(performance.eventLoopUtilization()), Object.keys(t.toJSON()).join());
console.log(Object.keys(performance.toJSON()).join());
for (const v of [null, "x", -1, 2 ** 32 + 3]) performance.setResourceTimingBufferSize(v);
try { performance.setResourceTimingBufferSize(); } catch (e) { console.log(e.code); }
process.on("exit", () => console.log("exit", t.loopExit > t.loopStart));
setTimeout(() => {
  console.log("loop", t.loopStart >= t.bootstrapComplete, t.idleTime >= 40);
  const before = performance.eventLoopUtilization();
  const spinUntil = Date.now() + 60;
  while (Date.now() < spinUntil);
  const spun = performance.eventLoopUtilization(before);
  console.log("spin", spun.idle, spun.utilization, spun.active >= 50);
  const w = new Worker(`
    const { parentPort } = require("worker_threads");
    const t = performance.nodeTiming;
    parentPort.postMessage([performance.timeOrigin, t.loopStart >= t.bootstrapComplete, t.loopExit]);
    setTimeout(() => parentPort.postMessage("slept"), 60);
    parentPort.once("message", () => parentPort.close());
  `, { eval: true });
  w.on("message", (m) => {
    if (m !== "slept")
      return console.log("worker", m[0] === performance.timeOrigin, m[1], m[2]);
    const u = w.performance.eventLoopUtilization();
    console.log("worker idle", u.idle >= 40, u.utilization > 0 && u.utilization < 1);
    w.postMessage("bye");
  });
  w.on("exit", () => console.log("after exit", JSON.stringify(w.performance.eventLoopUtilization())));
}, 50);
JS
check_kiv node_timing 0 'node node 0 true -1 -1 0
{"idle":0,"active":0,"utilization":0} name,entryType,startTime,duration,nodeStart,v8Start,bootstrapComplete,environment,loopStart,loopExit,idleTime
nodeTiming,timeOrigin,eventLoopUtilization
ERR_MISSING_ARGS
loop true true
spin 0 1 true
worker true true -1
worker idle true true
after exit {"idle":0,"active":0,"utilization":0}
exit true' "" timing.cjs
# A worker asleep on its port, with no timer to wake it: the parent reads its sleep so far as idle
# (the wait under way counts, as libuv counts it), not as active time.
cat > asleep.cjs <<'JS'
const { Worker } = require("worker_threads");
const w = new Worker(`require("worker_threads").parentPort.on("message", (m) => m === "bye" && process.exit(0));`, { eval: true });
w.on("online", () => setTimeout(() => {
  const before = w.performance.eventLoopUtilization();
  setTimeout(() => {
    const u = w.performance.eventLoopUtilization(before);
    console.log("asleep", u.idle >= 40, u.active < 10);
    w.postMessage("bye");
  }, 50);
}, 400));
JS
check_run asleep 0 "asleep true true" "" asleep.cjs
if command -v node > /dev/null; then
  got=$(node asleep.cjs 2>&1)
  [ "$got" = "asleep true true" ] || { printf 'asleep under node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
exit $((failures > 0))
