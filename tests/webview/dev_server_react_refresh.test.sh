# React Fast Refresh through the development server in headless Chromium (React 19 from the npm
# cache): an edit of a component's text updates the open page while its `useState` counter keeps
# its value; an edit that changes the component's hooks mounts it anew. The project has no
# react-refresh of its own, so the server's built-in refresh runtime serves.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
peers=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
packages=${KIV_NPM_BUNDLER_DIR:-}/node_modules
if [ ! -d "$peers/puppeteer-core" ] || [ ! -d "$packages/react-dom" ] || ! command -v node >/dev/null || [ ! -x /usr/bin/chromium ]; then
  echo "puppeteer-core, react-dom, node or chromium missing: skipped"
  exit 77
fi

project app \
  index.html '<!doctype html>
<html><head><title>app</title></head>
<body><div id="root"></div><script type="module" src="./main.jsx"></script></body>
</html>' \
  main.jsx 'import { createRoot } from "react-dom/client";
import App from "./App.jsx";
createRoot(document.getElementById("root")).render(<App />);' \
  App.jsx 'import { useState } from "react";
export default function App() {
  const [count, setCount] = useState(0);
  return <button id="count" onClick={() => setCount(count + 1)}>first {count}</button>;
}'
ln -s "$packages" node_modules

"$KIV" ./index.html --port=0 >serve.log 2>serve.err </dev/null &
servers+=($!)
wait_for_lines serve.log 3 || { echo "kiv index.html did not start: $(cat serve.err)"; exit 1; }
url=$(sed -n 's/^url: //p' serve.log)

cat >drive.cjs <<'JS'
const fs = require("node:fs");
const puppeteer = require(process.env.PEERS + "/puppeteer-core");
const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--user-data-dir=" + process.env.PROFILE];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const state = () => document.getElementById("count").textContent + "|" + globalThis.kept;
(async () => {
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.evaluateOnNewDocument(() => {
      const Socket = WebSocket;
      globalThis.WebSocket = function (url) {
        const socket = new Socket(url);
        socket.addEventListener("message", (event) => {
          if (typeof event.data !== "string" && new Uint8Array(event.data)[0] === 110) globalThis.routeKnown = true;
        });
        return socket;
      };
    });
    await page.goto(process.env.URL);
    await page.waitForFunction(() => globalThis.routeKnown === true && document.getElementById("count") !== null);
    await page.click("#count");
    await page.click("#count");
    await page.evaluate(() => { globalThis.kept = "kept"; });
    console.log(await page.evaluate(state));
    const app = fs.readFileSync("App.jsx", "utf8");
    fs.writeFileSync("App.jsx", app.replace("first", "second"));
    await page.waitForFunction(() => document.getElementById("count").textContent.startsWith("second"));
    console.log(await page.evaluate(state));
    // Another hook: the component's signature changed, so its state starts again.
    fs.writeFileSync("App.jsx", app.replace("first", "third").replace("const [count", "const [flag] = useState(true);\n  const [count"));
    await page.waitForFunction(() => document.getElementById("count").textContent.startsWith("third"));
    console.log(await page.evaluate(state));
    if (errors.length > 0) console.log("page errors: " + errors.join("; "));
  } finally {
    await browser.close();
  }
})().catch((error) => { console.log("error: " + error.message); process.exitCode = 1; });
JS
got=$(PEERS="$peers" PROFILE="$work/profile" URL="$url" timeout 120 node drive.cjs 2>&1)
want='first 2|kept
second 2|kept
third 0|kept'
if [ "$got" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n--- server:\n%s\n' "$got" "$want" "$(cat serve.err)"
  failures=$((failures + 1))
fi

exit $((failures > 0))
