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
const path = require("node:path");
const { spawn } = require("node:child_process");
const app = process.env.APP;
require(process.env.DRIVER)({
  file: path.join(app, "src/App.jsx"),
  hydrated: false,
  servers: {
    kiv: (port) => spawn(process.env.KIV, ["./index.html", "--port=" + port, "--hostname=127.0.0.1"], { cwd: app, stdio: "ignore", detached: true }),
    vite: (port) => spawn(process.execPath, [path.join(app, "node_modules/vite/bin/vite.js"), "--port", String(port), "--strictPort"], { cwd: app, stdio: "ignore", detached: true }),
  },
}).catch((error) => { console.error(error); process.exit(1); });
JS

echo "dev server against vite: $RUNS rounds, $EDITS edits each, medians"
PEERS="$peers" PROFILE="$work/profile" APP="$app" KIV="$kiv" RUNS="$RUNS" EDITS="$EDITS" DRIVER="$bench_root/bench/dev_page_driver.cjs" node "$work/drive.cjs" >"$work/out.txt"
grep -v '^ROWDATA' "$work/out.txt"
while IFS=$'\t' read -r _ what kivms vitems; do
  bench_row "dev server $what (React app, headless Chromium)" "$kivms" "$vitems" ms vite
done < <(grep '^ROWDATA' "$work/out.txt")
