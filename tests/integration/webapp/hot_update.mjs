// A development server's hot update as a browser sees it: opens the page, changes the title in the
// source file and waits for the page to show the new one. Prints both titles.
// Usage: node hot_update.mjs <puppeteer-core folder> <page URL> <source file>
import { readFileSync, writeFileSync } from "node:fs";
import { withChromium } from "./chromium.mjs";

const [puppeteerDir, url, source] = process.argv.slice(2);
await withChromium(puppeteerDir, async (browser) => {
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("#title", { timeout: 30000 });
  const before = await page.$eval("#title", (element) => element.textContent);
  const after = `${before}, updated`;
  const changed = readFileSync(source, "utf8").replace(`"${before}"`, `"${after}"`);
  // The page's update channel may connect after the page has loaded, and a change made before then
  // is not sent: the file is written again each second until the page shows it (30 s at most).
  const shown = () => page.waitForFunction((want) => document.getElementById("title")?.textContent === want, { timeout: 1000 }, after);
  for (let attempt = 0; ; attempt++) {
    writeFileSync(source, changed);
    if (await shown().then(() => true, () => false)) break;
    if (attempt === 30) throw new Error(`the page still shows "${before}" 30 s after its source changed`);
  }
  console.log(`hot update: ${before} -> ${await page.$eval("#title", (element) => element.textContent)}`);
});
