// Connect mode: a browser started with a debugging port, reached through backend.url, and found
// by auto-detection through the DevToolsActivePort file under HOME; a refused address rejects
// the waiting operations with the WebSocket's close.
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

const root = process.env.KIV_TMPDIR;
const profile = mkdtempSync(join(root, "kiv-chrome-connect-"));
const sandbox = process.getuid() === 0 ? ["--no-sandbox"] : [];
const browser = spawn(process.env.KIV_CHROME_PATH, ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--remote-debugging-port=0", "--user-data-dir=" + profile, ...sandbox], { stdio: "ignore" });
const portFile = join(profile, "DevToolsActivePort");
let text = "";
for (let round = 0; round < 400 && !text.includes("\n/"); round++) {
  if (existsSync(portFile))
    text = readFileSync(portFile, "utf8");
  if (!text.includes("\n/"))
    await Kiv.sleep(25);
}
const [port, path] = text.trim().split("\n");

const view = new Kiv.WebView({ backend: { type: "chrome", url: `ws://127.0.0.1:${port}${path}` } });
await view.navigate("data:text/html,<title>over a WebSocket</title>");
console.log("backend.url", view.title, await view.evaluate("1 + 2"), (await view.screenshot({ encoding: "buffer" })).length > 0);
view.close();

// A runtime whose HOME holds the browser's DevToolsActivePort (with a carriage return and blanks
// the reader trims) connects to it instead of launching one: its page is one of that browser's.
const home = join(root, "home");
mkdirSync(join(home, ".config", "chromium"), { recursive: true });
writeFileSync(join(home, ".config", "chromium", "DevToolsActivePort"), `${port}\r\n  ${path}  \n`);
const script = `const view = new Kiv.WebView({ backend: "chrome" });
await view.navigate("data:text/html,<title>detected</title>");
const targets = await (await fetch("http://127.0.0.1:${port}/json/list")).json();
console.log(view.title, targets.some(target => target.title === "detected"));
view.close();`;
const child = await promisify(execFile)(process.execPath, ["-e", script], { env: { ...process.env, HOME: home, KIV_CHROME_PATH: "/nonexistent" } });
console.log("auto-detected", child.stdout.trim());

const refused = new Kiv.WebView({ backend: { type: "chrome", url: "ws://127.0.0.1:1/devtools/browser/none" } });
await refused.navigate("about:blank").catch(error => console.log("refused", error.message));
browser.kill("SIGKILL");
