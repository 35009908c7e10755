# The development server's error overlay in headless Chromium: a module whose new text fails to
# build shows its error over the open page (which keeps its state) until the file is mended; a
# runtime error goes to "/_kiv/report_error", where the server prints it with its frames named by
# module, and the overlay shows it until dismissed.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/dev_server_lib.sh"

project page \
  index.html '<!doctype html>
<html><head><title>page</title></head>
<body><button id="out">x</button><script type="module" src="./main.js"></script></body>
</html>' \
  main.js 'import "./view.js";' \
  view.js 'const button = document.getElementById("out");
button.textContent = "first";
button.onclick = function clicked() { throw new Error("boom"); };
import.meta.hot.accept();'

start_dev_server

cat >drive.cjs <<'JS'
const fs = require("node:fs");
const { drive } = require(process.env.PAGES);
// What the overlay says (its headings, files and notes), or "none".
const state = () => {
  const overlay = document.querySelector("kiv-hmr");
  const said = overlay === null ? "none" : [...overlay.shadowRoot.querySelectorAll("*")]
    .filter((node) => node.children.length === 0).map((node) => node.textContent).filter((text) => text !== "").join(" / ");
  return document.getElementById("out").textContent + "|" + globalThis.kept + "|" + said;
};
drive(async (page) => {
  await page.goto(process.env.URL);
  await page.waitForFunction(() => globalThis.routeKnown === true && document.getElementById("out").textContent === "first");
  await page.evaluate(() => { globalThis.kept = "kept"; });
  const view = fs.readFileSync("view.js", "utf8");
  fs.writeFileSync("view.js", view.replace('"first";', '"second" +;'));
  await page.waitForFunction(() => document.querySelector("kiv-hmr") !== null);
  console.log(await page.evaluate(state));
  fs.writeFileSync("view.js", view.replace("first", "second"));
  await page.waitForFunction(() => document.querySelector("kiv-hmr") === null && document.getElementById("out").textContent === "second");
  console.log(await page.evaluate(state));
  await page.click("#out");
  await page.waitForFunction(() => document.querySelector("kiv-hmr")?.shadowRoot.textContent.includes("view.js"));
  console.log(await page.evaluate(state).then((text) => text.replace(/view\.js:\d+:\d+/, "view.js:L:C")));
  await page.evaluate(() => [...document.querySelector("kiv-hmr").shadowRoot.querySelectorAll("button")].find((b) => b.textContent === "Dismiss").click());
  console.log(await page.evaluate(state));
});
JS
got=$(drive_pages drive.cjs)
want='first|kept|1 Build Error / view.js / Unexpected ;
    at view.js:2:32 / Errors during a build can only be dismissed by fixing them.
second|kept|none
second|kept|Runtime Error / Error: boom / at HTMLButtonElement.clicked view.js:L:C / Dismiss
second|kept|none'
expect_output "$got" "$want"
# The server printed the report with the frame named by its module.
grep -q '^frontend Error: boom' serve.err && grep -q '^    at HTMLButtonElement.clicked (view.js:[0-9]*:[0-9]*)$' serve.err \
  || { echo "no remapped report in: $(cat serve.err)"; failures=$((failures + 1)); }

exit $((failures > 0))
