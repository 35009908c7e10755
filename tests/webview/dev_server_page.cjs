// The development server tests' browser: headless Chromium through puppeteer-core, and pages
// that note when the server answered their route ("n", sent once it took the page's
// subscription): from then on a change reaches the page.
const puppeteer = require(process.env.PEERS + "/puppeteer-core");

const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--user-data-dir=" + process.env.PROFILE];
if (process.getuid?.() === 0) args.push("--no-sandbox");

function noteRoute() {
  const Socket = WebSocket;
  globalThis.WebSocket = function (url) {
    const socket = new Socket(url);
    socket.addEventListener("message", (event) => {
      if (typeof event.data !== "string" && new Uint8Array(event.data)[0] === 110) globalThis.routeKnown = true;
    });
    return socket;
  };
}

// Runs `body(page, browser)` on a new page, printing what failed.
exports.drive = (body) => {
  (async () => {
    const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
    try {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(noteRoute);
      await body(page, browser);
    } finally {
      await browser.close();
    }
  })().catch((error) => { console.log("error: " + error.message); process.exitCode = 1; });
};

exports.routeKnown = () => globalThis.routeKnown === true;
