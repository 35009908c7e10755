# A build whose requesting VM goes away while the build waits on it (a plugin's onResolve or onLoad
# still running, a macro call or a plugin request still queued behind a busy script, a macro that
# never returns with more calls after it) fails instead of waiting for ever, and the one Bundler
# thread goes on: a later build in the parent finishes. process.exit() inside an onLoad ends the
# process. Each run has a time limit of its own; without
# the fix they hang.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

echo 'import x from "./other.js"; console.log(x);' > entry.js
echo 'export default "other";' > other.js
printf 'import { add } from "./macros.js" with { type: "macro" };\nconsole.log(add(1, 2));\n' > with_macro.js
cat > macros.js <<'EOF'
import { parentPort } from "node:worker_threads";
export function add(a, b) { return a + b; }
export function spin() { parentPort.postMessage("waiting"); for (;;) {} }
EOF
# The calls after the terminated one meet a VM that is stopping.
printf 'import { spin, add } from "./macros.js" with { type: "macro" };\nconsole.log(spin(), add(1, 2));\n' > spinning_macro.js

# The worker starts a build and tells the parent once the build waits on it; the worker then either
# waits in a plugin (the request is being answered) or spins (the request is still queued).
cat > worker.mjs <<'EOF'
import { parentPort, workerData } from "node:worker_threads";
const { mode } = workerData;
const never = () => new Promise(() => {});
const spin = () => { parentPort.postMessage("waiting"); for (;;) {} };
const plugin = { name: "slow", setup(build) {
  if (mode === "onLoad")
    build.onLoad({ filter: /other\.js$/ }, () => { parentPort.postMessage("waiting"); return never(); });
  if (mode === "onResolve")
    build.onResolve({ filter: /other/ }, () => { parentPort.postMessage("waiting"); return never(); });
  if (mode === "entry")
    build.onResolve({ filter: /entry/ }, () => { parentPort.postMessage("waiting"); return never(); });
  if (mode === "queued")
    build.onLoad({ filter: /other\.js$/ }, () => ({ contents: "export default 1;" }));
  if (mode === "exit")
    build.onLoad({ filter: /other\.js$/ }, () => { parentPort.postMessage("waiting"); process.exit(7); });
} };
const entry = { macro: "./with_macro.js", macro_spin: "./spinning_macro.js" }[mode] ?? "./entry.js";
Kiv.build({ entrypoints: [entry], plugins: mode.startsWith("macro") ? undefined : [plugin] }).then(
  () => parentPort.postMessage("built"), (error) => parentPort.postMessage("failed " + error.message));
// Busy from the start, so the build's requests wait in the worker's queue.
if (mode === "queued" || mode === "macro") spin();
EOF
cat > parent.mjs <<'EOF'
import { Worker } from "node:worker_threads";
const mode = process.argv[2];
const worker = new Worker(new URL("./worker.mjs", import.meta.url), { workerData: { mode } });
const code = await new Promise((resolve) => {
  worker.on("message", (message) => {
    if (message !== "waiting") { console.log("unexpected", message); return; }
    // That worker ends itself with its own code: a terminate() sent now would race its
    // process.exit() and, landing first, end it with 1.
    if (mode === "exit") return;
    // A moment more so that a queued request is surely in the worker's queue.
    setTimeout(() => worker.terminate(), mode === "queued" || mode === "macro" ? 300 : 0);
  });
  worker.on("exit", resolve);
});
const plugin = { name: "quick", setup(build) {
  build.onLoad({ filter: /other\.js$/ }, () => ({ contents: 'export default "from the parent";' }));
} };
const result = await Kiv.build({ entrypoints: ["./entry.js"], plugins: [plugin] });
console.log(mode, code, result.success, (await result.outputs[0].text()).includes("from the parent"));
// Builds after that one work too, with and without macros.
const again = await Kiv.build({ entrypoints: ["./with_macro.js"] });
console.log((await again.outputs[0].text()).includes("console.log(3)"));
EOF
for mode in onLoad onResolve entry queued macro macro_spin exit; do
    expected_code=1
    [ "$mode" = exit ] && expected_code=7
    actual=$(timeout 30 "$KIV" parent.mjs "$mode" 2>&1)
    status=$?
    [ "$status" = 0 ] || fail "$mode: status $status"
    [ "$actual" = "$mode $expected_code true true
true" ] || fail "$mode: $actual"
done

# On the main thread: a build nobody awaits, and process.exit() from its plugin. The exit code is
# the plugin's and the process ends.
cat > exit_in_load.mjs <<'EOF'
Kiv.build({ entrypoints: ["./entry.js"], plugins: [{ name: "leaving", setup(build) {
  build.onLoad({ filter: /other\.js$/ }, () => { console.log("leaving"); process.exit(5); });
} }] });
EOF
actual=$(timeout 30 "$KIV" exit_in_load.mjs 2>&1)
status=$?
[ "$status" = 5 ] || fail "process.exit in onLoad: status $status"
[ "$actual" = leaving ] || fail "process.exit in onLoad: $actual"

# The same while an asynchronous onLoad is pending and a second build is queued behind the first.
cat > exit_while_pending.mjs <<'EOF'
const plugin = { name: "pending", setup(build) {
  build.onLoad({ filter: /other\.js$/ }, () => new Promise(() => { setTimeout(() => process.exit(6), 20); }));
} };
Kiv.build({ entrypoints: ["./entry.js"], plugins: [plugin] });
Kiv.build({ entrypoints: ["./entry.js"], plugins: [plugin] });
EOF
timeout 30 "$KIV" exit_while_pending.mjs >/dev/null 2>&1
status=$?
[ "$status" = 6 ] || fail "process.exit while onLoad pends: status $status"

[ "$failures" = 0 ] || exit 1
