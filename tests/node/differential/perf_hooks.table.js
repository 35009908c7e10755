// node:perf_hooks: marks and measures with their options and errors, the entry lists, observers,
// histograms (recordable and event-loop delay), timerify and eventLoopUtilization's shape. Times
// are recorded by type and order only.
const perf = require("perf_hooks");
const { performance, PerformanceObserver, createHistogram, monitorEventLoopDelay } = perf;
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const entryFacts = (entry) => entry && [entry.constructor.name, entry.name, entry.entryType, typeof entry.startTime, typeof entry.duration, entry.detail, Object.keys(entry.toJSON()).sort()];

rows["exports"] = () => Object.keys(perf).sort();
rows["performance keys"] = () => [typeof performance.now(), typeof performance.timeOrigin, performance.now() >= 0, Object.keys(performance.toJSON()).sort(), typeof performance.nodeTiming, performance.nodeTiming.name, performance.nodeTiming.entryType];
rows["mark"] = () => { performance.clearMarks(); const mark = performance.mark("a", { detail: { x: 1 }, startTime: 5 }); return [entryFacts(mark), mark.startTime, performance.getEntriesByName("a").length, performance.getEntriesByType("mark").length]; };
rows["mark bad"] = () => [attempt(() => performance.mark()), attempt(() => performance.mark("b", 1)), attempt(() => performance.mark("b", { startTime: -1 })), attempt(() => performance.mark("b", { startTime: "x" })), attempt(() => performance.mark("b", { detail: () => {} })), attempt(() => performance.mark(Symbol("s")))];
rows["measure"] = () => {
  performance.clearMarks(); performance.clearMeasures();
  performance.mark("m1", { startTime: 10 }); performance.mark("m2", { startTime: 30 });
  const forms = [performance.measure("between", "m1", "m2"), performance.measure("options", { start: "m1", end: 25, detail: "d" }), performance.measure("duration", { start: 1, duration: 4 }), performance.measure("since m1", "m1")];
  return forms.map((entry) => [entryFacts(entry), entry.name === "since m1" ? typeof entry.duration : entry.duration, entry.startTime]);
};
rows["measure bad"] = () => [attempt(() => performance.measure()), attempt(() => performance.measure("x", "nope")), attempt(() => performance.measure("x", { start: 1, end: 2, duration: 1 })), attempt(() => performance.measure("x", { detail: 1 })), attempt(() => performance.measure("x", { start: -1 })), attempt(() => performance.measure("x", "m1", "nope"))];
rows["clearMarks clearMeasures"] = () => { performance.mark("c1"); performance.mark("c2"); performance.clearMarks("c1"); const left = performance.getEntriesByType("mark").map((e) => e.name).filter((n) => n.startsWith("c")); performance.clearMarks(); performance.clearMeasures(); return [left, performance.getEntriesByType("mark").length, performance.getEntriesByType("measure").length, attempt(() => performance.clearMarks(1))]; };
rows["getEntries"] = () => { performance.clearMarks(); performance.mark("g2", { startTime: 2 }); performance.mark("g1", { startTime: 1 }); return [performance.getEntries().filter((e) => e.entryType === "mark").map((e) => e.name), performance.getEntriesByName("g1", "mark").length, performance.getEntriesByName("g1", "measure").length, attempt(() => performance.getEntriesByName()), attempt(() => performance.getEntriesByType())]; };
rows["PerformanceObserver"] = (record) => new Promise((resolve) => {
  const observer = new PerformanceObserver((list, self) => {
    record("entries", list.getEntries().map((e) => [e.name, e.entryType]), list.getEntriesByName("o1").length, list.getEntriesByType("measure").length, self === observer);
    observer.disconnect();
    resolve([PerformanceObserver.supportedEntryTypes]);
  });
  observer.observe({ entryTypes: ["mark", "measure"] });
  performance.mark("o1");
  performance.measure("o2", "o1");
});
rows["PerformanceObserver{type}{buffered}"] = (record) => new Promise((resolve) => {
  performance.clearMarks();
  performance.mark("before");
  const observer = new PerformanceObserver((list) => { record("entries", list.getEntries().map((e) => e.name)); observer.disconnect(); resolve(); });
  observer.observe({ type: "mark", buffered: true });
});
rows["PerformanceObserver bad"] = () => [attempt(() => new PerformanceObserver()), attempt(() => new PerformanceObserver(() => {}).observe()), attempt(() => new PerformanceObserver(() => {}).observe({ entryTypes: "mark" })), attempt(() => new PerformanceObserver(() => {}).observe({ entryTypes: ["mark"], type: "mark" })), attempt(() => new PerformanceObserver(() => {}).observe({ type: "nope" })), attempt(() => { const o = new PerformanceObserver(() => {}); o.observe({ entryTypes: ["nope"] }); o.disconnect(); return "quiet"; })];
rows["createHistogram"] = () => { const h = createHistogram(); [1, 2, 3, 100].forEach((v) => h.record(v)); h.recordDelta; return [h.min, h.max, h.mean, h.count, h.exceeds, h.percentile(50), h.percentile(100), h.stddev > 0, h.percentiles instanceof Map, [...h.percentiles.keys()].length > 0, typeof h.minBigInt, h.countBigInt, Object.keys(h.toJSON()).sort()]; };
rows["createHistogram{lowest}{highest}{figures}"] = () => [attempt(() => { const h = createHistogram({ lowest: 10, highest: 1000, figures: 2 }); h.record(10); h.record(999); return [h.min, h.max, h.count]; }), attempt(() => createHistogram({ lowest: 0 })), attempt(() => createHistogram({ highest: 1, lowest: 10 })), attempt(() => createHistogram({ figures: 6 })), attempt(() => createHistogram({ lowest: "1" }))];
rows["Histogram#record bad"] = () => { const h = createHistogram(); return [attempt(() => h.record(0)), attempt(() => h.record(-1)), attempt(() => h.record("1")), attempt(() => h.record(1.5)), attempt(() => h.record(2n)), attempt(() => h.percentile(0)), attempt(() => h.percentile(101)), attempt(() => h.percentile("x")), attempt(() => h.add(1)), h.count]; };
rows["Histogram#add reset"] = () => { const a = createHistogram(); const b = createHistogram(); a.record(5); b.record(7); b.record(9); a.add(b); const before = [a.count, a.min, a.max]; a.reset(); return [before, a.count, a.min, a.max, Number.isNaN(a.mean)]; };
rows["monitorEventLoopDelay"] = () => new Promise((resolve) => { const h = monitorEventLoopDelay({ resolution: 10 }); const facts = [h.enable(), h.enable(), typeof h.min, h.constructor.name]; setTimeout(() => { facts.push(h.disable(), h.disable(), h.count >= 0); resolve(facts); }, 50); });
rows["monitorEventLoopDelay bad"] = () => [attempt(() => monitorEventLoopDelay({ resolution: 0 })), attempt(() => monitorEventLoopDelay({ resolution: "1" })), attempt(() => monitorEventLoopDelay(1))];
rows["timerify"] = (record) => new Promise((resolve) => {
  function work(a, b) { return a + b; }
  const timed = performance.timerify(work);
  const observer = new PerformanceObserver((list) => { const [entry] = list.getEntries(); record("entry", entry.name, entry.entryType, typeof entry.duration, entry.detail); observer.disconnect(); resolve([timed.name, timed.length, timed(1, 2), performance.timerify(timed) === timed]); });
  observer.observe({ entryTypes: ["function"] });
  timed(1, 2);
});
rows["timerify bad"] = () => [attempt(() => performance.timerify(1)), attempt(() => performance.timerify(() => {}, { histogram: 1 }))];
rows["eventLoopUtilization"] = () => { const a = performance.eventLoopUtilization(); const b = performance.eventLoopUtilization(a); return [Object.keys(a).sort(), typeof a.utilization, Object.keys(b).sort(), typeof performance.eventLoopUtilization(a, b).idle]; };
rows["PerformanceEntry classes"] = () => [typeof perf.PerformanceEntry, typeof perf.PerformanceMark, typeof perf.PerformanceMeasure, typeof perf.PerformanceObserverEntryList, typeof perf.PerformanceResourceTiming, attempt(() => new perf.PerformanceEntry()), attempt(() => new perf.PerformanceMark("x").name), attempt(() => new perf.PerformanceMark()), perf.constants && Object.keys(perf.constants).sort()];
rows["markResourceTiming"] = () => attempt(() => { const entry = performance.markResourceTiming({ startTime: 0, endTime: 1, finalServiceWorkerStartTime: 0, redirectStartTime: 0, redirectEndTime: 0, postRedirectStartTime: 0, finalConnectionTimingInfo: null, finalNetworkRequestStartTime: 0, finalNetworkResponseStartTime: 0, encodedBodySize: 5, decodedBodySize: 5 }, "http://a/b", "fetch", globalThis, ""); return [entry.name, entry.entryType, entry.initiatorType, entry.encodedBodySize, performance.getEntriesByType("resource").length > 0]; });
rows["createHistogram{figures} precision"] = () => [[{ figures: 1 }, [1234, 5, 99999]], [{ figures: 2 }, [7, 7, 3000, 90000000]], [{ lowest: 1000 }, [1000, 123456789]], [{}, Array.from({ length: 50 }, (_, i) => (i + 1) * 997)]]
  .map(([options, values]) => { const h = createHistogram(options); values.forEach((v) => h.record(v)); return [h.min, h.max, h.mean, h.stddev, h.percentile(50), h.percentile(99.9), [...h.percentiles]]; });
rows["createHistogram{highest} exceeds"] = () => { const h = createHistogram({ highest: 100 }); [50, 100, 101, 1000].forEach((v) => h.record(v)); return [h.count, h.exceeds, h.max, h.min, h.exceedsBigInt]; };
rows["createHistogram{lowest} bigint"] = () => attempt(() => { const h = createHistogram({ lowest: 2n, highest: 100n }); h.record(3); return [h.count, h.min]; });
const differences = {
  "mark bad": "the engine's own text for a symbol made a string (\"Cannot convert a symbol to a string\")",
  "createHistogram": "percentiles is a Map; node's is a map class of its own that is no instance of Map",
};
module.exports = { module: "perf_hooks", rows, differences };
