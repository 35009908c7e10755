# One program mixing every kind of queued work — process.nextTick, promise jobs, queueMicrotask,
# async functions, timers, an interval and setImmediate — prints the order node prints, as an ES
# module, as a CommonJS file and as TypeScript. The single-rule rows are tests/vm/event_order.test.sh;
# each timer here is armed after the work it must follow, so only the rules decide the order, not
# the machine's speed.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > order.mjs <<'EOF'
const log = (s) => console.log(s);
log("sync 1");
setImmediate(() => {
  log("immediate 1");
  process.nextTick(() => log("tick in immediate"));
  Promise.resolve().then(() => log("promise in immediate"));
  setImmediate(startInterval);
});
setImmediate(() => log("immediate 2"));
// Armed by the immediate of the next turn, so no pause between two turns puts the interval first.
function startInterval() {
  log("immediate from immediate");
  let n = 0;
  const iv = setInterval(() => {
    log("interval " + ++n);
    queueMicrotask(() => log("microtask in interval " + n));
    if (n < 3) return;
    clearInterval(iv);
    setTimeout(() => {
      log("timeout after interval");
      setImmediate(() => log("immediate from timeout"));
      setTimeout(() => log("timeout from timeout"), 0);
      process.nextTick(() => log("tick from timeout"));
      Promise.reject(new Error("handled")).catch(() => log("catch from timeout"));
    }, 1);
  }, 20);
}
Promise.resolve().then(() => {
  log("promise 1");
  process.nextTick(() => log("tick from promise"));
  Promise.resolve().then(() => log("promise 2"));
});
queueMicrotask(() => log("microtask 1"));
process.nextTick(() => {
  log("tick 1");
  process.nextTick(() => log("tick 2"));
  Promise.resolve().then(() => log("promise from tick"));
});
(async () => {
  log("async start");
  await null;
  log("async after await");
  await new Promise((r) => setImmediate(r));
  log("async after immediate");
})();
log("sync 2");
EOF
cp order.mjs order.cjs
sed 's/^const log = (s) => console.log(s);$/const log = (s: string): void => { console.log(s); };/' order.mjs > order.ts
# An ES module body runs inside a promise job, so its promise jobs come before its ticks; a
# CommonJS body runs before any job, so its ticks come first (node's order).
rest="immediate 1
tick in immediate
promise in immediate
immediate 2
async after immediate
immediate from immediate
interval 1
microtask in interval 1
interval 2
microtask in interval 2
interval 3
microtask in interval 3
timeout after interval
tick from timeout
catch from timeout
immediate from timeout
timeout from timeout"
module_start="sync 1
async start
sync 2
promise 1
microtask 1
async after await
promise 2
tick 1
tick from promise
tick 2
promise from tick"
commonjs_start="sync 1
async start
sync 2
tick 1
tick 2
promise 1
microtask 1
async after await
promise from tick
promise 2
tick from promise"
agree order.mjs 0 "$module_start
$rest" "" order.mjs
agree order.ts 0 "$module_start
$rest" "" order.ts
agree order.cjs 0 "$commonjs_start
$rest" "" order.cjs

exit $((failures > 0))
