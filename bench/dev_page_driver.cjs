// Drives two development servers in turns on the same page in headless Chromium and prints the
// medians of two figures per server: start (from starting the server to a working page) and update
// (from writing the page's file to the page's DOM showing the new text, both clocks this machine's
// wall clock). Each bench gives the page, the file it edits and how to start each server.
const fs = require("node:fs");
const net = require("node:net");

const median = (list) => { const sorted = [...list].sort((a, b) => a - b); const middle = sorted.length >> 1; return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2; };
const freePort = () => new Promise((resolve) => { const server = net.createServer().listen(0, "127.0.0.1", () => { const { port } = server.address(); server.close(() => resolve(port)); }); });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// servers: { name: (port) => child process, started in a process group of its own (detached) }.
// hydrated: the page counts as working once a click on #count counts (a server-rendered page),
// rather than once #count is there.
module.exports = async function drivePages({ file, servers, hydrated }) {
  const puppeteer = require(process.env.PEERS + "/puppeteer-core");
  const runs = Number(process.env.RUNS), edits = Number(process.env.EDITS);
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--user-data-dir=" + process.env.PROFILE];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const names = Object.keys(servers);
  const appText = fs.readFileSync(file, "utf8");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  const figures = Object.fromEntries(names.map((name) => [name, { start: [], update: [] }]));
  let edit = 0;
  try {
    for (let run = 0; run < runs; run++) {
      for (const name of names) {
        fs.writeFileSync(file, appText);
        const port = await freePort();
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.evaluateOnNewDocument(() => {
          // Notes when the text first shows each new edit number.
          globalThis.seen = {};
          new MutationObserver(() => {
            const text = document.getElementById("text")?.textContent;
            if (text !== undefined && !(text in globalThis.seen)) globalThis.seen[text] = performance.timeOrigin + performance.now();
          }).observe(document, { subtree: true, childList: true, characterData: true });
        });
        const started = Date.now();
        const child = servers[name](port);
        try {
          for (;;) {
            try {
              await page.goto("http://127.0.0.1:" + port + "/", { waitUntil: "domcontentloaded" });
              await page.waitForSelector("#count", { timeout: 20000 });
              while (hydrated) {
                await page.click("#count");
                const counted = await page.waitForFunction(() => document.getElementById("count").textContent === "count 1", { timeout: 250 }).then(() => true, () => false);
                if (counted) break;
                if (Date.now() - started > 30000) throw new Error(name + " never hydrated");
              }
              break;
            } catch (error) {
              if (Date.now() - started > 30000) throw error;
              await sleep(5);
            }
          }
          figures[name].start.push(Date.now() - started);
          if (!hydrated) await page.click("#count");
          // Let the page's socket settle before the first edit.
          await sleep(300);
          for (let e = 0; e < edits; e++) {
            const text = "edit " + (++edit);
            const written = Date.now();
            fs.writeFileSync(file, appText.replace("edit 0", text));
            await page.waitForFunction((wanted) => wanted in globalThis.seen, { timeout: 20000 }, text)
              .catch((error) => { throw new Error(name + " did not show " + text + ": " + error.message); });
            const shown = await page.evaluate((wanted) => globalThis.seen[wanted], text);
            const kept = await page.evaluate(() => document.getElementById("count").textContent);
            if (kept !== "count 1") throw new Error(name + " lost the counter's state: " + kept);
            figures[name].update.push(shown - written);
            await sleep(100);
          }
        } finally {
          // Listened for before the kill: a server that exits while the context closes would
          // otherwise leave the run waiting for good.
          const exited = new Promise((resolve) => child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve));
          try { process.kill(-child.pid); } catch {}
          await context.close();
          await exited;
        }
      }
    }
  } finally {
    await browser.close();
    fs.writeFileSync(file, appText);
  }
  const [ours, theirs] = names;
  for (const what of ["start", "update"]) {
    const a = median(figures[ours][what]), b = median(figures[theirs][what]);
    console.log(what.padEnd(8) + " " + ours + " " + a.toFixed(1).padStart(7) + " ms   " + theirs + " " + b.toFixed(1).padStart(7) + " ms   " + ours + "/" + theirs + " " + (a / b).toFixed(2));
    console.log("ROWDATA\t" + what + "\t" + a.toFixed(1) + "\t" + b.toFixed(1));
  }
};
