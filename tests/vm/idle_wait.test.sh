# A loop that waits on native work sleeps instead of turning without a wait: while a job of the
# worker pool (a whole-input gzip, a zlib stream's writes, a transpile, a key derivation), a child
# process, a worker or a FIFO keeps it alive, the main thread uses almost no CPU and
# eventLoopUtilization counts the time as idle, as in node.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
mkfifo fifo

cat > idle.js <<'JS'
const fs = require("fs");
const zlib = require("zlib");
const cp = require("child_process");
const { performance } = require("perf_hooks");
const { Worker } = require("worker_threads");
// The main thread's own CPU time (user and system, ms): the pool's threads do not count.
const mainCpu = () => {
  const fields = fs.readFileSync(`/proc/self/task/${process.pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 1000 / 100;
};
let prose = "";
for (let x = 7; prose.length < 2 << 20; ) prose += ((x = (x * 69069 + 1) >>> 0) % 100000).toString(36) + " ";
const text = Buffer.from(prose);
const rows = [
  ["gzip on the pool", (done) => zlib.gzip(text, { level: 9 }, done)],
  ["zlib stream writes", (done) => zlib.createDeflate({ level: 9 }).on("data", () => {}).on("end", done).end(text)],
  ["pbkdf2", (done) => require("crypto").pbkdf2("secret", "salt", 100000, 32, "sha512", done)],
  ["child exit", (done) => cp.spawn("sleep", ["0.3"]).on("exit", () => done())],
  ["worker message", (done) => {
    const worker = new Worker("setTimeout(() => require('worker_threads').parentPort.postMessage(1), 300)", { eval: true });
    worker.once("message", () => worker.terminate().then(() => done()));
  }],
  ["fifo read", (done) => {
    cp.spawn("sh", ["-c", "sleep 0.3; echo x > fifo"]);
    fs.readFile("fifo", done);
  }],
];
// The source is made once: the row measures the wait, not the main thread building its input.
const source = Array.from({ length: 20000 }, (_, i) => `let a${i}: number = ${i};`).join("\n");
if (typeof Kiv === "object")
  rows.push(["transpile", (done) => new Kiv.Transpiler({ loader: "ts" }).transform(source).then(() => done(), done)]);
// Each row runs its wait again until 300 ms have passed; its main thread may spend a third of that.
(function next(i) {
  if (i === rows.length) return;
  const [name, run] = rows[i];
  const elu = performance.eventLoopUtilization();
  const cpu = mainCpu(), start = performance.now();
  const again = (error) => {
    if (error) return console.log(name, "failed:", error);
    const wall = performance.now() - start;
    if (wall < 300) return run(again);
    const used = mainCpu() - cpu, { idle, active } = performance.eventLoopUtilization(elu);
    console.log(name, used < wall / 3 && idle > active ? "idle" : `busy: ${used} ms of CPU in ${wall.toFixed(0)} ms, loop idle ${idle.toFixed(0)} ms, active ${active.toFixed(0)} ms`);
    next(i + 1);
  };
  run(again);
})(0);
JS

want='gzip on the pool idle
zlib stream writes idle
pbkdf2 idle
child exit idle
worker message idle
fifo read idle'
check_run idle 0 "$want
transpile idle" "" idle.js
if command -v node > /dev/null; then
  got=$(node idle.js 2>&1)
  [ "$got" = "$want" ] || { printf 'node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
exit $((failures > 0))
