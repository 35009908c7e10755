#!/usr/bin/env bash
# Selector parse + minified print against lightningcss: the valid selectors of
# tests/css/selector_table.txt repeated into one list of about SIZE bytes (default 5000000), as
# the prelude of one rule. Ours is build/css_selector_print --bench (parse and print timed apart);
# lightningcss is transform({minify: true}) under node on "<list>{color:red}". Medians of RUNS
# (default 5), side by side in one run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
tool=${TOOL:-$bench_root/build/css_selector_print}
size=${SIZE:-5000000}
runs=${RUNS:-5}
modules=""
for dir in "${KIV_NPM_CSS_DIR:-}" "${KIV_NPM_ADDONS_DIR:-}" "$HOME"/.cache/kiv/npm-css/* "$HOME"/.cache/kiv/npm-addons/*; do
  if [ -n "$dir" ] && [ -d "$dir/node_modules/lightningcss" ]; then modules=$dir/node_modules; break; fi
done
[ -n "$modules" ] || { echo "lightningcss is missing (scripts/setup installs it)" >&2; exit 1; }
bench_work
node - "$bench_root/tests/css/selector_table.txt" "$size" "$work/list.css" "$tool" <<'JS'
const { readFileSync, writeFileSync } = require('node:fs');
const { execFileSync } = require('node:child_process');
const [table, size, out, tool] = process.argv.slice(2);
const lines = readFileSync(table, 'utf8').split('\n').filter((l) => l && !l.includes('\t'));
writeFileSync(out + '.lines', lines.join('\n') + '\n');
const results = execFileSync(tool, [out + '.lines'], { encoding: 'utf8' }).trim().split('\n').map((l) => JSON.parse(l));
const valid = lines.filter((l, i) => results[i].error === undefined && !l.includes('&'));
const parts = [];
let length = 0;
for (let i = 0; length < Number(size); i++) {
  const s = valid[i % valid.length];
  parts.push(s);
  length += s.length + 1;
}
writeFileSync(out, parts.join(','));
JS
ours=()
for i in $(seq "$runs"); do
  ours+=("$("$tool" --bench "$work/list.css" 2>&1 | sed -E 's/.*parse ([0-9.]+) s, print ([0-9.]+) s.*/\1 \2/')")
done
theirs=$(node - "$modules" "$work/list.css" "$runs" <<'JS'
const lightningcss = require(require('node:path').join(process.argv[2], 'lightningcss'));
const code = Buffer.from(require('node:fs').readFileSync(process.argv[3], 'utf8') + '{color:red}');
const times = [];
for (let i = 0; i < Number(process.argv[4]) + 1; i++) {
  const start = process.hrtime.bigint();
  lightningcss.transform({ filename: 'list.css', code, minify: true });
  if (i) times.push(Number(process.hrtime.bigint() - start) / 1e9);
}
times.sort((a, b) => a - b);
console.log(times[times.length >> 1].toFixed(3));
JS
)
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
parse=$(printf '%s\n' "${ours[@]}" | awk '{ print $1 }' | median)
print=$(printf '%s\n' "${ours[@]}" | awk '{ print $2 }' | median)
total=$(awk -v a="$parse" -v b="$print" 'BEGIN { printf "%.3f", a + b }')
echo "selector list of $(wc -c <"$work/list.css") bytes, medians of $runs:"
echo "  ours:         parse $parse s + print $print s = $total s"
echo "  lightningcss: parse + print $theirs s"
bench_row "css selectors parse+print" "$total" "$theirs" s lightningcss
