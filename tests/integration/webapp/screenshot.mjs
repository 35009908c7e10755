// Renders built front ends in headless Chromium and prints, for each folder given, the page's text
// and the hash of its screenshot: the same build output renders the same pixels.
// Usage: node screenshot.mjs <puppeteer-core folder> <dist folder>...
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { createHash } from "node:crypto";
import { extname, join, normalize } from "node:path";
import { withChromium } from "./chromium.mjs";

const [puppeteerDir, ...folders] = process.argv.slice(2);
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function serve(folder) {
  const server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url, "http://x").pathname.replace(/\/$/, "/index.html"));
    try {
      const body = await readFile(join(folder, path));
      response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

await withChromium(puppeteerDir, async (browser) => {
  for (const folder of folders) {
    const server = await serve(folder);
    const page = await browser.newPage();
    await page.setViewport({ width: 400, height: 300 });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
    await page.waitForSelector("#title", { timeout: 20000 }).catch(() => errors.push("no #title rendered"));
    const text = await page.evaluate(() => document.body.innerText.replace(/\s+/g, " ").trim());
    const png = await page.screenshot({ type: "png" });
    console.log(`${folder}: ${text} | sha256:${createHash("sha256").update(png).digest("hex").slice(0, 16)}${errors.length ? " | errors: " + errors.join("; ") : ""}`);
    await page.close();
    server.close();
  }
});
