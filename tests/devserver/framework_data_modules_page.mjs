// A framework's own client in the browser: the server-side reload it registered through
// "kiv:tandor/client" shows the server's new rendering after an edit of the page's data, without
// a page load; a second edit runs it again.
// Usage: node framework_data_modules_page.mjs <puppeteer-core folder> <server URL> <app folder>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { noteSubscription, pageProblems, subscribed, withChromium } from "../integration/webapp/chromium.mjs";

const [puppeteerDir, base, app] = process.argv.slice(2);
const check = (ok, what) => {
  if (!ok) throw new Error(what);
};

await withChromium(puppeteerDir, async (browser) => {
  const page = await browser.newPage();
  await noteSubscription(page);
  const problems = pageProblems(page, /Failed to perform Server-side reload/);
  const infos = [];
  page.on("console", (message) => infos.push(message.text()));
  let loads = 0;
  page.on("load", () => loads++);
  await page.goto(base + "/", { waitUntil: "load" });
  await page.waitForFunction(() => document.body.dataset.hydrated === "yes", { timeout: 30000 });
  await subscribed(page);
  const marker = await page.evaluate(() => (window.__kept = Math.random()));
  const loadsBefore = loads;
  const shows = (want) => page.waitForFunction((want) => document.getElementById("message")?.textContent === want, { timeout: 30000 }, want);

  for (const [round, message] of [[1, "second"], [2, "third"]]) {
    writeFileSync(join(app, "pages/index.ts"), `// The page's data, which only the server renders.\nexport const message = "${message}";\n`);
    await shows(`${message} (from the server)`);
    const state = await page.evaluate(() => ({ marker: window.__kept, renders: document.body.dataset.renders }));
    check(state.marker === marker && loads === loadsBefore, `the edit loaded the page: ${JSON.stringify(state)}`);
    check(state.renders === String(round), `the framework's callback ran ${state.renders} times after edit ${round}`);
  }
  check(infos.some((text) => text.includes("[Kiv] Server-side code changed, reloading!")), `the runtime did not say the server's code changed: ${infos.join(" | ")}`);
  check(problems.length === 0, `problems in the page: ${problems.join(" | ")}`);
  console.log("server-side reload: two edits of the page's data shown as the server renders them (second, third), by the framework's own callback, no load");
});
