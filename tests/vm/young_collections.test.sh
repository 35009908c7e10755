# Young collections that follow one which kept almost nothing mark without the helper threads; the
# next burst keeps a large young graph through the collections it causes, some marking alone and
# some with helpers, on the main thread and a worker at once. Every node must come back intact.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > young.mjs <<'JS'
import { Worker, isMainThread, parentPort } from "node:worker_threads";
const nodes = 120000;
function rounds(count) {
  const old = [];
  let sink = 0;
  for (let r = 0; r < count; r++) {
    const bytes = Buffer.alloc(1024, 97);
    for (let i = 0; i < 30000; i++) sink += bytes.toString("latin1").length;
    let head = null;
    for (let i = 0; i < nodes; i++) head = { i, text: "n" + i, next: head, pad: [i, i + 1] };
    old.push(head);
    for (const list of old) {
      let n = 0;
      for (let p = list; p; p = p.next, n++)
        if (p.text !== "n" + p.i || p.pad[1] !== p.i + 1 || p.i !== nodes - 1 - n) throw new Error(`round ${r}: node ${n} damaged`);
      if (n !== nodes) throw new Error(`round ${r}: ${n} nodes`);
    }
    if (old.length > 2) old.shift();
  }
  return sink;
}
if (isMainThread) {
  const worker = new Worker(new URL(import.meta.url));
  const done = new Promise((resolve, reject) => { worker.on("message", resolve); worker.on("error", reject); });
  console.log("main", rounds(5), "worker", await done);
} else {
  parentPort.postMessage(rounds(5));
}
JS
# The collector either marks beside the running script or stops it for the whole collection.
for concurrent in true false; do
  JSC_useConcurrentGC=$concurrent check_run "young_concurrent_$concurrent" 0 "main 153600000 worker 153600000" "" young.mjs
done
exit $((failures > 0))
