// Headless Chromium through puppeteer-core (from the folder scripts/setup installed it in), with a
// fresh profile removed afterwards; the network stays closed.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";

export async function withChromium(puppeteerDir, body) {
  const puppeteer = createRequire(join(puppeteerDir, "x.js"))("puppeteer-core");
  const profile = mkdtempSync(join(tmpdir(), "chromium-"));
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  try {
    return await body(browser);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// What a page reports as wrong: console errors and messages matching `alsoReport`, uncaught errors,
// and answers of 400 and over (the site icon, which test apps have none of, left out).
export function pageProblems(page, alsoReport) {
  const problems = [];
  page.on("console", (message) => {
    if (message.location()?.url?.endsWith("/favicon.ico")) return;
    if (message.type() === "error" || alsoReport.test(message.text())) problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("response", (response) => {
    if (response.status() >= 400 && !response.url().endsWith("/favicon.ico")) problems.push(`${response.status()} for ${response.url()}`);
  });
  return problems;
}

// A development server's page hears changes once the server answered its route ("n", sent after
// the server took the page's subscription); a change before then reloads the page instead of
// updating it. Call `noteSubscription` before the page loads, `subscribed` before an edit.
export async function noteSubscription(page) {
  await page.evaluateOnNewDocument(() => {
    const Socket = WebSocket;
    globalThis.WebSocket = function (url, protocols) {
      const socket = new Socket(url, protocols);
      socket.addEventListener("message", (event) => {
        if (typeof event.data !== "string" && new Uint8Array(event.data)[0] === 110) globalThis.kivSubscribed = true;
      });
      return socket;
    };
  });
}

export function subscribed(page) {
  return page.waitForFunction(() => globalThis.kivSubscribed === true, { timeout: 30000 });
}
