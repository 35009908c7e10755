#!/usr/bin/env bash
# node:inspector heap tracking against node, line by line; then a snapshot's progress reports, on
# kiv alone (node's in-process sessions crash on them).
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/session_heap_tracking.js" .
node session_heap_tracking.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
"$KIV" session_heap_tracking.js > kiv.out 2>&1
if ! diff node.out kiv.out; then
  echo "sessions differ (< node, > kiv)"
  failures=$((failures + 1))
fi

# Progress counts the snapshot's nodes (as V8's counts its objects) and is finished before the
# first chunk, for a snapshot taken alone and for the one that ends a tracking.
cat > progress.js <<'SCRIPT'
const session = new (require("node:inspector").Session)();
session.connect();
for (const [method, params] of [["HeapProfiler.takeHeapSnapshot", { reportProgress: true }],
                                ["HeapProfiler.startTrackingHeapObjects", {}],
                                ["HeapProfiler.stopTrackingHeapObjects", { reportProgress: true }],
                                ["HeapProfiler.takeHeapSnapshot", { reportProgress: false }]]) {
  const order = [];
  let text = "";
  const listen = (message) => {
    if (message.method === "HeapProfiler.addHeapSnapshotChunk") {
      text += message.params.chunk;
      if (order.at(-1) !== "chunk") order.push("chunk");
    } else if (message.method === "HeapProfiler.reportHeapSnapshotProgress") {
      order.push(message.params);
    }
  };
  session.on("inspectorNotification", listen);
  session.post(method, params);
  session.off("inspectorNotification", listen);
  if (method.startsWith("HeapProfiler.start"))
    continue;
  const nodes = text && JSON.parse(text).snapshot.node_count;
  const last = order.at(-2);
  console.log(method, params.reportProgress ? [order.length >= 3, order[0].done === 0, order.at(-1) === "chunk",
    last.finished === true, last.done === nodes, order.slice(0, -1).every((step) => step.total === nodes)].join(" ") : order.join(" "));
}
SCRIPT
"$KIV" progress.js > progress.out 2>&1
expected='HeapProfiler.takeHeapSnapshot true true true true true true
HeapProfiler.stopTrackingHeapObjects true true true true true true
HeapProfiler.takeHeapSnapshot chunk'
if [ "$(cat progress.out)" != "$expected" ]; then
  echo "progress reports: got"; cat progress.out
  failures=$((failures + 1))
fi
exit $((failures > 0))
