# node:perf_hooks and the global performance: marks and measures (names, start marks, option forms,
# details), the queries and clearing, the argument errors, histograms, timerify, observers (a batch
# on a later turn sorted by start time, takeRecords, buffered delivery, disconnect) and the event
# loop delay monitor. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > perf.cjs <<'EOF2'
const { performance, PerformanceObserver, PerformanceEntry, PerformanceMark, createHistogram, monitorEventLoopDelay, constants } = require("perf_hooks");
console.log(Object.keys(require("perf_hooks")).join());
console.log(globalThis.performance === performance, globalThis.PerformanceObserver === PerformanceObserver, typeof performance.now(), performance.now() >= 0, performance.timeOrigin > 1e12);
for (const f of [() => performance.mark(), () => performance.mark("a", { startTime: -1 }), () => performance.measure("m", "nope"), () => performance.measure("m", { start: 1, duration: 1, end: 3 }),
  () => new PerformanceEntry(), () => performance.getEntriesByName(), () => new PerformanceObserver(1), () => new PerformanceObserver(() => {}).observe({})]) {
  try { const r = f(); console.log("ok", r && r.constructor.name); } catch (e) { console.log(e.name, e.code, e.message); }
}
performance.clearMarks();
performance.clearMeasures();
const m = performance.mark("x", { detail: { a: 1 } });
console.log(m.name, m.entryType, typeof m.startTime, m.duration, JSON.stringify(m.detail), JSON.stringify(Object.keys(m.toJSON())), Object.prototype.toString.call(m));
const me = performance.measure("mm", "x");
console.log(me.entryType, me.detail, me.startTime === m.startTime, me.duration >= 0);
// Entries are listed by start time: these lie before the time any start-up reaches this line.
const fixed = performance.measure("fixed", { start: 1.5, duration: 10 });
console.log(fixed.startTime, fixed.duration, performance.measure("back", { duration: 10, end: 12 }).startTime);
performance.mark("early", { startTime: 1 });
console.log(performance.getEntries().map((e) => e.name).join(), performance.getEntriesByType("mark").map((e) => e.name).join(), performance.getEntriesByName("x").length, performance.getEntriesByType("navigation").length);
performance.clearMarks("x");
console.log(performance.getEntriesByType("mark").map((e) => e.name).join());
const h = createHistogram();
h.record(5); h.record(10); h.record(10);
console.log(h.min, h.max, h.count, h.percentile(50), h.percentile(100), h.mean.toFixed(3));
try { h.record(0); } catch (e) { console.log(e.code); }
const f = performance.timerify(function foo(a) { return a * 2; });
console.log(f(2), f.name, f.length);
const got = [];
const obs = new PerformanceObserver((list, observer) => {
  got.push(list.getEntries().map((e) => e.entryType + ":" + e.name).join());
  if (got.length === 1) {
    performance.measure("later");
  } else {
    observer.disconnect();
    console.log(got.join(" | "));
    const buffered = new PerformanceObserver((list) => {
      console.log("buffered", list.getEntriesByType("mark").map((e) => e.name).join());
      buffered.disconnect();
      watchDelay();
    });
    buffered.observe({ type: "mark", buffered: true });
  }
});
obs.observe({ entryTypes: ["mark", "measure"] });
performance.mark("o2", { startTime: 2 });
performance.mark("o1", { startTime: 1 });
console.log(obs.takeRecords().length, "sync");
performance.mark("o3");
// Started after the observers' last delivery: on a slow machine a timer set earlier could fire first.
function watchDelay() {
  const delay = monitorEventLoopDelay({ resolution: 5 });
  delay.enable();
  // The first of the monitor's turns only starts its clock: a machine that stalls through it and
  // this timer's delay records nothing yet, so look again (up to about 3 s) until a sample came.
  let looks = 0;
  const look = () => {
    if (delay.count === 0 && ++looks < 100) return setTimeout(look, 30);
    delay.disable();
    console.log("delay", delay.count > 0, delay.min >= 1);
  };
  setTimeout(look, 30);
}
EOF2
check_run perf 0 "Performance,PerformanceEntry,PerformanceMark,PerformanceMeasure,PerformanceObserver,PerformanceObserverEntryList,PerformanceResourceTiming,monitorEventLoopDelay,createHistogram,performance,constants
true true number true true
TypeError ERR_MISSING_ARGS The \"name\" argument must be specified
TypeError ERR_PERFORMANCE_INVALID_TIMESTAMP -1 is not a valid timestamp
SyntaxError 12 The \"nope\" performance mark has not been set
TypeError ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS Must not have options.start, options.end, and options.duration specified
TypeError ERR_ILLEGAL_CONSTRUCTOR Illegal constructor
TypeError ERR_MISSING_ARGS The \"name\" argument must be specified
TypeError ERR_INVALID_ARG_TYPE The \"callback\" argument must be of type function. Received type number (1)
TypeError ERR_MISSING_ARGS The \"options.entryTypes\" and \"options.type\" arguments must be specified
x mark number 0 {\"a\":1} [\"name\",\"entryType\",\"startTime\",\"duration\",\"detail\"] [object PerformanceMark]
measure null true true
1.5 10 2
early,fixed,back,x,mm early,x 1 0
early
5 10 3 10 10 8.333
ERR_OUT_OF_RANGE
4 timerified foo 1
2 sync
mark:o3 | measure:later
buffered early,o1,o2,o3
delay true true" "" perf.cjs

# A timerified call's entry carries the call's arguments as indexed properties, as node's does.
cat > timerify_args.cjs <<'EOF2'
const { performance, PerformanceObserver } = require("perf_hooks");
class N {}
const n = performance.timerify(N);
const obs = new PerformanceObserver((list) => {
  const entry = list.getEntries()[0];
  console.log(entry.name, entry.entryType, entry[0], entry[1], entry[2]);
  obs.disconnect();
});
obs.observe({ entryTypes: ["function"] });
new n(1, "abc");
EOF2
check_run timerify_args 0 "N function 1 abc undefined" "" timerify_args.cjs


# The entry classes are globals as well; a registered observer keeps the form it was registered in.
cat > globals.cjs <<'EOF2'
const ph = require("perf_hooks");
console.log(["Performance", "PerformanceEntry", "PerformanceMark", "PerformanceMeasure", "PerformanceObserverEntryList"].map((n) => globalThis[n] === ph[n]).join());
console.log(performance instanceof Performance, new PerformanceMark("a", null).detail);
const obs = new PerformanceObserver(() => {});
obs.observe({ type: "mark" });
try { obs.observe({ entryTypes: ["measure"] }); } catch (e) { console.log(e.name, e.message); }
obs.disconnect();
obs.observe({ entryTypes: ["measure"] });
console.log("accepted after disconnect");
obs.disconnect();
EOF2
check_run globals 0 "true,true,true,true,true
true null
InvalidModificationError observer type can't be changed once registered
accepted after disconnect" "" globals.cjs
# The legacy timing object (every time 0), the server-timing metrics of a resource entry, and the
# buffer-full handler attribute; the classes cannot be made or borrowed by scripts.
cat > timing.cjs <<'EOF2'
const t = performance.timing;
console.log(t === performance.timing, Object.prototype.toString.call(t), Object.getPrototypeOf(t) === PerformanceTiming.prototype);
const json = t.toJSON();
console.log(Object.keys(json).length, Object.keys(json)[0], Object.keys(json)[20], Object.values(json).every((v) => v === 0), JSON.stringify(t) === JSON.stringify(json));
const borrowed = [
  () => Object.getOwnPropertyDescriptor(PerformanceTiming.prototype, "fetchStart").get.call({}),
  () => PerformanceTiming.prototype.toJSON.call({}),
  () => Object.getOwnPropertyDescriptor(PerformanceServerTiming.prototype, "duration").get.call(t),
  () => PerformanceServerTiming.prototype.toJSON.call(null),
  () => new PerformanceTiming(),
  () => new PerformanceServerTiming("a", 1, "b"),
];
for (const f of borrowed) {
  try { f(); console.log("no error"); } catch (e) { console.log(e.name, e.code, e.message); }
}
console.log(PerformanceTiming.length, PerformanceServerTiming.length, "PerformanceTiming" in require("perf_hooks"));
const entry = performance.markResourceTiming({ startTime: 0, endTime: 1, serverTiming: [{ name: "db", duration: 53.5, description: "query" }, { name: "cache" }] }, "http://h/", "fetch", globalThis, "");
const a = entry.serverTiming, b = entry.serverTiming;
console.log(a !== b, a[0] === b[0], Object.isFrozen(a), a[0] instanceof PerformanceServerTiming, Object.prototype.toString.call(a[1]));
console.log(JSON.stringify(a), Object.keys(a[0].toJSON()).join());
console.log(performance.markResourceTiming({ startTime: 0, endTime: 1 }, "u", "fetch", globalThis, "").serverTiming.length);
console.log(performance.onresourcetimingbufferfull);
const seen = [];
performance.onresourcetimingbufferfull = function (e) { seen.push(e.type + ":" + (this === performance)); };
performance.dispatchEvent(new Event("resourcetimingbufferfull"));
performance.onresourcetimingbufferfull = 5;
console.log(performance.onresourcetimingbufferfull);
performance.dispatchEvent(new Event("resourcetimingbufferfull"));
performance.onresourcetimingbufferfull = null;
performance.dispatchEvent(new Event("resourcetimingbufferfull"));
console.log(performance.onresourcetimingbufferfull, seen.join());
EOF2
check_run timing 0 "true [object PerformanceTiming] true
21 navigationStart loadEventEnd true true
TypeError undefined The PerformanceTiming.fetchStart getter can only be used on instances of PerformanceTiming
TypeError ERR_INVALID_THIS Can only call PerformanceTiming.toJSON on instances of PerformanceTiming
TypeError undefined The PerformanceServerTiming.duration getter can only be used on instances of PerformanceServerTiming
TypeError ERR_INVALID_THIS Can only call PerformanceServerTiming.toJSON on instances of PerformanceServerTiming
TypeError ERR_ILLEGAL_CONSTRUCTOR Illegal constructor
TypeError ERR_ILLEGAL_CONSTRUCTOR Illegal constructor
0 0 false
true true true true [object PerformanceServerTiming]
[{\"name\":\"db\",\"duration\":53.5,\"description\":\"query\"},{\"name\":\"cache\",\"duration\":0,\"description\":\"\"}] name,duration,description
0
null
5
null resourcetimingbufferfull:true" "" timing.cjs
# The classes scripts cannot construct take no arguments, as node's do.
cat > lengths.cjs <<'EOF2'
const p = require("perf_hooks");
console.log(["PerformanceEntry", "PerformanceMark", "PerformanceMeasure", "PerformanceResourceTiming", "PerformanceObserverEntryList", "PerformanceObserver"].map((n) => n + " " + p[n].length).join(", "), Performance.length);
EOF2
check_run lengths 0 "PerformanceEntry 0, PerformanceMark 1, PerformanceMeasure 0, PerformanceResourceTiming 0, PerformanceObserverEntryList 0, PerformanceObserver 1 0" "" lengths.cjs

exit $((failures > 0))
