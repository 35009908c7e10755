// Opens pages in headless Chromium over a loopback server of `root` and prints, per page, one line
// "<page>\t<console lines joined by " | ">" (a page error counts as a console line "ERROR ...").
// A page is done when it printed its count of lines, or after five seconds.
// Usage: node browser_run.mjs <puppeteer-core folder> <root> <page>@<lines it prints>...
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { withChromium } from "../integration/webapp/chromium.mjs";

const [puppeteerDir, root, ...pages] = process.argv.slice(2);
const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".png": "image/png", ".map": "application/json" };
const server = createServer(async (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
  try {
    const body = await readFile(join(root, path));
    response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
try {
  await withChromium(puppeteerDir, async (browser) => {
    for (const item of pages) {
      const [name, expect] = item.split("@");
      const page = await browser.newPage();
      const lines = [];
      let done;
      const finished = new Promise((resolve) => (done = resolve));
      const add = (line) => {
        lines.push(line);
        if (lines.length >= Number(expect)) done();
      };
      page.on("console", (message) => add(message.text()));
      page.on("pageerror", (error) => add("ERROR " + error.message));
      await page.goto(`${origin}/${name}`);
      await Promise.race([finished, new Promise((resolve) => setTimeout(resolve, 5000))]);
      console.log(`${name}\t${lines.join(" | ")}`);
      await page.close();
    }
  });
} finally {
  server.close();
}
