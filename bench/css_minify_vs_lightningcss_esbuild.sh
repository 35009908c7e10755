#!/usr/bin/env bash
# Style-sheet minify against lightningcss and esbuild, side by side in one run:
# 1. sizes: bootstrap, bulma, tailwind's preflight, normalize.css and animate.css minified by each
#    (ours: build/css_sheet_print --minify; lightningcss: transform({minify: true}); esbuild:
#    transformSync({loader: "css", minify: true})), with whether lightningcss (no error recovery)
#    and postcss read our output back;
# 2. time: bootstrap.css repeated 10 times, minified by each, timed inside its own process after a
#    warm-up run (ours in-process through --warm-up --repeat 1; the other two under node). Medians
#    of RUNS (default 5), the three taking turns. Ours is also timed cold (its first run in a new
#    process, page faults and all), beside the warm figure.
# Usage: bench/css_minify_vs_lightningcss_esbuild.sh [path to kiv, whose folder holds css_sheet_print]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_work "the style-sheet minify bench"
runs=${RUNS:-5}
tool=${CSS_SHEET_PRINT:-$(dirname "${1:-$bench_root/build/kiv}")/css_sheet_print}
cache=${KIV_CACHE_DIR:-$HOME/.cache/kiv}
modules=$(ls -d "$cache"/npm-css/*/node_modules 2>/dev/null | head -n 1)
esbuild_dir=$(ls -d "$cache"/npm-*/*/node_modules/esbuild 2>/dev/null | head -n 1)
if [ ! -x "$tool" ] || [ -z "$modules" ] || [ -z "$esbuild_dir" ]; then
  echo "needs $tool (ninja -C build css_sheet_print), and lightningcss, postcss and esbuild from scripts/setup" >&2
  exit 1
fi

sheets=(bootstrap/dist/css/bootstrap.css bulma/css/bulma.css tailwindcss/lib/css/preflight.css
        normalize.css/normalize.css animate.css/animate.css)

cat > "$work/peers.js" <<'JS'
// node peers.js <node_modules> <esbuild dir> size <file> <our output>  -> one JSON line
// node peers.js <node_modules> <esbuild dir> time lightningcss|esbuild <file>  -> seconds
const [modules, esbuildDir, mode, ...rest] = process.argv.slice(2);
const fs = require("fs");
const { transform } = require(modules + "/lightningcss");
const esbuild = require(esbuildDir);
const postcss = require(modules + "/postcss");
const minifyWith = {
  lightningcss: (code) => transform({ filename: "in.css", code, minify: true }).code,
  esbuild: (code) => esbuild.transformSync(code, { loader: "css", minify: true, logLevel: "silent" }).code,
};
if (mode === "size") {
  const [file, oursFile] = rest;
  const code = fs.readFileSync(file);
  const ours = fs.readFileSync(oursFile);
  let lightningcss = "ok", postcssRead = "ok";
  try {
    transform({ filename: "ours.css", code: ours, minify: false, errorRecovery: false });
  } catch (error) {
    lightningcss = error.message;
  }
  try {
    postcss.parse(ours.toString());
  } catch (error) {
    postcssRead = error.message;
  }
  console.log(JSON.stringify({
    input: code.length, ours: ours.length, lightningcss: minifyWith.lightningcss(code).length,
    esbuild: Buffer.byteLength(minifyWith.esbuild(code.toString())), lightningcssRead: lightningcss, postcssRead,
  }));
} else {
  const [peer, file] = rest;
  const code = peer === "esbuild" ? fs.readFileSync(file, "utf8") : fs.readFileSync(file);
  minifyWith[peer](code);
  const start = process.hrtime.bigint();
  minifyWith[peer](code);
  console.log(Number(process.hrtime.bigint() - start) / 1e9);
}
JS

printf '%-34s %9s %9s %13s %9s  %s\n' "sheet (minified)" "input" "ours" "lightningcss" "esbuild" "ours read back by lightningcss / postcss"
for sheet in "${sheets[@]}"; do
  "$tool" --minify "$modules/$sheet" > "$work/ours.css"
  node "$work/peers.js" "$modules" "$esbuild_dir" size "$modules/$sheet" "$work/ours.css" > "$work/size.json"
  node -e '
const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const mark = (n) => (r.ours <= n ? "" : " (larger)");
console.log(`${process.argv[2].padEnd(34)} ${String(r.input).padStart(9)} ${String(r.ours).padStart(9)} ${(String(r.lightningcss) + mark(r.lightningcss)).padStart(13)} ${(String(r.esbuild) + mark(r.esbuild)).padStart(9)}  ${r.lightningcssRead} / ${r.postcssRead}`);
' "$work/size.json" "$sheet"
done

for i in $(seq 10); do cat "$modules/bootstrap/dist/css/bootstrap.css"; done > "$work/bootstrap10.css"
: > "$work/ours.txt"; : > "$work/ours_cold.txt"; : > "$work/lightningcss.txt"; : > "$work/esbuild.txt"
for run in $(seq "$runs"); do
  "$tool" --minify --warm-up --repeat 1 "$work/bootstrap10.css" 2>> "$work/ours.txt"
  "$tool" --minify --repeat 1 "$work/bootstrap10.css" 2>> "$work/ours_cold.txt"
  node "$work/peers.js" "$modules" "$esbuild_dir" time lightningcss "$work/bootstrap10.css" >> "$work/lightningcss.txt"
  node "$work/peers.js" "$modules" "$esbuild_dir" time esbuild "$work/bootstrap10.css" >> "$work/esbuild.txt"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours=$(median < "$work/ours.txt"); cold=$(median < "$work/ours_cold.txt"); lcss=$(median < "$work/lightningcss.txt"); esb=$(median < "$work/esbuild.txt")
size=$(stat -c %s "$work/bootstrap10.css")
echo
printf '%-28s %10s %16s %11s %14s %12s\n' "minify" "ours ms" "lightningcss ms" "esbuild ms" "lightningcss/ours" "esbuild/ours"
awk -v s="bootstrap x10 ($((size / 1024)) KB)" -v o="$ours" -v l="$lcss" -v e="$esb" \
  'BEGIN { printf "%-28s %10.1f %16.1f %11.1f %16.2fx %11.2fx\n", s, o * 1000, l * 1000, e * 1000, l / o, e / o }'
awk -v s="  ours cold (first run)" -v o="$cold" -v l="$lcss" -v e="$esb" \
  'BEGIN { printf "%-28s %10.1f %16s %11s %16.2fx %11.2fx\n", s, o * 1000, "", "", l / o, e / o }'
bench_row "css minify bootstrap x10" "$(awk -v o="$ours" 'BEGIN { print o * 1000 }')" "$(awk -v l="$lcss" 'BEGIN { print l * 1000 }')" ms lightningcss
bench_row "css minify bootstrap x10" "$(awk -v o="$ours" 'BEGIN { print o * 1000 }')" "$(awk -v e="$esb" 'BEGIN { print e * 1000 }')" ms esbuild
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
