# fs.watch and fs.promises.watch: entries created, changed, renamed and removed in a watched
# directory, a watched file, recursive watches, abort signals, node's error for a path that cannot
# be watched, the close event, watches that do not keep the process alive, and a watched directory
# that is renamed and removed (no crash), devices in a watched folder left unopened.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > helpers.cjs <<'EOF2'
// Waits (at most 5 s) until `seen` holds every wanted text.
exports.until = (seen, wanted) => new Promise((resolve) => {
  const started = Date.now();
  const check = () => {
    if (wanted.every((w) => seen.includes(w)) || Date.now() - started > 5000)
      return resolve();
    setTimeout(check, 10);
  };
  check();
});
EOF2

cat > directory.cjs <<'EOF2'
const fs = require("fs");
const { until } = require("./helpers.cjs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-watch-");
(async () => {
  const seen = [];
  const w = fs.watch(d, (type, name) => seen.push(type + ":" + name));
  w.on("close", () => console.log("closed"));
  fs.writeFileSync(d + "/a.txt", "1");
  await until(seen, ["rename:a.txt"]);
  fs.appendFileSync(d + "/a.txt", "2");
  await until(seen, ["change:a.txt"]);
  fs.renameSync(d + "/a.txt", d + "/b.txt");
  await until(seen, ["rename:b.txt"]);
  fs.unlinkSync(d + "/b.txt");
  await new Promise((resolve) => setTimeout(resolve, 100));
  w.close();
  w.close();
  console.log([...new Set(seen)].join(" "));
  const bytes = fs.watch(d, { encoding: "buffer" }, (type, name) => {
    console.log("buffer", Buffer.isBuffer(name), name.toString());
    bytes.close();
    fs.rmSync(d, { recursive: true });
  });
  fs.writeFileSync(d + "/c.txt", "");
})();
try { fs.watch(d + "/none"); } catch (e) { console.log(e.code, e.errno, e.syscall, e.path === d + "/none", e.filename === d + "/none", e.message.replace(d, "D")); }
try { fs.watch(d, { recursive: "yes" }); } catch (e) { console.log(e.code); }
EOF2
check_run directory 0 "ENOENT -2 watch true true ENOENT: no such file or directory, watch 'D/none'
ERR_INVALID_ARG_TYPE
rename:a.txt change:a.txt rename:b.txt
closed
buffer true c.txt" "" directory.cjs

cat > file_and_tree.mjs <<'EOF2'
import fs from "fs";
import fsp from "fs/promises";
import os from "os";
import { createRequire } from "module";
const { until } = createRequire(import.meta.url)("./helpers.cjs");
const d = fs.mkdtempSync(os.tmpdir() + "/kiv-watch-");
fs.mkdirSync(d + "/sub");
fs.writeFileSync(d + "/f.txt", "0");
const fileEvents = [];
const wf = fs.watch(d + "/f.txt", (t, n) => fileEvents.push(t + ":" + n));
const treeEvents = [];
const wt = fs.watch(d, { recursive: true }, (t, n) => treeEvents.push(t + ":" + n));
const controller = new AbortController();
const iterated = [];
const iteration = (async () => {
  try {
    for await (const e of fsp.watch(d, { signal: controller.signal })) iterated.push(e.eventType + ":" + e.filename);
  } catch (e) {
    iterated.push(e.name);
  }
})();
await new Promise((resolve) => setTimeout(resolve, 50));
fs.writeFileSync(d + "/f.txt", "1");
fs.writeFileSync(d + "/sub/deep.txt", "1");
fs.writeFileSync(d + "/g.txt", "1");
await until(treeEvents, ["change:f.txt", "rename:sub/deep.txt", "rename:g.txt"]);
await until(iterated, ["change:f.txt", "rename:g.txt"]);
controller.abort();
await iteration;
wf.close();
wt.close();
// Whether the write right after a file's creation also shows as a change depends on timing here
// (node always reports it): those two are left out.
const stable = (events) => [...new Set(events)].filter((e) => e !== "change:g.txt" && e !== "change:sub/deep.txt").sort().join(" ");
console.log([...new Set(fileEvents)].join(" "));
console.log(stable(treeEvents));
console.log(stable(iterated));
try { await fsp.watch(d, { signal: AbortSignal.abort() }).next(); } catch (e) { console.log(e.name); }
fs.rmSync(d, { recursive: true });
EOF2
check_run file_and_tree 0 "change:f.txt
change:f.txt rename:g.txt rename:sub/deep.txt
AbortError change:f.txt rename:g.txt
AbortError" "" file_and_tree.mjs

# Entries made and removed in one go, before the watcher reads the folder again: each is still
# reported (twice: made, then gone), in a watched folder and below a recursive watch, three
# watchers of one folder each hearing it.
cat > transient.cjs <<'EOF2'
const fs = require("fs");
const { until } = require("./helpers.cjs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-watch-");
fs.mkdirSync(d + "/sub");
const seen = { plain: [], hex: [], tree: [] };
const watchers = [
  fs.watch(d, (t, n) => seen.plain.push(t + ":" + n)),
  fs.watch(d, { encoding: "hex" }, (t, n) => seen.hex.push(t + ":" + Buffer.from(n, "hex"))),
  fs.watch(d, { recursive: true }, (t, n) => seen.tree.push(t + ":" + n)),
];
(async () => {
  await new Promise((resolve) => setTimeout(resolve, 50));
  for (const path of [d + "/新建.txt", d + "/sub/gone.txt"]) {
    fs.closeSync(fs.openSync(path, "w+"));
    fs.unlinkSync(path);
  }
  await until(seen.tree, ["rename:新建.txt", "rename:sub/gone.txt"]);
  await until(seen.hex, ["rename:新建.txt"]);
  await new Promise((resolve) => setTimeout(resolve, 50));
  for (const w of watchers) w.close();
  for (const [name, events] of Object.entries(seen))
    console.log(name, events.filter((e) => e.startsWith("rename:")).join(" "));
  fs.rmSync(d, { recursive: true });
})();
EOF2
check_run transient 0 "plain rename:新建.txt rename:新建.txt
hex rename:新建.txt rename:新建.txt
tree rename:新建.txt rename:新建.txt rename:sub/gone.txt rename:sub/gone.txt" "" transient.cjs

# Watches that do not keep the process alive, and one ended by its signal.
cat > unref.cjs <<'EOF2'
const fs = require("fs");
fs.watch(__dirname, { persistent: false });
fs.watch(__dirname).unref();
const controller = new AbortController();
fs.watch(__dirname, { signal: controller.signal }).on("close", () => console.log("closed by signal"));
controller.abort();
console.log("end");
EOF2
check_run unref 0 "end
closed by signal" "" unref.cjs

# The watched directory itself is renamed, then removed: its rename is reported, the watch follows
# the folder to its new name (an entry made and one renamed there are still heard), its removal is
# reported, and nothing crashes.
cat > renamed.cjs <<'EOF2'
const fs = require("fs");
const { until } = require("./helpers.cjs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-watch-");
fs.mkdirSync(d + "/sub");
fs.writeFileSync(d + "/sub/before.txt", "x");
const seen = [];
const w = fs.watch(d + "/sub", (type, name) => seen.push(type + ":" + name));
w.on("error", (e) => seen.push("error:" + e.code));
(async () => {
  fs.renameSync(d + "/sub", d + "/moved");
  await until(seen, ["rename:sub"]);
  const first = seen[0];
  fs.writeFileSync(d + "/moved/after.txt", "x");
  await until(seen, ["rename:after.txt"]);
  fs.renameSync(d + "/moved/before.txt", d + "/moved/b2.txt");
  await until(seen, ["rename:b2.txt"]);
  const moved = seen.length;
  fs.rmSync(d + "/moved", { recursive: true });
  await until(seen.slice(moved), ["rename:sub"]);
  await until(seen, ["rename:sub", "rename:after.txt", "rename:before.txt", "rename:b2.txt"]);
  w.close();
  console.log(first, [...new Set(seen.map((e) => e.split(":")[1]))].sort().join(" "), seen.slice(moved).includes("rename:sub"));
  fs.rmSync(d, { recursive: true });
})();
EOF2
check_run renamed 0 "rename:sub after.txt b2.txt before.txt sub true" "" renamed.cjs
# Out of descriptors (a limit the test sets), a watch fails with node's EMFILE, and once some are
# free again the next watch starts and hears its folder: the failure is not kept for good.
cat > descriptors.cjs <<'EOF2'
const fs = require("fs");
const { until } = require("./helpers.cjs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-watch-");
const open = [];
try { for (;;) open.push(fs.openSync("/dev/null", "r")); } catch (e) {}
try { fs.watch(d, () => {}); console.log("watched"); } catch (e) { console.log(e.code, e.errno, e.syscall, e.message.replace(d, "D")); }
for (const fd of open) fs.closeSync(fd);
const seen = [];
const w = fs.watch(d, (type, name) => seen.push(type + ":" + name));
(async () => {
  fs.writeFileSync(d + "/after.txt", "x");
  await until(seen, ["rename:after.txt"]);
  w.close();
  console.log(seen[0]);
  fs.rmSync(d, { recursive: true });
})();
EOF2
printf '#!/bin/sh\nulimit -n 64\nexec "%s" "$@"\n' "$KIV" > limited.sh && chmod 755 limited.sh
KIV="$work/limited.sh" check_run descriptors 0 "EMFILE -24 watch EMFILE: too many open files, watch 'D'
rename:after.txt" "" descriptors.cjs
# Symbolic links below a recursive watch are entries, not folders to walk: one to an ancestor
# would make the tree endless and one to a folder outside would report its files as the tree's.
cat > links.cjs <<'EOF2'
const fs = require("fs");
const { until } = require("./helpers.cjs");
const d = fs.mkdtempSync(require("os").tmpdir() + "/kiv-watch-");
fs.mkdirSync(d + "/tree");
fs.mkdirSync(d + "/outside");
fs.symlinkSync(d + "/tree", d + "/tree/loop");
fs.symlinkSync(d + "/outside", d + "/tree/out");
const seen = [];
const w = fs.watch(d + "/tree", { recursive: true }, (type, name) => seen.push(type + ":" + name));
(async () => {
  await new Promise((resolve) => setTimeout(resolve, 100));
  fs.writeFileSync(d + "/outside/x.txt", "x");
  fs.symlinkSync(d + "/outside", d + "/tree/late");
  await until(seen, ["rename:late"]);
  fs.writeFileSync(d + "/outside/y.txt", "y");
  await new Promise((resolve) => setTimeout(resolve, 100));
  fs.writeFileSync(d + "/tree/in.txt", "1");
  await until(seen, ["rename:in.txt"]);
  w.close();
  console.log([...new Set(seen)].filter((e) => e !== "change:in.txt").join(" "));
  fs.rmSync(d, { recursive: true });
})();
EOF2
check_run links 0 "rename:late rename:in.txt" "" links.cjs
# A device in a watched folder is an entry only: the watch never opens it (opening some devices acts
# on them), and the folder's other files are still heard.
if mkdir -p "$work/specials" && rm -f "$work/specials/null" && mknod "$work/specials/null" c 1 3 2>/dev/null; then
cat > specials.cjs <<'EOF2'
const fs = require("fs");
const { until } = require("./helpers.cjs");
const d = process.argv[2];
fs.writeFileSync(d + "/a.txt", "1");
const seen = [];
const w = fs.watch(d, (type, name) => seen.push(type + ":" + name));
(async () => {
  await new Promise((resolve) => setTimeout(resolve, 100));
  const open = fs.readdirSync("/proc/self/fd").map((fd) => { try { return fs.readlinkSync("/proc/self/fd/" + fd); } catch { return ""; } });
  console.log("device open:", open.includes(d + "/null"));
  fs.appendFileSync(d + "/a.txt", "2");
  await until(seen, ["change:a.txt"]);
  w.close();
  console.log(seen.includes("change:a.txt"));
})();
EOF2
check_kiv specials 0 "device open: false
true" "" run specials.cjs "$work/specials"
else
  echo "specials: skipped (making a device node needs root)"
fi
exit $((failures > 0))
