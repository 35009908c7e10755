#!/usr/bin/env bash
# The development server against vite's (on node, with @vitejs/plugin-react), side by side in one
# run on the same small React app, the two taking turns for RUNS rounds (default 5; medians):
#   start   from starting the server to the page's button rendered in headless Chromium (a fresh
#           browser context each time, so nothing comes from the browser's cache)
#   update  from writing a component's file to the page's DOM showing the new text, measured in
#           the page (a MutationObserver's clock against the writer's: both are this machine's
#           wall clock); EDITS edits per round (default 5), the counter's state kept by both.
# The packages (react, react-dom, vite, @vitejs/plugin-react) are installed by npm into a cache
# folder once; vite keeps its pre-bundled dependencies between starts, as it does for a user.
# Usage: bench/dev_server_vs_vite.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node npm
bench_kiv "${1:-}"
bench_work dev_server_vs_vite
RUNS=${RUNS:-5}
EDITS=${EDITS:-5}
peers=$(sed -n 's/^KIV_NPM_WEBVIEW_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt")/node_modules
[ -d "$peers/puppeteer-core" ] || { echo "puppeteer-core is missing (scripts/setup installs it)" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "chromium is missing" >&2; exit 1; }

packages=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/bench-dev-server
if [ ! -d "$packages/node_modules/@vitejs/plugin-react" ]; then
  mkdir -p "$packages"
  printf '{ "private": true, "dependencies": { "react": "19.0.0", "react-dom": "19.0.0", "vite": "6.0.3", "@vitejs/plugin-react": "4.3.4" } }\n' >"$packages/package.json"
  (cd "$packages" && npm install --ignore-scripts --no-audit --no-fund --prefer-offline \
    --cache "${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-reference-cache" >/dev/null)
fi

app=$work/app
mkdir -p "$app/src"
ln -s "$packages/node_modules" "$app/node_modules"
cat >"$app/index.html" <<'HTML'
<!doctype html>
<html><head><title>bench</title><link rel="stylesheet" href="./src/style.css"></head>
<body><div id="root"></div><script type="module" src="./src/main.jsx"></script></body>
</html>
HTML
cat >"$app/src/main.jsx" <<'JSX'
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App.jsx";
createRoot(document.getElementById("root")).render(<StrictMode><App /></StrictMode>);
JSX
cat >"$app/src/Item.jsx" <<'JSX'
export default function Item({ index }) {
  return <li className="item">item {index}</li>;
}
JSX
cat >"$app/src/App.jsx" <<'JSX'
import { useState } from "react";
import Item from "./Item.jsx";
export default function App() {
  const [count, setCount] = useState(0);
  const items = Array.from({ length: 20 }, (_, index) => <Item key={index} index={index} />);
  return <main><button id="count" onClick={() => setCount(count + 1)}>count {count}</button><p id="text">edit 0</p><ul>{items}</ul></main>;
}
JSX
printf 'main { font-family: sans-serif; }\n.item { color: #345; }\n' >"$app/src/style.css"
printf 'import react from "@vitejs/plugin-react";\nexport default { plugins: [react()], logLevel: "warn", server: { host: "127.0.0.1" } };\n' >"$app/vite.config.js"

cat >"$work/drive.cjs" <<'JS'
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const { spawn } = require("node:child_process");
const puppeteer = require(process.env.PEERS + "/puppeteer-core");
const app = process.env.APP;
const runs = Number(process.env.RUNS), edits = Number(process.env.EDITS);
const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--user-data-dir=" + process.env.PROFILE];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const freePort = () => new Promise((resolve) => { const server = net.createServer().listen(0, "127.0.0.1", () => { const { port } = server.address(); server.close(() => resolve(port)); }); });
const servers = {
  kiv: (port) => spawn(process.env.KIV, ["./index.html", "--port=" + port, "--hostname=127.0.0.1"], { cwd: app, stdio: "ignore" }),
  vite: (port) => spawn(process.execPath, [path.join(app, "node_modules/vite/bin/vite.js"), "--port", String(port), "--strictPort"], { cwd: app, stdio: "ignore" }),
};
const median = (list) => { const sorted = [...list].sort((a, b) => a - b); const middle = sorted.length >> 1; return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2; };
const appText = fs.readFileSync(path.join(app, "src/App.jsx"), "utf8");
(async () => {
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  const figures = { kiv: { start: [], update: [] }, vite: { start: [], update: [] } };
  let edit = 0;
  try {
    for (let run = 0; run < runs; run++) {
      for (const name of ["kiv", "vite"]) {
        fs.writeFileSync(path.join(app, "src/App.jsx"), appText);
        const port = await freePort();
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.evaluateOnNewDocument(() => {
          // Notes when the text first shows each new edit number.
          globalThis.seen = {};
          new MutationObserver(() => {
            const text = document.getElementById("text")?.textContent;
            if (text !== undefined && !(text in globalThis.seen)) globalThis.seen[text] = performance.timeOrigin + performance.now();
          }).observe(document, { subtree: true, childList: true, characterData: true });
        });
        const started = Date.now();
        const child = servers[name](port);
        try {
          for (;;) {
            try {
              await page.goto("http://127.0.0.1:" + port + "/", { waitUntil: "domcontentloaded" });
              await page.waitForSelector("#count", { timeout: 20000 });
              break;
            } catch (error) {
              if (Date.now() - started > 30000) throw error;
              await new Promise((resolve) => setTimeout(resolve, 5));
            }
          }
          figures[name].start.push(Date.now() - started);
          await page.click("#count");
          // Let the page's socket settle before the first edit.
          await new Promise((resolve) => setTimeout(resolve, 300));
          for (let e = 0; e < edits; e++) {
            const text = "edit " + (++edit);
            const written = Date.now();
            fs.writeFileSync(path.join(app, "src/App.jsx"), appText.replace("edit 0", text));
            await page.waitForFunction((wanted) => wanted in globalThis.seen, { timeout: 20000 }, text)
              .catch((error) => { throw new Error(name + " did not show " + text + ": " + error.message); });
            const shown = await page.evaluate((wanted) => globalThis.seen[wanted], text);
            const kept = await page.evaluate(() => document.getElementById("count").textContent);
            if (kept !== "count 1") throw new Error(name + " lost the counter's state: " + kept);
            figures[name].update.push(shown - written);
            await new Promise((resolve) => setTimeout(resolve, 100));
          }
        } finally {
          // Listened for before the kill: a server that exits while the context closes would
          // otherwise leave the run waiting for good.
          const exited = new Promise((resolve) => child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve));
          child.kill();
          await context.close();
          await exited;
        }
      }
    }
  } finally {
    await browser.close();
    fs.writeFileSync(path.join(app, "src/App.jsx"), appText);
  }
  for (const what of ["start", "update"]) {
    const kiv = median(figures.kiv[what]), vite = median(figures.vite[what]);
    console.log(what.padEnd(8) + " kiv " + kiv.toFixed(1).padStart(7) + " ms   vite " + vite.toFixed(1).padStart(7) + " ms   kiv/vite " + (kiv / vite).toFixed(2));
    console.log("ROWDATA\t" + what + "\t" + kiv.toFixed(1) + "\t" + vite.toFixed(1));
  }
})().catch((error) => { console.error(error); process.exit(1); });
JS

echo "dev server against vite: $RUNS rounds, $EDITS edits each, medians"
PEERS="$peers" PROFILE="$work/profile" APP="$app" KIV="$kiv" RUNS="$RUNS" EDITS="$EDITS" node "$work/drive.cjs" >"$work/out.txt"
grep -v '^ROWDATA' "$work/out.txt"
while IFS=$'\t' read -r _ what kivms vitems; do
  bench_row "dev server $what (React app, headless Chromium)" "$kivms" "$vitems" ms vite
done < <(grep '^ROWDATA' "$work/out.txt")
