# Trace events: the file --trace-event-categories / --trace-events-enabled write at exit (its name
# from --trace-event-file-pattern), the categories that reach it (console counters and timers,
# start-up milestones, rejection counts, async resources), and node:trace_events' Tracing objects.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# events <file> <python expression over `events` (non-metadata) and `meta`>: prints its value.
events() {
  python3 - "$1" "$2" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["traceEvents"]
events = [e for e in data if e["cat"] != "__metadata"]
meta = [e for e in data if e["cat"] == "__metadata"]
print(eval(sys.argv[2]))
PY
}

# expect <name> <got> <wanted>
expect() {
  if [ "$2" != "$3" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

cat > console.js <<'JS'
console.count("bar"); console.count("bar"); console.countReset("bar");
console.time("foo");
setImmediate(() => { console.timeLog("foo"); setImmediate(() => console.timeEnd("foo")); });
JS
"$KIV" --trace-event-categories node.console console.js >/dev/null 2>console.err
expect console_events "$(events node_trace.1.log '[(e["name"], e["ph"], e["args"].get("data")) for e in events]')" \
  "[('count::bar', 'C', 1), ('count::bar', 'C', 2), ('count::bar', 'C', 0), ('time::foo', 'b', None), ('time::foo', 'n', None), ('time::foo', 'e', None)]"
expect console_pid "$(events node_trace.1.log 'len({e["pid"] for e in events}) == 1 and all(e["cat"] == "node,node.console" for e in events)')" "True"
rm -f node_trace.1.log

# No category: only the description of the process.
"$KIV" --trace-event-categories '' -e 'console.count("x")' >/dev/null
expect no_category "$(events node_trace.1.log '(len(events), sorted({e["name"] for e in meta}))')" \
  "(0, ['node', 'process_name', 'thread_name', 'version'])"
rm -f node_trace.1.log

# Each worker's thread is named as node names it, with its thread id and its name when it has one.
"$KIV" --trace-event-categories node -e 'const { Worker } = require("worker_threads"); new Worker("1", { eval: true, name: "foo" }).on("exit", () => new Worker("1", { eval: true }))' >/dev/null
expect worker_names "$(events node_trace.1.log 'sorted(e["args"]["name"] for e in meta if e["name"] == "thread_name")')" \
  "['JavaScriptMainThread', '[worker 1] foo', '[worker 2]']"
rm -f node_trace.1.log

# The start-up milestones, and a title given twice.
"$KIV" --trace-event-categories node.bootstrap --title=bar -e 'process.title = "foo"' >/dev/null
expect bootstrap "$(events node_trace.1.log 'sorted({e["name"] for e in events})')" \
  "['bootstrapComplete', 'environment', 'loopExit', 'loopStart', 'nodeStart', 'v8Start']"
expect titles "$(events node_trace.1.log '[e["args"]["name"] for e in meta if e["name"] == "process_name"]')" "['bar', 'foo']"
rm -f node_trace.1.log

# The file pattern, and --trace-events-enabled's default categories (async resources among them).
"$KIV" --trace-events-enabled --trace-event-file-pattern 'run-${pid}-${rotation}.log' -e 'setTimeout(() => {}, 1)' >/dev/null
file=$(ls run-*-1.log 2>/dev/null | head -n 1)
expect pattern_file "$([ -n "$file" ] && echo found)" "found"
[ -n "$file" ] && expect timeout_resource "$(events "$file" '[(e["ph"], e["name"], e["args"].get("data", {}).get("triggerAsyncId")) for e in events if e["name"].startswith("Timeout")]')" \
  "[('b', 'Timeout', 1), ('b', 'Timeout_CALLBACK', None), ('e', 'Timeout_CALLBACK', None), ('e', 'Timeout', None)]"
rm -f run-*.log

# Rejections reported unhandled and handled later are counted (warned about only, so that the
# first one does not end the run).
"$KIV" --no-warnings --unhandled-rejections=warn --trace-event-categories node.promises.rejections -e 'const p = Promise.reject(1); Promise.reject(2); setImmediate(() => p.catch(() => {}))' >/dev/null 2>&1
expect rejections "$(events node_trace.1.log '[(e["name"], e["args"]) for e in events][-1]')" "('rejections', {'unhandled': 2, 'handledAfter': 1})"
rm -f node_trace.1.log

# Tracing objects: categories join the recorded ones while enabled; enabling one starts the file.
cat > api.js <<'JS'
const trace_events = require("trace_events");
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}`; } };
console.log(trace_events.getEnabledCategories());
const a = trace_events.createTracing({ categories: ["node.async_hooks", "custom"] });
const b = trace_events.createTracing({ categories: ["custom"] });
a.enable(); b.enable(); a.enable();
console.log(a.enabled, a.categories, trace_events.getEnabledCategories());
a.disable();
console.log(a.enabled, trace_events.getEnabledCategories());
b.disable();
console.log(trace_events.getEnabledCategories());
console.log(attempt(() => trace_events.createTracing({ categories: [] })), attempt(() => trace_events.createTracing({ categories: "x" })), attempt(() => trace_events.createTracing()));
a.enable();
setTimeout(() => {}, 1);
JS
check_kiv api 0 'undefined
true node.async_hooks,custom node.async_hooks,custom
false custom
undefined
TypeError ERR_TRACE_EVENTS_CATEGORY_REQUIRED TypeError ERR_INVALID_ARG_TYPE TypeError ERR_INVALID_ARG_TYPE' "" api.js
expect dynamic_async_hooks "$(events node_trace.1.log 'sorted({e["name"] for e in events if e["cat"] == "node,node.async_hooks"})')" "['Timeout', 'Timeout_CALLBACK']"
rm -f node_trace.1.log

# Workers cannot load the module.
check_kiv worker 0 'ERR_TRACE_EVENTS_UNAVAILABLE' "" -e 'const { Worker } = require("worker_threads"); new Worker("try { require(\"trace_events\") } catch (e) { require(\"worker_threads\").parentPort.postMessage(e.code) }", { eval: true }).on("message", (m) => console.log(m))'

exit $((failures > 0))
