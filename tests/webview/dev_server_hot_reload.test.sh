# The development server in headless Chromium, driven by puppeteer-core under node: `kiv index.html`
# shows the page with its bundled script and sheet; a changed sheet is swapped into the open page
# without a reload (a value kept on the page survives), a changed script reloads the page, which
# then runs the new script; a build that fails shows its error (over the open page, and as the
# page loaded while it lasts) until a change mends it; with
# --console the page's console output appears in the server's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/dev_server_lib.sh"

project page \
  index.html '<!doctype html>
<html>
<head><title>page</title><link rel="stylesheet" href="./style.css"></head>
<body><div id="out">x</div><script type="module" src="./app.js"></script></body>
</html>' \
  style.css '#out { color: rgb(255, 0, 0); }' \
  app.js 'import { label } from "./label.js";
document.getElementById("out").textContent = label + " " + (1 + 1);
console.log("page says", label, { n: 1 });' \
  label.js 'export const label = "first";'

start_dev_server --console

cat >drive.cjs <<'JS'
const fs = require("node:fs");
const { drive } = require(process.env.PAGES);
const state = () => document.getElementById("out").textContent + "|" + getComputedStyle(document.getElementById("out")).color + "|" + globalThis.kept;
drive(async (page) => {
  await page.goto(process.env.URL);
  await page.waitForFunction(() => document.getElementById("out").textContent !== "x" && globalThis.routeKnown === true);
  console.log(await page.evaluate(state));
  await page.evaluate(() => { globalThis.kept = "kept"; });
  fs.writeFileSync("style.css", "#out { color: rgb(0, 0, 255); }\n");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("out")).color === "rgb(0, 0, 255)");
  console.log(await page.evaluate(state));
  fs.writeFileSync("label.js", 'export const label = "second";\n');
  await page.waitForFunction(() => document.getElementById("out").textContent.startsWith("second"));
  await page.waitForFunction(() => document.readyState === "complete");
  console.log(await page.evaluate(state));
  // A build that fails shows its error over the open page, a page loaded meanwhile is the
  // failure page, and the page comes back once the file is mended.
  fs.writeFileSync("label.js", 'export const label = ;\n');
  await page.waitForFunction(() => document.querySelector("kiv-hmr")?.shadowRoot.textContent.includes("label.js"));
  await page.reload();
  await page.waitForFunction(() => document.title === "Build failed");
  fs.writeFileSync("label.js", 'export const label = "third";\n');
  await page.waitForFunction(() => document.getElementById("out")?.textContent.startsWith("third"));
  console.log(await page.evaluate(state));
});
JS
got=$(drive_pages drive.cjs)
want='first 2|rgb(255, 0, 0)|undefined
first 2|rgb(0, 0, 255)|kept
second 2|rgb(0, 0, 255)|undefined
third 2|rgb(0, 0, 255)|undefined'
# --console: the page's console output is shown by the server.
grep -qxF 'page says first {"n":1}' serve.log || { echo "no console relay in: $(cat serve.log)"; failures=$((failures + 1)); }
expect_output "$got" "$want"

exit $((failures > 0))
