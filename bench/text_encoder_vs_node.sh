#!/usr/bin/env bash
# TextEncoder.encode and encodeInto on ASCII, Latin-1, CJK and mixed text (ASCII, accents, Greek,
# CJK and an emoji pair): MB-sized strings (default 10 MB of UTF-16 units at most) and a short
# sentence of each kind encoded 100,000 times. Timed inside one script run by kiv and by node:
# milliseconds, the best of ROUNDS rounds (the large rows allocate their result, so the heap's
# state makes them noisy; best-of keeps the conversion's own cost), and the first encode of 10 MB
# of ASCII in a fresh process.
# Usage: bench/text_encoder_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 20), MB (default 10), FRESH (processes for the first call, default 5).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/encode.cjs" <<'JS'
const size = Number(process.env.MB || 10) * 1024 * 1024;
const rounds = Number(process.env.ROUNDS || 20);
const mixed = "Grüße, 世界! Καλημέρα κόσμε. 😀 plain ascii words follow here. ";
const cjk = "日本語のテキストと中文文本以及한국어텍스트";
const latin1 = "café crème brûlée à la française ";
const ascii = "hello world, plain ascii text here!";
const long = (unit, units) => unit.repeat(Math.ceil(units / unit.length)).slice(0, units);
const large = { ASCII: long(ascii, size), "Latin-1": long(latin1, size), CJK: long(cjk, size / 3), mixed: long(mixed, size / 2) };
const small = { ASCII: ascii, "Latin-1": latin1, CJK: cjk, mixed };
const enc = new TextEncoder();
const out = new Uint8Array(size * 2 + 64);
let sink = 0;
function best(f) {
  f();
  let b = Infinity;
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    f();
    b = Math.min(b, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return b.toFixed(2);
}
const rows = [];
for (const [kind, text] of Object.entries(large)) {
  rows.push([`encode ${kind}, large`, best(() => { sink += enc.encode(text).length; })]);
  rows.push([`encodeInto ${kind}, large`, best(() => { sink += enc.encodeInto(text, out).written; })]);
}
for (const [kind, text] of Object.entries(small)) {
  rows.push([`encode ${kind}, short x100k`, best(() => { for (let i = 0; i < 100000; i++) sink += enc.encode(text).length; })]);
  rows.push([`encodeInto ${kind}, short x100k`, best(() => { for (let i = 0; i < 100000; i++) sink += enc.encodeInto(text, out).written; })]);
}
if (sink <= 0) throw new Error("nothing encoded");
for (const [name, ms] of rows) console.log(`${name}\t${ms}`);
JS

# The first encode of a process: its 10 MB result lands on memory never touched before, so the
# page faults of that memory cost more than the conversion (later calls reuse what the collector
# freed). The best of FRESH processes (default 5) of each.
cat > "$work/first.cjs" <<'JS'
const size = Number(process.env.MB || 10) * 1024 * 1024;
const unit = "hello world, plain ascii text here!";
const text = unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
const start = process.hrtime.bigint();
const bytes = new TextEncoder().encode(text);
const ms = Number(process.hrtime.bigint() - start) / 1e6;
if (bytes.length !== size) throw new Error("wrong length");
console.log(ms.toFixed(2));
JS
first() {
  local best=
  for _ in $(seq "${FRESH:-5}"); do
    local ms; ms=$("$@" "$work/first.cjs")
    if [ -z "$best" ] || [ "$(echo "$ms < $best" | bc -l)" = 1 ]; then best=$ms; fi
  done
  echo "$best"
}

"$kiv" run "$work/encode.cjs" > "$work/kiv.txt"
node "$work/encode.cjs" > "$work/node.txt"
printf 'encode ASCII, large, first call\t%s\n' "$(first "$kiv" run)" >> "$work/kiv.txt"
printf 'encode ASCII, large, first call\t%s\n' "$(first node)" >> "$work/node.txt"
echo "TextEncoder, ms (best of ${ROUNDS:-20} rounds; large = ${MB:-10} MB of units at most; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-34s %8s %8s %8s\n' "" kiv node "node/kiv"
paste "$work/kiv.txt" "$work/node.txt" | while IFS=$'\t' read -r name k _ n; do
  printf '%-34s %8s %8s %7.2fx\n' "$name" "$k" "$n" "$(echo "$n / $k" | bc -l)"
  bench_row "TextEncoder $name" "$k" "$n" ms
done
