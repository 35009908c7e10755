#!/usr/bin/env bash
# TextDecoder on 10 MB of text: Shift_JIS (Japanese text with ASCII between), EUC-JP, EUC-KR, Big5
# and GBK (pairs of their main rows with ASCII between), UTF-8 (mixed ASCII
# and multi-byte), UTF-8 all ASCII, UTF-16LE and windows-1252 (Latin-1 bytes); and TextEncoder.encode
# of the mixed text, of ASCII text and of Latin-1 text (a one-byte string with accents). Timed
# inside one script run by kiv and by node: milliseconds per decode, the best of ROUNDS rounds.
# Every call allocates a 10 MB result: in the first rounds that memory is fresh and its page
# faults cost more than the conversion, until the collector frees earlier results (later with the
# large inputs held here), so a few rounds measure the heap's state rather than the codec.
# The Shift_JIS bytes are made by the script itself from a table of its characters, the other East
# Asian ones from ranges of lead and trail bytes that are all mapped.
# Usage: bench/text_decoder_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 10), MB (input size, default 10).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/decode.cjs" <<'JS'
const size = Number(process.env.MB || 10) * 1024 * 1024;
const rounds = Number(process.env.ROUNDS || 10);
// Shift_JIS: hiragana (82 9F..82 F1), katakana (83 40..83 96), kanji rows 88 9F.. and ASCII.
const sjisUnits = [];
for (let t = 0x9f; t <= 0xf1; t++) sjisUnits.push([0x82, t]);
for (let t = 0x40; t <= 0x96; t++) if (t !== 0x7f) sjisUnits.push([0x83, t]);
for (let t = 0x9f; t <= 0xfc; t++) sjisUnits.push([0x88, t]);
const sjis = new Uint8Array(size);
for (let i = 0, k = 0; i + 1 < size; k++) {
  if (k % 8 === 7) { sjis[i++] = 0x20 + (k % 90); continue; }
  const u = sjisUnits[k % sjisUnits.length];
  sjis[i++] = u[0]; sjis[i++] = u[1];
}
if (sjis[size - 1] === 0 && size > 0) sjis[size - 1] = 0x41;
// Lead and trail ranges of mapped pairs: an ASCII byte after every seven pairs.
const pairsOf = ([l0, l1, t0, t1]) => {
  const bytes = new Uint8Array(size);
  for (let i = 0, k = 0; i + 1 < size; k++) {
    if (k % 8 === 7) { bytes[i++] = 0x20 + (k % 90); continue; }
    bytes[i++] = l0 + (k % (l1 - l0 + 1)); bytes[i++] = t0 + ((k * 7) % (t1 - t0 + 1));
  }
  if (size > 0) bytes[size - 1] = 0x41;
  return bytes;
};
const eastAsian = { "euc-jp": [0xb0, 0xcf, 0xa1, 0xfe], "euc-kr": [0xb0, 0xc8, 0xa1, 0xfe], big5: [0xa4, 0xc6, 0xa1, 0xfe], gbk: [0xb0, 0xd7, 0xa1, 0xfe] };
const text = "Grüße, 世界! Καλημέρα κόσμε. 😀 plain ascii words follow here. ";
const utf8 = new TextEncoder().encode(text.repeat(Math.ceil(size / 80))).subarray(0, size);
const ascii = new Uint8Array(size).fill(0x61);
const utf16 = new Uint8Array(size);
for (let i = 0; i < size; i += 2) { utf16[i] = 0x30 + (i % 40); utf16[i + 1] = i % 6 === 0 ? 0x4e : 0; }
const latin1 = new Uint8Array(size);
for (let i = 0; i < size; i++) latin1[i] = i % 5 === 4 ? 0xc0 + (i % 63) : 0x61 + (i % 26);
const decoded = new TextDecoder().decode(utf8);
const asciiText = "a".repeat(size);
const latin1Text = new TextDecoder("latin1").decode(latin1);
function best(f) {
  f();
  let b = Infinity;
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    f();
    b = Math.min(b, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return b.toFixed(1);
}
let sink = 0;
const sj = new TextDecoder("shift_jis"), u8 = new TextDecoder(), u16 = new TextDecoder("utf-16le"), enc = new TextEncoder();
const w1252 = new TextDecoder("windows-1252");
console.log(best(() => { sink += sj.decode(sjis).length; }), best(() => { sink += u8.decode(utf8).length; }),
  best(() => { sink += u8.decode(ascii).length; }), best(() => { sink += u16.decode(utf16).length; }),
  best(() => { sink += w1252.decode(latin1).length; }),
  best(() => { sink += enc.encode(decoded).length; }), best(() => { sink += enc.encode(asciiText).length; }),
  best(() => { sink += enc.encode(latin1Text).length; }),
  ...Object.entries(eastAsian).map(([label, ranges]) => { const d = new TextDecoder(label), bytes = pairsOf(ranges); return best(() => { sink += d.decode(bytes).length; }); }),
  sink > 0);
JS

read -r ks ku ka k16 kw ke kea kel kej kek kb kg _ <<<"$("$kiv" run "$work/decode.cjs")"
read -r ns nu na n16 nw ne nea nel nej nek nb ng _ <<<"$(node "$work/decode.cjs")"
echo "ms per call on ${MB:-10} MB (best of ${ROUNDS:-10} rounds; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-28s %8s %8s %8s\n' "" kiv node "node/kiv"
for row in "TextDecoder shift_jis:$ks:$ns" "TextDecoder euc-jp:$kej:$nej" "TextDecoder euc-kr:$kek:$nek" "TextDecoder big5:$kb:$nb" "TextDecoder gbk:$kg:$ng" "TextDecoder utf-8:$ku:$nu" "TextDecoder utf-8 ASCII:$ka:$na" "TextDecoder utf-16le:$k16:$n16" "TextDecoder windows-1252:$kw:$nw" "TextEncoder encode:$ke:$ne" "TextEncoder encode ASCII:$kea:$nea" "TextEncoder encode Latin-1:$kel:$nel"; do
  IFS=: read -r name k n <<<"$row"
  printf '%-28s %8s %8s %7.2fx\n' "$name" "$k" "$n" "$(echo "$n / $k" | bc -l)"
  bench_row "$name, ${MB:-10} MB" "$k" "$n" ms
done
