// The WebKit host killed mid-operation, a new host for the next view, and WebView.closeAll(),
// with no host or WebKit process left behind.
const fs = require("node:fs");
const display = process.env.DISPLAY;

// Processes started for this script's display by a WebKit host (the host and WebKit's own).
function hostProcesses() {
  const found = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || +name === process.pid) continue;
    let environment;
    try {
      environment = fs.readFileSync(`/proc/${name}/environ`, "latin1").split("\0");
    } catch {
      continue;
    }
    if (environment.includes("KIV_INTERNAL_WEBVIEW_HOST=3") && environment.includes(`DISPLAY=${display}`))
      found.push(+name);
  }
  return found;
}
function hostOf() {
  const children = new Set();
  for (const task of fs.readdirSync(`/proc/${process.pid}/task`))
    for (const pid of fs.readFileSync(`/proc/${process.pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean))
      children.add(+pid);
  return hostProcesses().filter((pid) => children.has(pid));
}
async function settled(promise) {
  try {
    return ["resolved", await promise];
  } catch (error) {
    return ["rejected", error.message.replace(/killed by signal 9|died/, "<killed>")];
  }
}
async function none() {
  for (let i = 0; i < 200 && hostProcesses().length; i++) await new Promise((resolve) => setTimeout(resolve, 50));
  return hostProcesses().length;
}
const show = (label, value) => console.log(label, JSON.stringify(value));

const first = new Kiv.WebView();
await first.navigate("about:blank");
const [host] = hostOf();
show("one host", hostOf().length);
const pending = first.evaluate("new Promise(() => {})");
const shot = first.screenshot();
process.kill(host, "SIGKILL");
show("pending evaluate", await settled(pending));
show("pending screenshot", await settled(shot));
show("after the death", await settled(first.navigate("about:blank")));

const second = new Kiv.WebView();
show("new host", await settled(second.navigate("about:blank")));
show("another pid", hostOf().length === 1 && hostOf()[0] !== host);
show("evaluates", await settled(second.evaluate("6 * 7")));

const waiting = second.evaluate("new Promise(() => {})");
show("closeAll", Kiv.WebView.closeAll());
show("pending at closeAll", await settled(waiting));
show("left behind", await none());
const third = new Kiv.WebView();
show("after closeAll", await settled(third.evaluate("'again'")));
third.close();
first.close();
second.close();
