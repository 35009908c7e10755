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
  writeFileSync(source, readFileSync(source, "utf8").replace(`"${before}"`, `"${before}, updated"`));
  await page.waitForFunction((want) => document.getElementById("title")?.textContent === want, { timeout: 30000 }, `${before}, updated`);
  console.log(`hot update: ${before} -> ${await page.$eval("#title", (element) => element.textContent)}`);
});
