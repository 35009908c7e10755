#!/usr/bin/env bash
# Style-sheet parse + print: our rule parser and printer (build/css_sheet_print, in-process timing)
# against lightningcss's transform under node, on bootstrap.css and bulma.css each repeated 10
# times, unminified and minified. Medians of RUNS (default 5), taking turns in one run.
# lightningcss does more per declaration (typed values, the minify pass); ours keeps values as
# token lists, so this measures the rule level that both do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_work "the style-sheet bench"
runs=${RUNS:-5}
# The tool sits beside the kiv that bench/all.sh passes, else in build/.
tool=${CSS_SHEET_PRINT:-$(dirname "${1:-$bench_root/build/kiv}")/css_sheet_print}
modules=$(ls -d "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-css/*/node_modules 2>/dev/null | head -n 1)
if [ ! -x "$tool" ] || [ -z "$modules" ]; then
  echo "needs $tool (ninja -C build css_sheet_print) and the npm-css folder scripts/setup installs" >&2
  exit 1
fi

for name in bootstrap bulma; do
  case $name in
    bootstrap) source_file=$modules/bootstrap/dist/css/bootstrap.css ;;
    bulma) source_file=$modules/bulma/css/bulma.css ;;
  esac
  for i in $(seq 10); do cat "$source_file"; done > "$work/$name.css"
done

cat > "$work/lightningcss.js" <<'JS'
const { transform } = require(process.argv[2] + "/lightningcss");
const code = require("fs").readFileSync(process.argv[3]);
const minify = process.argv[4] === "1";
transform({ filename: "bench.css", code, minify });
const start = process.hrtime.bigint();
transform({ filename: "bench.css", code, minify });
console.log(Number(process.hrtime.bigint() - start) / 1e9);
JS

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-28s %10s %14s %8s\n' "sheet" "ours ms" "lightningcss ms" "ratio"
for name in bootstrap bulma; do
  size=$(stat -c %s "$work/$name.css")
  for minify in 0 1; do
    flag=; [ "$minify" = 1 ] && flag=--minify
    : > "$work/ours.txt"; : > "$work/theirs.txt"
    for run in $(seq "$runs"); do
      "$tool" $flag --repeat 1 "$work/$name.css" 2>> "$work/ours.txt"
      node "$work/lightningcss.js" "$modules" "$work/$name.css" "$minify" >> "$work/theirs.txt"
    done
    ours=$(median < "$work/ours.txt"); theirs=$(median < "$work/theirs.txt")
    label="$name x10 ($((size / 1024)) KB)${flag:+ min}"
    awk -v l="$label" -v o="$ours" -v t="$theirs" 'BEGIN { printf "%-28s %10.1f %14.1f %7.2fx\n", l, o * 1000, t * 1000, t / o }'
    bench_row "css parse+print $name x10${flag:+ minified}" "$(awk -v o="$ours" 'BEGIN { print o * 1000 }')" \
      "$(awk -v t="$theirs" 'BEGIN { print t * 1000 }')" ms lightningcss
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
