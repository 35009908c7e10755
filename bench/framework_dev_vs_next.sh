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
const path = require("node:path");
const { spawn } = require("node:child_process");
const app = process.env.APP;
require(process.env.DRIVER)({
  file: path.join(app, "pages/index.jsx"),
  hydrated: true,
  servers: {
    kiv: (port) => spawn(process.env.KIV, ["kiv-serve.js", String(port)], { cwd: app, stdio: "ignore", detached: true }),
    next: (port) => spawn(process.execPath, [path.join(app, "node_modules/next/dist/bin/next"), "dev", "-p", String(port), "-H", "127.0.0.1"],
      { cwd: app, stdio: "ignore", detached: true, env: { ...process.env, NEXT_TELEMETRY_DISABLED: "1" } }),
  },
}).catch((error) => { console.error(error); process.exit(1); });
JS

echo "framework dev server against next dev: $RUNS rounds, $EDITS edits each, medians"
PEERS="$peers" PROFILE="$work/profile" APP="$app" KIV="$kiv" RUNS="$RUNS" EDITS="$EDITS" DRIVER="$bench_root/bench/dev_page_driver.cjs" node "$work/drive.cjs" >"$work/out.txt"
grep -v '^ROWDATA' "$work/out.txt"
# next dev's server may still be writing its cache as it ends.
for _ in 1 2 3 4 5; do rm -rf "$app/.next" 2>/dev/null && break; sleep 1; done
while IFS=$'\t' read -r _ what kivms nextms; do
  bench_row "framework dev server $what (React page, headless Chromium)" "$kivms" "$nextms" ms next
done < <(grep '^ROWDATA' "$work/out.txt")
