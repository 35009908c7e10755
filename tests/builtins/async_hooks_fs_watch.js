// The hooks hear fs's watchers as node's handles: fs.watchFile's (STATWATCHER) and fs.watch's
// (FSEVENTWRAP), each made where the watching starts, its events as its callbacks, destroyed when
// the watching stops; the stat watcher's polling is no resource of its own.
const fs = require("fs");
const os = require("os");
const path = require("path");

void process.stdout, process.stderr;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-hooks-watch-"));
const polled = path.join(folder, "polled");
fs.writeFileSync(polled, "");

const { records, hook, seen, note } = require("./async_hooks_recorder.js")(
  (type) => type !== "PROMISE",
);


fs.watchFile(polled, { interval: 20 }, () => {
  note("watchFile change");
  fs.unwatchFile(polled);
  const watcher = fs.watch(folder, () => {
    note("watch change");
    watcher.close();
  });
  setImmediate(() => fs.writeFileSync(path.join(folder, "watched"), "x"));
});
setTimeout(() => fs.writeFileSync(polled, "changed"), 50);

// The watchers' handles are destroyed once their close completed: the report is made at exit.
process.on("exit", () => {
  hook.disable();
  for (const record of records.values()) {
    console.log(`${record.type} (from ${records.get(record.trigger)?.type ?? "outside"}): ${record.events.join(" ")}`);
  }
  console.log(seen.join("\n"));
  fs.rmSync(folder, { recursive: true });
});
