#!/usr/bin/env bash
# util.inspect of 100,000 small objects (an array of records with nested arrays, strings, numbers
# and booleans) against node: with { depth: Infinity, maxArrayLength: Infinity } (the whole
# structure, some 20 MB of text), with the default options (the first 100 records), and
# util.format("%o") of one record many times. Each row is the median of 7 calls in one process;
# the runtimes take turns ROUNDS times (default 3) and each row prints the best round's median.
# Goal: node / kiv >= 1 on every row.
# Usage: bench/util_inspect_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat >"$work/inspect_rows.js" <<'JS'
const util = require("util");
const records = Array.from({ length: 100000 }, (_, i) => ({
  id: i,
  name: `record ${i}`,
  score: i * 1.25,
  ok: i % 3 === 0,
  tags: ["alpha", "beta", i % 7],
  nested: { list: [i, i + 1, i + 2], label: "n", deeper: { value: -i } },
}));
const rows = [];
let length = 0;
function median(name, body) {
  const times = [];
  for (let run = 0; run < 7; run++) {
    const start = process.hrtime.bigint();
    length += body().length;
    times.push(Number(process.hrtime.bigint() - start));
  }
  times.sort((a, b) => a - b);
  rows.push([name, times[3]]);
}
median("whole structure", () => util.inspect(records, { depth: Infinity, maxArrayLength: Infinity }));
median("default options", () => util.inspect(records));
median("format %o, 2,000 records", () => {
  let text = "";
  for (let i = 0; i < 2000; i++) text = util.format("%o", records[i]);
  return text;
});
if (length === 0) throw new Error("nothing printed");
console.log(JSON.stringify({ rows }));
JS

bench_rows_vs_node "$work/inspect_rows.js" "util.inspect of 100,000 records" ms 1e6
