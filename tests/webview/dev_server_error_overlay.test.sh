# The development server's error overlay in headless Chromium: a module whose new text fails to
# build shows its error over the open page (which keeps its state) until the file is mended; a
# runtime error goes to "/_kiv/report_error", where the server prints it with its frames named by
# module, and the overlay shows it until dismissed.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
peers=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
if [ ! -d "$peers/puppeteer-core" ] || ! command -v node >/dev/null || [ ! -x /usr/bin/chromium ]; then
  echo "puppeteer-core, node or chromium missing: skipped"
  exit 77
fi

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
// What the overlay says (its headings, files and notes), or "none".
const state = () => {
  const overlay = document.querySelector("kiv-hmr");
  const said = overlay === null ? "none" : [...overlay.shadowRoot.querySelectorAll("*")]
    .filter((node) => node.children.length === 0).map((node) => node.textContent).filter((text) => text !== "").join(" / ");
  return document.getElementById("out").textContent + "|" + globalThis.kept + "|" + said;
};
(async () => {
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  try {
    const page = await browser.newPage();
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
  } finally {
    await browser.close();
  }
})().catch((error) => { console.log("error: " + error.message); process.exitCode = 1; });
JS
got=$(PEERS="$peers" PROFILE="$work/profile" URL="$url" timeout 120 node drive.cjs 2>&1)
want='first|kept|1 Build Error / view.js / Unexpected ;
    at view.js:2:32 / Errors during a build can only be dismissed by fixing them.
second|kept|none
second|kept|Runtime Error / Error: boom / at HTMLButtonElement.clicked view.js:L:C / Dismiss
second|kept|none'
if [ "$got" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n--- server:\n%s\n' "$got" "$want" "$(cat serve.err)"
  failures=$((failures + 1))
fi
# The server printed the report with the frame named by its module.
grep -q '^frontend Error: boom' serve.err && grep -q '^    at HTMLButtonElement.clicked (view.js:[0-9]*:[0-9]*)$' serve.err \
  || { echo "no remapped report in: $(cat serve.err)"; failures=$((failures + 1)); }

exit $((failures > 0))
