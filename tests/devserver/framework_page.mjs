// A framework application's page as a browser sees it: the server's HTML, its hydration (the
// counter answers clicks), a route with a layout and a parameter, and, after the page's component
// changes on disk, the new text shown without a reload and with the counter's state kept.
// Usage: node framework_page.mjs <puppeteer-core folder> <server URL> <app folder> <screenshot file>
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pageProblems, withChromium } from "../integration/webapp/chromium.mjs";

const [puppeteerDir, base, app, screenshot] = process.argv.slice(2);
const check = (ok, what) => {
  if (!ok) throw new Error(what);
};

await withChromium(puppeteerDir, async (browser) => {
  const page = await browser.newPage();
  const problems = pageProblems(page, /hydrat/i);
  // The page's HTML before any script ran: rendered on the server, with the route's style sheet.
  await page.setJavaScriptEnabled(false);
  await page.goto(base + "/", { waitUntil: "load" });
  const served = await page.evaluate(() => ({
    title: document.getElementById("title")?.textContent,
    counter: document.getElementById("counter")?.textContent,
    color: getComputedStyle(document.getElementById("title")).color,
  }));
  console.log(`server-rendered: ${served.title} | ${served.counter} | ${served.color}`);
  await page.setJavaScriptEnabled(true);

  await page.goto(base + "/", { waitUntil: "load" });
  // Hydrated once a click changes the count.
  const counted = (want) => page.waitForFunction((text) => document.getElementById("counter")?.textContent === text, { timeout: 30000 }, want);
  for (let attempt = 0; ; attempt++) {
    await page.click("#counter");
    if (await counted("count 1").then(() => true, () => false)) break;
    check(attempt < 3, "the counter never answered a click: the page did not hydrate");
  }
  await page.click("#counter");
  await counted("count 2");
  console.log("hydrated: count 2 after two clicks");

  // The page's component changes: the page shows the new title, keeping the count.
  const source = join(app, "pages/index.tsx");
  const changed = readFileSync(source, "utf8").replace(">Home<", ">Home, updated<");
  const marker = await page.evaluate(() => (window.__kept = Math.random()));
  const started = Date.now();
  const shown = () => page.waitForFunction(() => document.getElementById("title")?.textContent === "Home, updated", { timeout: 1000 });
  // The update socket may connect after the page loaded; a change before then is not sent.
  for (let attempt = 0; ; attempt++) {
    writeFileSync(source, changed);
    if (await shown().then(() => true, () => false)) break;
    check(attempt < 30, "the page still shows its old title 30 s after its source changed");
  }
  const after = await page.evaluate(() => ({ counter: document.getElementById("counter").textContent, kept: window.__kept }));
  check(after.kept === marker, "the page was reloaded instead of updated");
  // The time is shown in the log only: it depends on the machine's load.
  console.log(`hot update: Home -> Home, updated | ${after.counter}`);
  console.error(`edit to update: ${Date.now() - started} ms`);
  await page.screenshot({ path: screenshot });

  // The page's style sheet changes: the new style applies without a reload.
  const sheet = join(app, "pages/home.css");
  writeFileSync(sheet, readFileSync(sheet, "utf8").replace("rgb(0, 128, 0)", "rgb(0, 0, 255)"));
  await page.waitForFunction(() => getComputedStyle(document.getElementById("title")).color === "rgb(0, 0, 255)", { timeout: 30000 });
  check(await page.evaluate(() => window.__kept) === marker, "the page was reloaded for its style sheet");
  console.log("style sheet: the new color applies in place");

  await page.goto(base + "/blog/hello", { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("post") !== null, { timeout: 30000 });
  const post = await page.evaluate(() => document.getElementById("blog").textContent);
  console.log(`layout route: ${post}`);
  const serious = problems.filter((text) => !/Download the React DevTools|Failed to load resource/.test(text));
  check(serious.length === 0, "the pages reported errors:\n" + serious.join("\n"));
  console.log("no errors in the pages");

  // A page whose component stops building shows the error over itself, keeping its state, until
  // the file is mended.
  await page.goto(base + "/", { waitUntil: "load" });
  await page.click("#counter");
  await counted("count 1");
  const overlay = () => page.evaluate(() => {
    const element = document.querySelector("kiv-hmr");
    return element === null ? "" : [...element.shadowRoot.querySelectorAll("*")].filter((node) => node.children.length === 0)
      .map((node) => node.textContent).join(" ").trim();
  });
  const good = readFileSync(source, "utf8");
  writeFileSync(source, good.replace("return (", "return ((("));
  await page.waitForFunction(() => document.querySelector("kiv-hmr") !== null, { timeout: 30000 });
  const said = await overlay();
  check(said.includes("pages/index.tsx"), `the overlay does not name the file: ${said}`);
  writeFileSync(source, good.replace(">Home, updated<", ">Home, mended<"));
  await page.waitForFunction(() => document.getElementById("title")?.textContent === "Home, mended", { timeout: 30000 });
  const left = await overlay();
  const counter = await page.$eval("#counter", (element) => element.textContent);
  check(left === "" && counter === "count 1", `after the fix: overlay "${left}", ${counter}`);
  console.log("syntax error: shown over the page, gone once mended, count 1 kept");
});
