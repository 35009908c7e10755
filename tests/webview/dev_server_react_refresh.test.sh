# React Fast Refresh through the development server in headless Chromium (React 19 from the npm
# cache): an edit of a component's text updates the open page while its `useState` counter keeps
# its value; an edit that changes the component's hooks mounts it anew. The project has no
# react-refresh of its own, so the server's built-in refresh runtime serves.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/dev_server_lib.sh"
packages=${KIV_NPM_BUNDLER_DIR:-}/node_modules
[ -d "$packages/react-dom" ] || { echo "react-dom missing: skipped"; exit 77; }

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

start_dev_server

cat >drive.cjs <<'JS'
const fs = require("node:fs");
const { drive } = require(process.env.PAGES);
const state = () => document.getElementById("count").textContent + "|" + globalThis.kept;
drive(async (page) => {
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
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
});
JS
got=$(drive_pages drive.cjs)
want='first 2|kept
second 2|kept
third 0|kept'
expect_output "$got" "$want"

exit $((failures > 0))
