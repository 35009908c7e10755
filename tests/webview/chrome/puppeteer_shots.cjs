// The reference screenshots: puppeteer-core under node, on the same chromium and viewport.
// Arguments: the page's URL, the output folder, the executable, width and height.
const { join } = require("node:path");
const { writeFileSync } = require("node:fs");
const puppeteer = require(join(process.env.KIV_NPM_WEBVIEW_DIR, "node_modules", "puppeteer-core"));
const [url, folder, executablePath, width, height] = process.argv.slice(2);
(async () => {
  const browser = await puppeteer.launch({ executablePath, headless: true, pipe: true, args: process.getuid() === 0 ? ["--no-sandbox"] : [] });
  const page = await browser.newPage();
  await page.setViewport({ width: Number(width), height: Number(height) });
  await page.goto(url, { waitUntil: "load" });
  writeFileSync(join(folder, "reference.png"), await page.screenshot({ type: "png" }));
  writeFileSync(join(folder, "reference.jpeg"), await page.screenshot({ type: "jpeg", quality: 80 }));
  await browser.close();
})().catch(error => {
  console.error(error);
  process.exit(1);
});
