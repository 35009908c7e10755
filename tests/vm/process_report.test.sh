# process.report: the report's sections and header as node lays them out, the option setters and
# their errors, the files writeReport names and writes (default names with their sequence, a
# directory, a fixed name, compact form, a directory that does not exist), and the triggers: an
# uncaught exception (not a handled one, nor after the switch is turned off) and a signal.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > shape.cjs <<'EOF2'
const fs = require("fs");
const log = (...a) => console.log(a.map(String).join(" "));
const r = process.report;
log("same object", r === process.report, Object.keys(r).join());
const d = Object.getOwnPropertyDescriptor(process, "report");
log("descriptor", typeof d.get, d.set, d.enumerable, d.configurable);
log("defaults", JSON.stringify([r.directory, r.filename, r.compact, r.signal, r.excludeNetwork, r.reportOnFatalError, r.reportOnSignal, r.reportOnUncaughtException]));
const report = r.getReport();
log("sections", Object.keys(report).filter((k) => k !== "uvthreadResourceUsage").sort().join());
const h = report.header;
log("header", h.event, h.trigger, h.filename, h.processId === process.pid, h.threadId, h.cwd === process.cwd(), h.nodejsVersion === process.version, h.arch === process.arch, h.host === require("os").hostname());
log("times", /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(h.dumpEventTime), Math.abs(Number(h.dumpEventTimeStamp) - Date.now()) < 60000);
log("glibc", /^\d+\.\d+$/.test(h.glibcVersionRuntime), /^\d+\.\d+$/.test(h.glibcVersionCompiler));
log("cpus", h.cpus.length === require("os").cpus().length, ["model", "speed", "user", "nice", "sys", "idle", "irq"].every((k) => k in h.cpus[0]));
log("interfaces", Array.isArray(h.networkInterfaces), h.networkInterfaces.every((i) => typeof i.name === "string" && typeof i.internal === "boolean"));
log("stack", report.javascriptStack.message, report.javascriptStack.errorProperties.code, report.javascriptStack.stack.every((f) => typeof f === "string"));
const heap = report.javascriptHeap;
log("heap", Object.keys(heap).length, Object.keys(heap).filter((k) => k !== "heapSpaces").every((k) => Number.isSafeInteger(heap[k])), heap.usedMemory > 0);
const usage = report.resourceUsage;
log("usage", typeof usage.userCpuSeconds, usage.maxRss > 0, Number.isSafeInteger(usage.pageFaults.IONotRequired), Number.isSafeInteger(usage.fsActivity.reads));
log("limits", Object.keys(report.userLimits).join(), ["number", "string"].includes(typeof report.userLimits.open_files.soft));
log("env", report.environmentVariables.REPORT_PROBE);
log("shared", report.sharedObjects.some((s) => /libc\.so/.test(s)), report.sharedObjects.every((s) => typeof s === "string"));
log("libuv", report.libuv.at(-1).type, report.libuv.every((x) => /^0x[0-9a-f]+$/.test(x.address)));
const err = new TypeError("boom"); err.code = "E_X"; err.count = 5;
const withError = r.getReport(err).javascriptStack;
log("error", withError.message, JSON.stringify(withError.errorProperties), withError.stack.length > 0);
log("no stack", JSON.stringify(r.getReport({ a: 1 }).javascriptStack));
r.excludeNetwork = true; log("excluded", r.getReport().header.networkInterfaces); r.excludeNetwork = false;
for (const bad of [() => r.getReport("x"), () => r.writeReport(1), () => { r.directory = 1; }, () => { r.filename = {}; }, () => { r.compact = "yes"; },
  () => { r.signal = "SIGNOPE"; }, () => { r.signal = 15; }, () => { r.reportOnSignal = 1; }, () => { r.reportOnUncaughtException = null; }, () => { r.excludeNetwork = 0; }]) {
  try { bad(); log("no error"); } catch (e) { log(e.code, e.message); }
}
EOF2
export REPORT_PROBE=yes
check_run shape 0 "$(cat <<'OUT'
same object true writeReport,getReport,directory,filename,compact,excludeNetwork,signal,reportOnFatalError,reportOnSignal,reportOnUncaughtException
descriptor function undefined true true
defaults ["","",false,"SIGUSR2",false,false,false,false]
sections environmentVariables,header,javascriptHeap,javascriptStack,libuv,nativeStack,resourceUsage,sharedObjects,userLimits,workers
header JavaScript API GetReport null true 0 true true true true
times true true
glibc true true
cpus true true
interfaces true true
stack Error [ERR_SYNTHETIC]: JavaScript Callstack ERR_SYNTHETIC true
heap 15 true true
usage number true true true
limits core_file_size_blocks,data_seg_size_kbytes,file_size_blocks,max_locked_memory_bytes,max_memory_size_kbytes,open_files,stack_size_bytes,cpu_time_seconds,max_user_processes,virtual_memory_kbytes true
env yes
shared true true
libuv loop true
error TypeError: boom {"code":"E_X","count":"5"} true
no stack {"message":"No stack.","stack":["Unavailable."],"errorProperties":{}}
excluded undefined
ERR_INVALID_ARG_TYPE The "err" argument must be of type object. Received type string ('x')
ERR_INVALID_ARG_TYPE The "file" argument must be of type string. Received type number (1)
ERR_INVALID_ARG_TYPE The "directory" argument must be of type string. Received type number (1)
ERR_INVALID_ARG_TYPE The "filename" argument must be of type string. Received an instance of Object
ERR_INVALID_ARG_TYPE The "compact" argument must be of type boolean. Received type string ('yes')
ERR_UNKNOWN_SIGNAL Unknown signal: SIGNOPE
ERR_INVALID_ARG_TYPE The "signal" argument must be of type string. Received type number (15)
ERR_INVALID_ARG_TYPE The "trigger" argument must be of type boolean. Received type number (1)
ERR_INVALID_ARG_TYPE The "trigger" argument must be of type boolean. Received null
ERR_INVALID_ARG_TYPE The "excludeNetwork" argument must be of type boolean. Received type number (0)
OUT
)" "" shape.cjs

mkdir out
cat > write.cjs <<'EOF2'
const fs = require("fs");
const path = require("path");
const log = (...a) => console.log(a.map(String).join(" "));
const r = process.report;
const pattern = new RegExp("^report\\.\\d{8}\\.\\d{6}\\." + process.pid + "\\.0\\.(\\d{3})\\.json$");
const first = r.writeReport();
const second = r.writeReport(new Error("given"));
log("default names", pattern.test(first), pattern.test(second), Number(second.match(pattern)[1]) - Number(first.match(pattern)[1]));
const written = JSON.parse(fs.readFileSync(first, "utf8"));
log("written", written.header.event, written.header.trigger, written.header.filename === first);
log("given error", JSON.parse(fs.readFileSync(second, "utf8")).javascriptStack.message);
r.directory = path.resolve("out");
log("named", r.writeReport("named.json"), fs.existsSync("out/named.json"));
r.filename = "fixed.json";
log("fixed", r.writeReport(), r.filename, fs.existsSync("out/fixed.json"));
r.compact = true;
r.writeReport("compact.json");
const text = fs.readFileSync("out/compact.json", "utf8");
log("compact", text.indexOf("\n") === text.length - 1, JSON.parse(text).header.filename);
log("pretty", fs.readFileSync("out/named.json", "utf8").split("\n").length > 100);
r.directory = path.resolve("out/missing");
log("unwritable", r.writeReport("x.json"), fs.existsSync("out/missing"));
EOF2
check_run write 0 "$(cat <<'OUT'
default names true true 1
written JavaScript API API true
given error Error: given
named named.json true
fixed fixed.json fixed.json true
compact true compact.json
pretty true
unwritable  false
OUT
)" "Failed to open Node.js report file: x.json" write.cjs
grep -q "Writing Node.js report to file: named.json" "$work/write.err" || { echo "write: no notice on standard error"; failures=$((failures + 1)); }

# Triggers: an uncaught exception writes a report after the error, a handled one does not, nor one
# after the switch is turned off; the report signal writes one, and moving it moves the listener.
cat > fatal.cjs <<'EOF2'
process.report.reportOnUncaughtException = true;
process.report.filename = "fatal.json";
setTimeout(() => { throw new RangeError("fatal one"); }, 1);
EOF2
check_run fatal 1 "" "RangeError: fatal one" fatal.cjs
cat > read_fatal.cjs <<'EOF2'
const report = JSON.parse(require("fs").readFileSync("fatal.json", "utf8"));
console.log(report.header.event, report.header.trigger, report.javascriptStack.message);
EOF2
check_run read_fatal 0 "Exception Exception RangeError: fatal one" "" read_fatal.cjs

cat > handled.cjs <<'EOF2'
process.report.reportOnUncaughtException = true;
process.report.filename = "handled.json";
process.on("uncaughtException", (e) => console.log("handled", e.message));
throw new Error("not fatal");
EOF2
check_run handled 0 "handled not fatal" "" handled.cjs
cat > off.cjs <<'EOF2'
process.report.reportOnUncaughtException = true;
process.report.reportOnUncaughtException = false;
process.report.filename = "off.json";
throw new Error("off");
EOF2
check_run off 1 "" "off.cjs:4" off.cjs
for name in handled off; do
  [ ! -e "$name.json" ] || { echo "$name: a report was written"; failures=$((failures + 1)); }
done

cat > signal.cjs <<'EOF2'
const fs = require("fs");
process.report.filename = "signal.json";
process.report.reportOnSignal = true;
process.report.signal = "SIGUSR1";
process.report.signal = "SIGUSR2";
console.log(process.listenerCount("SIGUSR1"), process.listenerCount("SIGUSR2"));
process.kill(process.pid, "SIGUSR2");
setTimeout(() => {
  const report = JSON.parse(fs.readFileSync("signal.json", "utf8"));
  console.log(report.header.event, report.header.trigger);
  process.report.reportOnSignal = false;
  console.log(process.listenerCount("SIGUSR2"));
}, 200);
EOF2
check_run signal 0 "0 1
SIGUSR2 Signal
0" "" signal.cjs

exit $((failures > 0))
