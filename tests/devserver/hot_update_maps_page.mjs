// Errors of the development server's modules as Chromium's developer tools show them: the script
// that defined the throwing module links a source map (the page's script by its path, a hot-update
// chunk, which runs from a blob, by its full URL), and that map, read with node's own source-map
// reader, leads the error's top frame to the line of the module's file, before and after an edit
// that moves the throw (from the hot-update chunk, then from the page's script loaded again). The server's report of the error names the same line.
// Usage: node hot_update_maps_page.mjs <puppeteer-core folder> <server URL> <app folder> <server log>
import { readFileSync, writeFileSync } from "node:fs";
import { SourceMap } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { noteSubscription, pageProblems, subscribed, withChromium } from "../integration/webapp/chromium.mjs";

const [puppeteerDir, base, app, serverLog] = process.argv.slice(2);
const check = (ok, what) => {
  if (!ok) throw new Error(what);
};
const until = async (what, test) => {
  for (let i = 0; i < 300; i++) {
    const value = await test();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("timed out waiting for " + what);
};
const source = join(app, "thrower.ts");
const lineOf = (text, needle) => text.split("\n").findIndex((line) => line.includes(needle)) + 1;

await withChromium(puppeteerDir, async (browser) => {
  const page = await browser.newPage();
  const problems = pageProblems(page, /^$/);
  await noteSubscription(page);
  const cdp = await page.target().createCDPSession();
  const scripts = new Map();
  cdp.on("Debugger.scriptParsed", (event) => scripts.set(event.scriptId, event));
  const exceptions = [];
  cdp.on("Runtime.exceptionThrown", (event) => exceptions.push(event.exceptionDetails));
  await cdp.send("Runtime.enable");
  await cdp.send("Debugger.enable");
  let loads = 0;
  page.on("load", () => loads++);
  await page.goto(base + "/", { waitUntil: "load" });
  await until("the page's script", () => page.evaluate(() => document.body.dataset.version === "v1"));
  await subscribed(page);

  // Presses the button; the thrown error's top frame, through the map its script links.
  const throwAndMap = async (message) => {
    const seen = exceptions.length;
    await page.click("#go");
    const details = await until("the error " + message, () => exceptions.slice(seen).find((entry) => (entry.exception?.description ?? "").includes(message)));
    const frame = details.stackTrace.callFrames[0];
    const script = scripts.get(frame.scriptId);
    check(script !== undefined, `no script for the frame ${JSON.stringify(frame)}`);
    check(script.sourceMapURL !== "", `the script ${script.url} links no source map`);
    const mapUrl = new URL(script.sourceMapURL, script.url);
    check(mapUrl.origin === new URL(base).origin, `the map of ${script.url} is not at the server: ${script.sourceMapURL}`);
    const response = await fetch(mapUrl);
    check(response.ok, `the map ${mapUrl} answered ${response.status}`);
    const payload = await response.json();
    const entry = new SourceMap(payload).findEntry(frame.lineNumber, frame.columnNumber);
    const index = payload.sources.indexOf(entry.originalSource);
    return { script, frame, entry, content: index >= 0 ? payload.sourcesContent[index] : null };
  };

  // The edit adds lines above the throw; the module accepts itself, so the page keeps running.
  // (No error before it: after a runtime error the runtime reloads on the next change.)
  const v1 = readFileSync(source, "utf8");
  const v2 = v1.replace("export function boom", "// moved\n// down\n// by three\nexport function boom").replaceAll("v1", "v2");
  const loadsBefore = loads;
  writeFileSync(source, v2);
  await until("the hot update", () => page.evaluate(() => document.body.dataset.version === "v2"));
  const updated = await throwAndMap("boom v2");
  check(loads === loadsBefore, "the edit reloaded the page");
  check(updated.script.url.startsWith("blob:"), `the updated module did not run from the hot-update chunk: ${updated.script.url}`);
  check(updated.entry.originalSource === pathToFileURL(source).href, `the chunk maps the frame to ${updated.entry.originalSource}`);
  check(updated.entry.originalLine + 1 === lineOf(v2, "throw new Error"), `the chunk maps the frame to line ${updated.entry.originalLine + 1}, the throw is on ${lineOf(v2, "throw new Error")}`);
  check(updated.content === v2, "the chunk's map does not carry the edited text");
  console.log(`hot-update chunk: the error's frame (line ${updated.frame.lineNumber + 1} of the chunk) maps to thrower.ts:${updated.entry.originalLine + 1}, the edited file's line`);

  // The page loaded again: its script holds the edited module, mapped the same way.
  await page.reload({ waitUntil: "load" });
  await until("the page's script", () => page.evaluate(() => document.body.dataset.version === "v2"));
  const loaded = await throwAndMap("boom v2");
  check(!loaded.script.url.startsWith("blob:"), `the reloaded page's module ran from ${loaded.script.url}`);
  check(loaded.entry.originalSource === pathToFileURL(source).href, `the page's script maps the frame to ${loaded.entry.originalSource}`);
  check(loaded.entry.originalLine + 1 === lineOf(v2, "throw new Error"), `the page's script maps the frame to line ${loaded.entry.originalLine + 1}`);
  check(loaded.content === v2, "the page's map does not carry the file's text");
  console.log(`page script: the error's frame (line ${loaded.frame.lineNumber + 1} of ${loaded.script.url.replace(base, "")}) maps to thrower.ts:${loaded.entry.originalLine + 1}`);

  // The page's report of the error comes back to the server, which names the file's own line.
  const reported = await until("the server's report", () => {
    const log = readFileSync(serverLog, "utf8");
    return log.includes("frontend Error: boom v2") ? log.slice(log.indexOf("frontend Error: boom v2")) : null;
  });
  const wanted = `thrower.ts:${lineOf(v2, "throw new Error")}:`;
  check(reported.split("\n")[1]?.includes(wanted), `the server's report names no ${wanted}: ${reported.split("\n").slice(0, 3).join(" | ")}`);
  console.log(`server report: the frame named ${wanted.slice(0, -1)}`);
  const unexpected = problems.filter((text) => !/boom v2/.test(text));
  check(unexpected.length === 0, `problems in the page: ${unexpected.join(" | ")}`);
});
