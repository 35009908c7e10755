# The development server in headless Chromium, driven by puppeteer-core under node: `kiv index.html`
# shows the page with its bundled script and sheet; a changed sheet is swapped into the open page
# without a reload (a value kept on the page survives), a changed script reloads the page, which
# then runs the new script; a build that fails shows its error (over the open page, and as the
# page loaded while it lasts) until a change mends it; with
# --console the page's console output appears in the server's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
peers=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
if [ ! -d "$peers/puppeteer-core" ] || ! command -v node >/dev/null || [ ! -x /usr/bin/chromium ]; then
  echo "puppeteer-core, node or chromium missing: skipped"
  exit 77
fi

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

"$KIV" ./index.html --port=0 --console >serve.log 2>serve.err </dev/null &
servers+=($!)
wait_for_lines serve.log 3 || { echo "kiv index.html did not start: $(cat serve.err)"; exit 1; }
url=$(sed -n 's/^url: //p' serve.log)

cat >drive.cjs <<'JS'
const fs = require("node:fs");
const puppeteer = require(process.env.PEERS + "/puppeteer-core");
const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--user-data-dir=" + process.env.PROFILE];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const state = () => document.getElementById("out").textContent + "|" + getComputedStyle(document.getElementById("out")).color + "|" + globalThis.kept;
(async () => {
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  try {
    const page = await browser.newPage();
    // The server's answer to the page's route ("n") comes after it took the page's subscription:
    // from then on a change reaches the page.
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
  } finally {
    await browser.close();
  }
})().catch((error) => { console.log("error: " + error.message); process.exitCode = 1; });
JS
got=$(PEERS="$peers" PROFILE="$work/profile" URL="$url" timeout 120 node drive.cjs 2>&1)
want='first 2|rgb(255, 0, 0)|undefined
first 2|rgb(0, 0, 255)|kept
second 2|rgb(0, 0, 255)|undefined
third 2|rgb(0, 0, 255)|undefined'
# --console: the page's console output is shown by the server.
grep -qxF 'page says first {"n":1}' serve.log || { echo "no console relay in: $(cat serve.log)"; failures=$((failures + 1)); }
if [ "$got" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n--- server:\n%s\n' "$got" "$want" "$(cat serve.err)"
  failures=$((failures + 1))
fi

exit $((failures > 0))
