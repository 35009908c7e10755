#!/usr/bin/env bash
# Kiv.WebView against puppeteer-core under node, both driving Debian's chromium (headless, 800x600)
# on one page served by a node HTTP server on a loopback port: a loop of navigate + evaluate + PNG
# screenshot. Each process launches its browser, warms up 20 rounds, times 200 and reports the
# median round and the whole loop; prints milliseconds and puppeteer / kiv. One run each. With
# xvfb-run and WebKitGTK here, Kiv.WebView's WebKit back end runs the same loop (its own column).
# PUPPETEER_LIKE_KIV=1 gives puppeteer the two browser-side settings Kiv.WebView uses (Chrome's frame
# rate unlimited, PNG at zlib's fast level), leaving only the drivers' own costs to compare.
# Usage: bench/webview_vs_puppeteer.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
chromium=${KIV_CHROME_PATH:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "chromium is missing ($chromium)" >&2; exit 1; }
# KIV_NPM_WEBVIEW_DIR as the tests get it, else the folder scripts/setup installs into.
packages=${KIV_NPM_WEBVIEW_DIR:+$KIV_NPM_WEBVIEW_DIR/node_modules}
[ -n "$packages" ] || packages=$(find "${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-webview" -maxdepth 4 -name node_modules -type d 2>/dev/null | head -n 1)
[ -n "$packages" ] && [ -d "$packages/puppeteer-core" ] || { echo "puppeteer-core is missing (scripts/setup installs the web view's npm peers)" >&2; exit 1; }
ln -s "$packages" "$work/node_modules"

cat > "$work/server.cjs" <<'JS'
const page = "<!doctype html><title>Bench</title><style>body{font:14px sans-serif}</style>" +
  Array.from({ length: 40 }, (_, i) => `<p style="color:hsl(${i * 9},60%,40%)">row ${i}</p>`).join("");
const server = require("node:http").createServer((request, response) => {
  response.writeHead(200, { "content-type": "text/html" });
  response.end(page);
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
node "$work/server.cjs" > "$work/port" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
export BENCH_URL="http://127.0.0.1:$(cat "$work/port")/"
export KIV_CHROME_PATH=$chromium

cat > "$work/loop.mjs" <<'JS'
const kiv = typeof Kiv !== "undefined";
const url = process.env.BENCH_URL;
const sandbox = process.getuid() === 0 ? ["--no-sandbox"] : [];
let round, finish;
if (kiv) {
  // url: false launches a browser of its own, as puppeteer.launch does, rather than attaching to one
  // whose DevToolsActivePort another program left in this HOME (with its own settings and load).
  const backend = process.env.BENCH_BACKEND === "webkit" ? "webkit" : { type: "chrome", url: false };
  const view = new Kiv.WebView({ backend, width: 800, height: 600 });
  round = async () => {
    await view.navigate(url);
    if ((await view.evaluate("document.title")) !== "Bench") throw new Error("wrong page");
    return (await view.screenshot({ encoding: "buffer" })).length;
  };
  finish = async () => view.close();
} else {
  const { default: puppeteer } = await import("puppeteer-core");
  const likeKiv = process.env.PUPPETEER_LIKE_KIV === "1";
  const browser = await puppeteer.launch({ executablePath: process.env.KIV_CHROME_PATH, headless: true, pipe: true,
    args: [...sandbox, ...(likeKiv ? ["--disable-frame-rate-limit"] : [])] });
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600 });
  round = async () => {
    await page.goto(url, { waitUntil: "load" });
    if ((await page.evaluate("document.title")) !== "Bench") throw new Error("wrong page");
    return (await page.screenshot({ type: "png", optimizeForSpeed: likeKiv })).length;
  };
  finish = () => browser.close();
}
for (let i = 0; i < 20; i++) await round();
const times = [];
const start = performance.now();
for (let i = 0; i < 200; i++) {
  const before = performance.now();
  await round();
  times.push(performance.now() - before);
}
const total = performance.now() - start;
times.sort((a, b) => a - b);
console.log(JSON.stringify({ median: times[100], total }));
await finish();
JS

(cd "$work" && "$kiv" loop.mjs) > "$work/kiv.json"
(cd "$work" && node loop.mjs) > "$work/node.json"
echo '{}' > "$work/webkit.json"
if command -v xvfb-run >/dev/null; then
  (cd "$work" && BENCH_BACKEND=webkit xvfb-run -a "$kiv" loop.mjs) > "$work/webkit.json" || echo '{}' > "$work/webkit.json"
fi
python3 - "$work/kiv.json" "$work/node.json" "$work/webkit.json" <<'PY'
import json, sys
kiv, node, webkit = (json.load(open(path)) for path in sys.argv[1:4])
print(f"{'':24}{'kiv':>10}{'puppeteer':>12}{'puppeteer/kiv':>15}{'kiv webkit':>12}")
for key, label in (("median", "median round (ms)"), ("total", "200 rounds (ms)")):
    extra = f"{webkit[key]:12.2f}" if key in webkit else ""
    print(f"{label:24}{kiv[key]:10.2f}{node[key]:12.2f}{node[key] / kiv[key]:15.2f}{extra}")
PY
# The rows of bench/all.sh's table (with BENCH_ROWS=1).
for key in median total; do
  label=$([ $key = median ] && echo "navigate + evaluate + screenshot, median round" || echo "200 rounds")
  read -r ours theirs < <(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['$key'], json.load(open(sys.argv[2]))['$key'])" "$work/kiv.json" "$work/node.json")
  bench_row "$label" "$ours" "$theirs" ms puppeteer-core
done
