#!/usr/bin/env bash
# JSON.stringify and JSON.parse against node, timed inside one script run by kiv and by node in
# turns: microseconds per call on the serve bench's body shape ({ items: [{ id, name }] }) of 10 KB,
# 100 KB and 1 MB, 100 KB whose last string is two-byte text, and 100 KB of records with short
# repeated string values. Each run times BATCHES batches after a warm-up; the figures are the
# minimum and the median over all batches of all ROUNDS runs, with the load average.
# Usage: bench/json_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3), BATCHES (default 10), ONLY_ROWS (a pattern the row names match).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

cat > "$work/json.cjs" <<'JS'
const batches = Number(process.env.BATCHES || 10);
const only = process.env.ONLY_ROWS ? new RegExp(process.env.ONLY_ROWS) : null;
// Values as a server gets them: parsed from text of about `bytes`.
function parsedOf(bytes, item) {
  const list = [];
  for (let size = 2; size < bytes; size += JSON.stringify(list[list.length - 1]).length + 1) list.push(item(list.length));
  return list;
}
const body = (bytes) => JSON.parse(JSON.stringify({ items: parsedOf(bytes - 11, (i) => ({ id: i, name: "item " + i })) }));
const statuses = ["active", "pending", "closed"], currencies = ["USD", "EUR", "GBP"];
const records = (bytes) => JSON.parse(JSON.stringify(parsedOf(bytes, (i) => ({ id: i, status: statuses[i % 3], currency: currencies[i % 3], amount: i * 1.25, note: "n" + (i % 10) }))));
const kb10 = body(10240), kb100 = body(102400), mb1 = body(1048576);
const twoByteLast = JSON.parse(JSON.stringify({ ...kb100, last: "\u4e2d\u6587" }));
const short = records(102400);
const rows = [];
let sink = 0;
// Calls per batch: about 20 ms of work at node's speed.
function row(name, perBatch, call) {
  if (only && !only.test(name)) return;
  for (let i = 0; i < perBatch; i++) sink += call().length || 1;
  const times = [];
  for (let b = 0; b < batches; b++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < perBatch; i++) sink += call().length || 1;
    times.push(Number(process.hrtime.bigint() - start) / perBatch / 1000);
  }
  rows.push([name, times]);
}
const text = (v) => JSON.stringify(v);
row("stringify 10 KB", 2000, () => JSON.stringify(kb10));
row("stringify 100 KB", 200, () => JSON.stringify(kb100));
row("stringify 1 MB", 20, () => JSON.stringify(mb1));
row("stringify 100 KB, two-byte last", 200, () => JSON.stringify(twoByteLast));
const kb10Text = text(kb10), kb100Text = text(kb100), shortText = text(short);
row("parse 10 KB", 1000, () => JSON.parse(kb10Text).items);
row("parse 100 KB", 100, () => JSON.parse(kb100Text).items);
row("parse 100 KB, short values", 100, () => JSON.parse(shortText));
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

rounds=${ROUNDS:-3}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$rounds"); do
  "$kiv" run "$work/json.cjs" > "$work/kiv.$round.json"
  node "$work/json.cjs" > "$work/node.$round.json"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "$rounds" "$load_before" "$load_after" <<'PY'
import json, os, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
names = []
for who in ("kiv", "node"):
    for r in range(1, rounds + 1):
        for name, batch in json.load(open(f"{work}/{who}.{r}.json"))["rows"]:
            if name not in names:
                names.append(name)
            times.setdefault((who, name), []).extend(batch)
print(f"JSON, us per call: min and median of all batches of {rounds} runs (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':34} {'kiv min':>9} {'kiv med':>9} {'node min':>9} {'node med':>9}  node / kiv (medians)")
for name in names:
    k, n = times[("kiv", name)], times[("node", name)]
    km, nm = statistics.median(k), statistics.median(n)
    print(f"{name:34} {min(k):9.1f} {km:9.1f} {min(n):9.1f} {nm:9.1f}  {nm / km:6.2f}x")
if os.environ.get("BENCH_ROWS") == "1":
    for name in names:
        print(f"ROW\tJSON.{name}\t{statistics.median(times[('kiv', name)]):.4g}\t{statistics.median(times[('node', name)]):.4g}\tus\tnode")
PY
