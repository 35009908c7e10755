// chokidar 4 on a scratch folder: the events of an add, a change, a new folder and its file, and
// the removals, in the order they happen (each step waits for its event before the next).
import { watch } from "chokidar";
import fs from "node:fs";
import path from "node:path";

const root = fs.mkdtempSync(path.resolve("chokidar-"));
fs.writeFileSync(path.join(root, "before.txt"), "there before the watcher\n");
const events = [];
let waiting = null;
const watcher = watch(root, { ignoreInitial: false, awaitWriteFinish: false });
watcher.on("all", (event, file) => {
  const name = path.relative(root, file) || ".";
  events.push(`${event} ${name}`);
  if (waiting && waiting.event === event && waiting.name === name) {
    const { resolve } = waiting;
    waiting = null;
    resolve();
  }
});
watcher.on("error", (error) => console.log("error", error.message));
const next = (event, name) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error(`no ${event} ${name}; saw ${events.join(", ")}`)), 30000);
  waiting = { event, name, resolve: () => { clearTimeout(timer); resolve(); } };
});
const watching = (folder) => new Promise((resolve, reject) => {
  const end = Date.now() + 60000;
  const check = () => watcher._closers.has(folder) ? resolve()
    : Date.now() > end ? reject(new Error(`${folder} is not watched`)) : setTimeout(check, 10);
  check();
});
await new Promise((resolve) => watcher.once("ready", resolve));
console.log("ready:", events.sort().join(", "));
events.length = 0;
const steps = [
  ["add", "a.txt", () => fs.writeFileSync(path.join(root, "a.txt"), "one\n")],
  ["change", "a.txt", () => fs.appendFileSync(path.join(root, "a.txt"), "two\n")],
  ["addDir", "sub", () => fs.mkdirSync(path.join(root, "sub"))],
  ["add", path.join("sub", "b.txt"), () => fs.writeFileSync(path.join(root, "sub", "b.txt"), "b\n")],
  ["unlink", "a.txt", () => fs.unlinkSync(path.join(root, "a.txt"))],
  ["unlink", path.join("sub", "b.txt"), () => fs.unlinkSync(path.join(root, "sub", "b.txt"))],
  ["unlinkDir", "sub", () => fs.rmdirSync(path.join(root, "sub"))],
];
for (const [event, name, act] of steps) {
  const seen = next(event, name);
  act();
  await seen;
  // chokidar reads a new folder and then watches it: a file made in between is never reported, so
  // the next step waits for the folder's watcher (chokidar keeps it in _closers), however slow.
  if (event === "addDir") await watching(path.join(root, name));
  console.log(`${event} ${name}`);
}
// The folder's parent is watched too; its entry names the scratch folder.
const watched = Object.entries(watcher.getWatched())
  .map(([folder, names]) => [path.relative(root, folder) || ".", names])
  .map(([folder, names]) => `${folder}: ${folder === ".." ? names.length : names.sort().join(" ")}`);
console.log("watched:", watched.sort().join("; "));
await watcher.close();
fs.rmSync(root, { recursive: true });
console.log("closed");
