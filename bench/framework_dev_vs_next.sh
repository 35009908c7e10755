#!/usr/bin/env bash
# A framework application's development server (Kiv.serve({ app: { framework: "react" } })) against
# Next.js's (`next dev`, pages folder, on node), side by side in one run on the same small React
# page, the two taking turns for RUNS rounds (default 5; medians):
#   start   from starting the server to the server-rendered page hydrated in headless Chromium (a
#           click on its counter counts; a fresh browser context each time)
#   update  from writing the page's file to the page's DOM showing the new text, measured in the
#           page (a MutationObserver's clock against the writer's: both are this machine's wall
#           clock); EDITS edits per round (default 5), the counter's state kept by both.
# Next.js, react and react-dom are the ones scripts/setup installs for the router's differential.
# Usage: bench/framework_dev_vs_next.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work framework_dev_vs_next
RUNS=${RUNS:-5}
EDITS=${EDITS:-5}
cache() { sed -n "s/^$1:PATH=//p" "$bench_root/build/CMakeCache.txt"; }
peers=$(cache KIV_NPM_WEBVIEW_DIR)/node_modules
packages=$(cache KIV_NPM_NEXT_DIR)/node_modules
[ -d "$peers/puppeteer-core" ] || { echo "puppeteer-core is missing (scripts/setup installs it)" >&2; exit 1; }
[ -d "$packages/next" ] && [ -d "$packages/react-dom" ] || { echo "next is missing (scripts/setup installs it)" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "chromium is missing" >&2; exit 1; }

app=$work/app
mkdir -p "$app/pages" "$app/components"
ln -s "$packages" "$app/node_modules"
# Next.js takes every file of pages/ for a route: the item lives beside the folder for both.
cat >"$app/components/Item.jsx" <<'JSX'
export default function Item({ index }) {
  return <li className="item">item {index}</li>;
}
JSX
cat >"$app/pages/index.jsx" <<'JSX'
import { useState } from "react";
import Item from "../components/Item.jsx";
export default function App() {
  const [count, setCount] = useState(0);
  const items = Array.from({ length: 20 }, (_, index) => <Item key={index} index={index} />);
  return <main><button id="count" onClick={() => setCount(count + 1)}>count {count}</button><p id="text">edit 0</p><ul>{items}</ul></main>;
}
JSX
printf 'const server = Kiv.serve({ port: Number(process.argv[2]), hostname: "127.0.0.1", app: { framework: "react" } });\n' >"$app/kiv-serve.js"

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
  // Each in a process group of its own: next dev runs its server in a child process.
  kiv: (port) => spawn(process.env.KIV, ["kiv-serve.js", String(port)], { cwd: app, stdio: "ignore", detached: true }),
  next: (port) => spawn(process.execPath, [path.join(app, "node_modules/next/dist/bin/next"), "dev", "-p", String(port), "-H", "127.0.0.1"],
    { cwd: app, stdio: "ignore", detached: true, env: { ...process.env, NEXT_TELEMETRY_DISABLED: "1" } }),
};
const median = (list) => { const sorted = [...list].sort((a, b) => a - b); const middle = sorted.length >> 1; return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2; };
const appText = fs.readFileSync(path.join(app, "pages/index.jsx"), "utf8");
(async () => {
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  const figures = { kiv: { start: [], update: [] }, next: { start: [], update: [] } };
  let edit = 0;
  try {
    for (let run = 0; run < runs; run++) {
      for (const name of ["kiv", "next"]) {
        fs.writeFileSync(path.join(app, "pages/index.jsx"), appText);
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
              // Hydrated once a click counts.
              for (let click = 0; ; click++) {
                await page.click("#count");
                const counted = await page.waitForFunction(() => document.getElementById("count").textContent === "count 1", { timeout: 250 }).then(() => true, () => false);
                if (counted) break;
                if (Date.now() - started > 30000) throw new Error(name + " never hydrated");
              }
              break;
            } catch (error) {
              if (Date.now() - started > 30000) throw error;
              await new Promise((resolve) => setTimeout(resolve, 5));
            }
          }
          figures[name].start.push(Date.now() - started);
          // Let the page's socket settle before the first edit.
          await new Promise((resolve) => setTimeout(resolve, 300));
          for (let e = 0; e < edits; e++) {
            const text = "edit " + (++edit);
            const written = Date.now();
            fs.writeFileSync(path.join(app, "pages/index.jsx"), appText.replace("edit 0", text));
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
          try { process.kill(-child.pid); } catch {}
          await context.close();
          await exited;
        }
      }
    }
  } finally {
    await browser.close();
    fs.writeFileSync(path.join(app, "pages/index.jsx"), appText);
  }
  for (const what of ["start", "update"]) {
    const kiv = median(figures.kiv[what]), next = median(figures.next[what]);
    console.log(what.padEnd(8) + " kiv " + kiv.toFixed(1).padStart(7) + " ms   next " + next.toFixed(1).padStart(7) + " ms   kiv/next " + (kiv / next).toFixed(2));
    console.log("ROWDATA\t" + what + "\t" + kiv.toFixed(1) + "\t" + next.toFixed(1));
  }
})().catch((error) => { console.error(error); process.exit(1); });
JS

echo "framework dev server against next dev: $RUNS rounds, $EDITS edits each, medians"
PEERS="$peers" PROFILE="$work/profile" APP="$app" KIV="$kiv" RUNS="$RUNS" EDITS="$EDITS" node "$work/drive.cjs" >"$work/out.txt"
grep -v '^ROWDATA' "$work/out.txt"
# next dev's server may still be writing its cache as it ends.
for _ in 1 2 3 4 5; do rm -rf "$app/.next" 2>/dev/null && break; sleep 1; done
while IFS=$'\t' read -r _ what kivms nextms; do
  bench_row "framework dev server $what (React page, headless Chromium)" "$kivms" "$nextms" ms next
done < <(grep '^ROWDATA' "$work/out.txt")
