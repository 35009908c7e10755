#!/usr/bin/env bash
# Markdown to HTML on a 10 MB document (the CommonMark examples repeated): Kiv.markdown.html against
# cmark, md4c (its HTML library, through a small C driver), and markdown-it and marked under node.
# Medians of ROUNDS rounds of RUNS renders each, the contenders taking turns within every round; the
# library renderers are timed in-process, cmark as whole runs of its command (its start-up is under
# a millisecond). A second argument names a baseline kiv, timed in the same rounds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node cmark python3 cc
bench_kiv "${1:-}" "${2:-}"
bench_work "the Markdown bench"
runs=${RUNS:-9}
rounds=${ROUNDS:-3}
fixture=$bench_root/../shared/fixtures/commonmark/spec.json
npm_dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-bench/markdown-it@14+marked@15/node_modules

python3 - "$fixture" "$work/doc.md" <<'PY'
import json, sys
pieces = "\n\n".join(e["markdown"] for e in json.load(open(sys.argv[1])))
text = ""
while len(text) < 10 * 1024 * 1024:
    text += pieces + "\n\n"
open(sys.argv[2], "w").write(text)
PY
size=$(stat -c %s "$work/doc.md")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# kiv: the whole call, string in, string out.
cat > "$work/kiv.mjs" <<'JS'
const text = require("fs").readFileSync(process.argv[2], "utf8");
const options = { tables: false, strikethrough: false, tasklists: false };
Kiv.markdown.html(text, options);
for (let i = 0; i < Number(process.argv[3]); i++) {
  const start = performance.now();
  Kiv.markdown.html(text, options);
  console.log((performance.now() - start).toFixed(2));
}
JS
time_kiv() { "$1" "$work/kiv.mjs" "$work/doc.md" "$runs"; }

# md4c: md_html into a growing buffer, CommonMark dialect.
md4c_ms=-
if [ -f /usr/include/md4c-html.h ]; then
  cat > "$work/md4c.c" <<'C'
#include <md4c-html.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
struct out { char* data; size_t length, capacity; };
static void sink(const MD_CHAR* text, MD_SIZE size, void* user)
{
    struct out* o = user;
    if (o->length + size > o->capacity) {
        o->capacity = (o->length + size) * 2;
        o->data = realloc(o->data, o->capacity);
    }
    for (MD_SIZE i = 0; i < size; i++)
        o->data[o->length++] = text[i];
}
int main(int argc, char** argv)
{
    FILE* f = fopen(argv[1], "rb");
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    rewind(f);
    char* text = malloc(n);
    if (fread(text, 1, n, f) != (size_t)n)
        return 1;
    int runs = atoi(argv[2]);
    for (int i = 0; i <= runs; i++) {
        struct out o = { 0, 0, 0 };
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        md_html(text, n, sink, &o, MD_DIALECT_COMMONMARK, 0);
        clock_gettime(CLOCK_MONOTONIC, &b);
        if (i)
            printf("%.2f\n", (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
        free(o.data);
    }
    return 0;
}
C
  cc -O2 -o "$work/md4c" "$work/md4c.c" -lmd4c-html -lmd4c
fi

time_cmark() {
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    cmark --unsafe "$work/doc.md" >/dev/null
    echo "scale=2; ($(date +%s%N) - $start) / 1000000" | bc
  done
}

node_lib() { # package, set-up statement, expression rendering `text`
  [ -d "$npm_dir/$1" ] || return 0
  cat > "$work/$1.cjs" <<JS
const lib = require("$npm_dir/$1");
$2
const text = require("fs").readFileSync(process.argv[2], "utf8");
const render = () => $3;
render();
for (let i = 0; i < Number(process.argv[3]); i++) {
  const start = performance.now();
  render();
  console.log((performance.now() - start).toFixed(2));
}
JS
}
node_lib markdown-it 'const md = lib({ html: true });' 'md.render(text)'
node_lib marked '' 'lib.marked.parse(text)'

for _ in $(seq "$rounds"); do
  time_kiv "$kiv" >> "$work/kiv.ms"
  [ -z "$base" ] || time_kiv "$base" >> "$work/base.ms"
  [ ! -x "$work/md4c" ] || "$work/md4c" "$work/doc.md" "$runs" >> "$work/md4c.ms"
  time_cmark >> "$work/cmark.ms"
  for lib in markdown-it marked; do
    [ ! -f "$work/$lib.cjs" ] || node "$work/$lib.cjs" "$work/doc.md" "$runs" >> "$work/$lib.ms"
  done
done
medians_of() { if [ -s "$work/$1.ms" ]; then median < "$work/$1.ms"; else echo -; fi; }
kiv_ms=$(medians_of kiv)
base_ms=$(medians_of base)
md4c_ms=$(medians_of md4c)
cmark_ms=$(medians_of cmark)
markdown_it_ms=$(medians_of markdown-it)
marked_ms=$(medians_of marked)

mb=$(echo "scale=2; $size / 1048576" | bc)
printf '%s MB of Markdown to HTML, medians of %s rounds of %s runs (ms; MB/s), load %s:\n' "$mb" "$rounds" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
rows=("kiv:$kiv_ms")
[ -z "$base" ] || rows+=("kiv-baseline:$base_ms")
for row in "${rows[@]}" "md4c:$md4c_ms" "cmark:$cmark_ms" "markdown-it:$markdown_it_ms" "marked:$marked_ms"; do
  name=${row%%:*}
  ms=${row#*:}
  if [ "$ms" = - ]; then
    printf '  %-12s %10s\n' "$name" "missing"
  else
    printf '  %-12s %10s ms %8s MB/s\n' "$name" "$ms" "$(echo "scale=1; $mb * 1000 / $ms" | bc)"
  fi
done
bench_row "Markdown to HTML, 10 MB (against cmark)" "$kiv_ms" "$cmark_ms" ms cmark
[ "$md4c_ms" = - ] || bench_row "Markdown to HTML, 10 MB (against md4c)" "$kiv_ms" "$md4c_ms" ms md4c
[ "$markdown_it_ms" = - ] || bench_row "Markdown to HTML, 10 MB (against markdown-it)" "$kiv_ms" "$markdown_it_ms" ms markdown-it
