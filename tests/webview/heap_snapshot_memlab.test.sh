# Heap snapshots read by npm's memlab heap parser under node: v8.writeHeapSnapshot(),
# v8.getHeapSnapshot(), a node:inspector session's HeapProfiler.takeHeapSnapshot and --heap-prof give the format of node's own snapshots (the same "meta"),
# memlab loads them, their object count and total size agree with the engine's own statistics taken
# right after, and memlab's retained sizes put the Map that holds 10,000 objects of one class above
# them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
peers=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
if [ ! -d "$peers/@memlab/core" ] || ! command -v node >/dev/null; then
  echo "memlab or node missing: skipped"
  exit 77
fi

cat >leak.js <<'JS'
const v8 = require("node:v8");
const jsc = require("kiv:jsc");
class Leaky { constructor(i) { this.i = i; this.name = ["leaky", i].join(" "); } }
globalThis.keep = new Map();
for (let i = 0; i < 10000; i++) keep.set(i, new Leaky(i));
v8.writeHeapSnapshot("written.heapsnapshot");
const stats = jsc.heapStats();
const counted = Object.values(stats.objectTypeCounts).reduce((sum, count) => sum + count, 0);
const chunks = [];
v8.getHeapSnapshot().on("data", (chunk) => chunks.push(chunk)).on("end", () => {
  require("node:fs").writeFileSync("streamed.heapsnapshot", Buffer.concat(chunks));
  const session = new (require("node:inspector").Session)();
  session.connect();
  let text = "";
  session.on("HeapProfiler.addHeapSnapshotChunk", (message) => { text += message.params.chunk; });
  session.post("HeapProfiler.takeHeapSnapshot", {}, (error) => {
    if (error) throw error;
    require("node:fs").writeFileSync("session.heapsnapshot", text);
    console.log(JSON.stringify({ counted, heapSize: stats.heapSize }));
  });
});
JS
"$KIV" --heap-prof --heap-prof-name=exit.heapsnapshot leak.js >stats.json 2>stats.err
if [ $? -ne 0 ] || ! grep -qF "Heap profile written to: $work/exit.heapsnapshot" stats.err; then
  echo "leak.js:"; cat stats.err
  failures=$((failures + 1))
fi
node -e 'require("node:v8").writeHeapSnapshot("node.heapsnapshot")'

cat >read.js <<'JS'
const fs = require("node:fs");
const { utils, TraceFinder } = require(process.env.MEMLAB);
const meta = (file) => JSON.stringify(JSON.parse(fs.readFileSync(file, "utf8")).snapshot.meta);
const stats = JSON.parse(fs.readFileSync("stats.json", "utf8"));
(async () => {
  for (const file of ["written.heapsnapshot", "streamed.heapsnapshot", "session.heapsnapshot", "exit.heapsnapshot"]) {
    const same = meta(file) === meta("node.heapsnapshot");
    const heap = await utils.getSnapshotFromFile(file, { buildNodeIdIndex: true, verbose: false });
    new TraceFinder().calculateAllNodesRetainedSizes(heap);
    let cells = 0, total = 0, leaky = 0, map = null, leakySize = 0;
    heap.nodes.forEach((node) => {
      if (node.type === "synthetic")
        return;
      cells++;
      total += node.self_size;
      if (node.name === "Leaky" && node.type === "object") {
        leaky++;
        leakySize += node.retainedSize;
      }
      if (node.name === "Map" && node.type === "object" && (!map || node.retainedSize > map.retainedSize))
        map = node;
    });
    const line = [file, same ? "meta as node's" : "meta differs", "Leaky " + leaky, map && map.retainedSize >= leakySize ? "Map retains them" : "Map does not retain them"];
    // Only the file written beside the statistics is compared with them: the counts of the heap's
    // cell kinds within 2%, the sizes (cells and the memory they own, against the heap's size with
    // its extra memory) within 15%.
    if (file === "written.heapsnapshot") {
      line.push(Math.abs(cells - stats.counted) <= stats.counted * 0.02 ? "count agrees" : `count ${cells} vs ${stats.counted}`);
      line.push(Math.abs(total - stats.heapSize) <= stats.heapSize * 0.15 ? "size agrees" : `size ${total} vs ${stats.heapSize}`);
    }
    console.log(line.join(", "));
  }
})().catch((error) => { console.log(error.stack); process.exit(1); });
JS
got=$(MEMLAB="$peers/@memlab/core" node read.js 2>read.err)
want="written.heapsnapshot, meta as node's, Leaky 10000, Map retains them, count agrees, size agrees
streamed.heapsnapshot, meta as node's, Leaky 10000, Map retains them
session.heapsnapshot, meta as node's, Leaky 10000, Map retains them
exit.heapsnapshot, meta as node's, Leaky 10000, Map retains them"
if [ "$got" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$got" "$want" "$(tail -5 read.err)"
  failures=$((failures + 1))
fi

exit $((failures > 0))
