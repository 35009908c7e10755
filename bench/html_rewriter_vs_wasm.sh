#!/usr/bin/env bash
# HTMLRewriter rewriting every link of a large page (~10 MB, 100,000 links), kiv against
# html-rewriter-wasm (lol-html compiled to WebAssembly) on node: milliseconds per rewrite, the
# whole page in one chunk and in 64 KiB chunks, medians of RUNS rewrites (default 9) in each of
# ROUNDS alternating processes (default 3), side by side.
# Usage: bench/html_rewriter_vs_wasm.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work
reference_dir=$(sed -n 's/^KIV_NPM_HTML_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$reference_dir" ] || reference_dir=$(ls -d "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-html/*/ 2>/dev/null | head -n 1)
reference=${reference_dir%/}/node_modules/html-rewriter-wasm/dist/html_rewriter.js
[ -f "$reference" ] || { echo "html-rewriter-wasm is missing (scripts/setup installs it)" >&2; exit 1; }

cat > "$work/links.mjs" <<'JS'
// Under kiv the global HTMLRewriter; under node html-rewriter-wasm (its path in argv[2]).
const runs = Number(process.env.RUNS || 9);
const row = (i) => `<li class="item"><a href="/products/${i}?ref=list" title="Product ${i}">Product ${i}</a> <span>€${i % 100}.99</span></li>\n`;
let page = "<!DOCTYPE html><html><head><title>Catalogue</title></head><body><ul>";
for (let i = 0; i < 100000; i++) page += row(i);
page += "</ul></body></html>";
const bytes = new TextEncoder().encode(page);
const handler = { element(e) { e.setAttribute("href", "https://shop.example" + e.getAttribute("href")); } };
let rewrite;
if (globalThis.HTMLRewriter && !process.argv[2]) {
  rewrite = async (chunk) => {
    const body = new ReadableStream({ start(c) { for (let i = 0; i < bytes.length; i += chunk) c.enqueue(bytes.subarray(i, i + chunk)); c.close(); } });
    return (await new HTMLRewriter().on("a[href]", handler).transform(new Response(body)).arrayBuffer()).byteLength;
  };
} else {
  const { HTMLRewriter } = await import(process.argv[2]);
  rewrite = async (chunk) => {
    let size = 0;
    const rewriter = new HTMLRewriter((out) => { size += out.length; });
    rewriter.on("a[href]", handler);
    for (let i = 0; i < bytes.length; i += chunk) await rewriter.write(bytes.subarray(i, i + chunk));
    await rewriter.end();
    rewriter.free();
    return size;
  };
}
const rows = [];
for (const [name, chunk] of [["one chunk", bytes.length], ["64 KiB chunks", 65536]]) {
  await rewrite(chunk);
  const times = [];
  let size = 0;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    size = await rewrite(chunk);
    times.push(performance.now() - start);
  }
  rows.push([name, times, size]);
}
console.log(JSON.stringify({ megabytes: bytes.length / 1e6, rows }));
JS

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "${ROUNDS:-3}"); do
  "$kiv" "$work/links.mjs" > "$work/kiv.$round.json"
  node "$work/links.mjs" "$reference" > "$work/wasm.$round.json"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "${ROUNDS:-3}" "$load_before" "$load_after" <<'PY'
import json, os, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times, sizes, megabytes = {}, {}, 0
for who in ("kiv", "wasm"):
    for r in range(1, rounds + 1):
        result = json.load(open(f"{work}/{who}.{r}.json"))
        megabytes = result["megabytes"]
        for name, values, size in result["rows"]:
            times.setdefault((who, name), []).extend(values)
            sizes.setdefault(name, set()).add(size)
names = [name for name, _, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"Rewriting 100,000 links of a {megabytes:.1f} MB page, medians of {len(times[('kiv', names[0])])} rewrites (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':16} {'kiv ms':>9} {'wasm ms':>9}  wasm / kiv")
for name in names:
    k, w = statistics.median(times[("kiv", name)]), statistics.median(times[("wasm", name)])
    same = "" if len(sizes[name]) == 1 else "  (output sizes differ!)"
    print(f"{name:16} {k:9.1f} {w:9.1f}  {w / k:6.2f}x{same}")
if os.environ.get("BENCH_ROWS") == "1":
    for name in names:
        k, w = statistics.median(times[("kiv", name)]), statistics.median(times[("wasm", name)])
        print(f"ROW\tHTMLRewriter links, {name}\t{k:.4g}\t{w:.4g}\tms\thtml-rewriter-wasm")
PY
