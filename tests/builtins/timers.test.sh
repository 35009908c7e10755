# node:timers and node:timers/promises: the globals, promise timers with abort signals and unref,
# argument errors, the interval iterator (break and abort) and the scheduler; the output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > timers.cjs <<'EOF2'
const timers = require("timers");
const tp = require("timers/promises");
const log = (...a) => console.log(a.map(String).join(" "));
log(timers.setTimeout === setTimeout, timers.setImmediate === setImmediate, timers.promises === tp, Object.keys(tp).sort().join());
(async () => {
  log("timeout", await tp.setTimeout(5, "v"));
  log("immediate", await tp.setImmediate(7));
  const ac = new AbortController();
  const p = tp.setTimeout(1000, "x", { signal: ac.signal });
  ac.abort("why");
  try { await p; } catch (e) { log(e.name, e.code, e.message, e.cause); }
  try { await tp.setImmediate(1, { signal: AbortSignal.abort() }); } catch (e) { log("pre-aborted", e.name); }
  for (const bad of [[1, 1, 1], [1, 1, { ref: 1 }]]) {
    try { await tp.setTimeout(...bad); } catch (e) { log(e.code, e.message); }
  }
  let n = 0;
  for await (const v of tp.setInterval(2, "tick")) { log(v, ++n); if (n === 3) break; }
  const ac2 = new AbortController();
  try {
    for await (const v of tp.setInterval(2, "t2", { signal: ac2.signal })) { log(v); ac2.abort(); }
  } catch (e) { log("interval", e.name); }
  await tp.scheduler.wait(2);
  await tp.scheduler.yield();
  log("unref start");
  tp.setTimeout(100000, 1, { ref: false }).then(() => log("never"));
  log("done");
})();
EOF2
check_run timers 0 "true true true scheduler,setImmediate,setInterval,setTimeout
timeout v
immediate 7
AbortError ABORT_ERR The operation was aborted why
pre-aborted AbortError
ERR_INVALID_ARG_TYPE The \"options\" argument must be of type object. Received type number (1)
ERR_INVALID_ARG_TYPE The \"options.ref\" property must be of type boolean. Received type number (1)
tick 1
tick 2
tick 3
t2
interval AbortError
unref start
done" "" timers.cjs
# The legacy list API: an object with _idleTimeout and _onTimeout runs as a timer; unenroll stops
# it (and a real interval); argument errors and the deprecation warnings as node prints them.
cat > legacy.cjs <<'EOF2'
const t = require('timers');
const o = { _onTimeout() { console.log('fired', this === o); } };
t.enroll(o, 60); console.log(o._idleTimeout, !!o._idleNext);
t.active(o); t.active(o);
const u = { _idleTimeout: 40, _onTimeout() { console.log('unref fired'); } };
t._unrefActive(u);
const gone = { _onTimeout() { console.log('never'); } };
t.enroll(gone, 1); t.active(gone); t.unenroll(gone); console.log(gone._idleTimeout, gone._idleNext);
try { t.enroll({}, -1); } catch (e) { console.log(e.code, e.message); }
try { t.enroll({}, 'x'); } catch (e) { console.log(e.code); }
const iv = setInterval(() => { t.unenroll(iv); console.log('interval once'); }, 1);
// Delays far apart, so a loaded machine cannot swap their order.
setTimeout(() => console.log('end'), 100);
EOF2
check_run legacy 0 "60 true
-1 null
ERR_OUT_OF_RANGE The value of \"msecs\" is out of range. It must be a non-negative finite number. Received -1
ERR_INVALID_ARG_TYPE
interval once
unref fired
fired true
end" "[DEP0095] DeprecationWarning: timers.enroll() is deprecated. Please use setTimeout instead." legacy.cjs

# An Immediate names its class, which no script constructs; its methods ignore other receivers.
cat > immediate_class.cjs <<'EOF2'
const immediate = setImmediate(() => {});
const Immediate = immediate.constructor;
console.log(Immediate.name, Object.prototype.toString.call(immediate), typeof immediate[Symbol.toPrimitive]());
try { new Immediate(); } catch (e) { console.log(e.message); }
console.log(Immediate.prototype.hasRef.call({}), Immediate.prototype.ref.call(5));
clearImmediate(immediate);
EOF2
check_run immediate_class 0 "Immediate [object Immediate] number
Immediate is not constructible
undefined undefined" "" immediate_class.cjs

exit $((failures > 0))
