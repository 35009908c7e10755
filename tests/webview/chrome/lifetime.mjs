// The launched browser's life: killed with SIGKILL mid-operation, every pending promise rejects
// and no process of it is left; WebView.closeAll() does the same; a new view starts a new browser.
import { readdirSync, readFileSync } from "node:fs";
import { serve } from "./pages.mjs";

const profileRoot = process.env.KIV_TMPDIR;
// The live processes whose command line names one of our profiles (a dead one has none); with
// `browserOnly`, only the browser process itself (its helpers carry a --type= switch).
function browserProcesses(browserOnly = false) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name))
      continue;
    let commandLine = "";
    try {
      commandLine = readFileSync(`/proc/${name}/cmdline`, "latin1");
    } catch {
      continue;
    }
    if (!commandLine.includes(profileRoot + "/kiv-chrome-") || commandLine.includes("lifetime.mjs"))
      continue;
    // Helpers rewrite their command line as one text, so switches may be split by spaces.
    if (!browserOnly || !/(^|[\0 ])--type=/.test(commandLine))
      found.push(Number(name));
  }
  return found;
}
// Killed processes take a moment to be torn down by the kernel: wait for the last one to go.
async function untilGone() {
  for (let round = 0; round < 200 && browserProcesses().length; round++) await Kiv.sleep(25);
  return browserProcesses().length;
}
// Process ids wrap (pid_max may be 32768), so the lowest id need not be the browser's.
const browserPid = () => {
  const [pid, ...others] = browserProcesses(true);
  if (pid === undefined || others.length)
    throw new Error(`expected one browser process, found ${others.length + (pid === undefined ? 0 : 1)}`);
  return pid;
};

const server = serve(60000);
const base = `http://127.0.0.1:${server.port}`;
const view = new Kiv.WebView({ backend: "chrome" });
await view.navigate(base + "/");
console.log("running", browserProcesses().length > 1);
const pending = [view.navigate(base + "/slow"), view.evaluate("new Promise(() => {})"), view.click("#nowhere")];
process.kill(browserPid(), "SIGKILL");
for (const promise of pending) await promise.catch(error => console.log("rejects", error.message));
console.log("left after SIGKILL", await untilGone());
await view.evaluate("1").catch(error => console.log("afterwards", error.message));
view.close();

const second = new Kiv.WebView({ backend: "chrome" });
await second.navigate(base + "/second");
console.log("second browser", second.title, browserProcesses().length > 1);
const waiting = second.evaluate("new Promise(() => {})");
console.log("closeAll", Kiv.WebView.closeAll());
await waiting.catch(error => console.log("rejects", error.message));
console.log("left after closeAll", await untilGone());

// The last browser is left running, idle: exiting the runtime kills it (the test script checks).
const third = new Kiv.WebView({ backend: "chrome" });
await third.navigate(base + "/second");
console.log("third browser", third.title);
third.close();
server.stop(true);
