# kiv:jsc's profile() and samplingProfilerStackTraces() share the VM's sampling profiler with
# --cpu-prof, and reading its traces empties them: under --cpu-prof they refuse, and the profile
# document keeps the samples of the whole run. Without --cpu-prof profile() works as before.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >mixed.mjs <<'JS'
import { profile, samplingProfilerStackTraces } from "kiv:jsc";
const spin = (ms) => { const t = Date.now(); let s = 0; while (Date.now() - t < ms) s++; return s; };
function before() { const t = Date.now(); let s = 0; while (Date.now() - t < 80) s++; return s; }
function after() { const t = Date.now(); let s = 0; while (Date.now() - t < 80) s++; return s; }
before();
for (const call of [() => profile(() => spin(20)), () => samplingProfilerStackTraces()]) {
  try { const result = call(); console.log("answered", Object.keys(result).join()); } catch (e) { console.log(e.name, e.message); }
}
after();
JS
cat >hits.js <<'JS'
const profile = require(process.argv[2]);
// Samples of both busy callers (or what they call) are in the document: those from before the calls
// were kept, and the profiler still ran after them. The sampling rate follows the machine's load, so
// the samples are counted per caller, not against a total.
const byId = new Map(profile.nodes.map((node) => [node.id, node]));
const parent = new Map();
for (const node of profile.nodes) for (const child of node.children || []) parent.set(child, node.id);
const within = (id, name) => {
  for (; id !== undefined; id = parent.get(id)) if (byId.get(id).callFrame.functionName === name) return true;
  return false;
};
const count = (name) => profile.samples.filter((id) => within(id, name)).length;
console.log("before:", count("before") > 0, "after:", count("after") > 0,
  "samples:", profile.samples.length === profile.timeDeltas.length && profile.samples.every((id) => byId.has(id)));
JS

check_kiv with_cpu_prof 0 "TypeError profile() cannot run while --cpu-prof samples this thread
TypeError samplingProfilerStackTraces() cannot run while --cpu-prof samples this thread" "" \
  --cpu-prof --cpu-prof-name=mixed.json --cpu-prof-interval=500 mixed.mjs
check_kiv document 0 "before: true after: true samples: true" "" hits.js "$work/mixed.json"
check_kiv without_cpu_prof 0 "answered functions,bytecodes,stackTraces
answered interval,traces,sources" "" mixed.mjs

exit $((failures > 0))
