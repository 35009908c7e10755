import watcher from "@parcel/watcher";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "watcher-")));
fs.writeFileSync(path.join(dir, "kept.txt"), "1");
fs.writeFileSync(path.join(dir, "gone.txt"), "1");
// One change at a time, each waiting for its own event, so that batching cannot merge two.
const waiting = new Map();
const subscription = await watcher.subscribe(dir, (error, events) => {
  if (error) console.log("error", error.message);
  for (const event of events) {
    const name = path.relative(dir, event.path);
    // A write may come again as an update in a later batch; only the first event counts.
    if (waiting.has(name)) {
      waiting.get(name)(event.type);
      waiting.delete(name);
    }
  }
}, { ignore: ["ignored"] });
const change = async (name, act) => {
  const seen = new Promise((resolve) => waiting.set(name, resolve));
  act();
  const type = await Promise.race([seen, new Promise((resolve) => setTimeout(() => resolve("no event"), 5000))]);
  console.log(name, type);
};
await change("new.txt", () => fs.writeFileSync(path.join(dir, "new.txt"), "hello"));
await change("kept.txt", () => fs.appendFileSync(path.join(dir, "kept.txt"), "2"));
await change("gone.txt", () => fs.rmSync(path.join(dir, "gone.txt")));
await change("sub", () => {
  fs.mkdirSync(path.join(dir, "ignored"));
  fs.writeFileSync(path.join(dir, "ignored", "skip.txt"), "x");
  fs.mkdirSync(path.join(dir, "sub"));
});
await new Promise((resolve) => setTimeout(resolve, 100));
await subscription.unsubscribe();
const snapshot = path.join(dir, "..", path.basename(dir) + ".snapshot");
await watcher.writeSnapshot(dir, snapshot);
fs.writeFileSync(path.join(dir, "after.txt"), "later");
fs.rmSync(path.join(dir, "new.txt"));
const since = await watcher.getEventsSince(dir, snapshot);
console.log(since.map((event) => `${path.relative(dir, event.path)} ${event.type}`).sort().join("\n"));
try { await watcher.subscribe(path.join(dir, "missing"), () => {}); } catch (error) { console.log("missing", error.message.replace(dir, "DIR")); }
fs.rmSync(snapshot);
fs.rmSync(dir, { recursive: true });
