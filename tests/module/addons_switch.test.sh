# --no-addons: the "node-addons" export condition is gone (import and require, the main thread and
# workers that inherit or pass the option) and process.dlopen refuses with node's error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30

mkdir -p node_modules/pick
cat > node_modules/pick/package.json <<'EOF2'
{ "name": "pick", "exports": { ".": { "node-addons": "./addons.js", "default": "./plain.js" } } }
EOF2
printf 'module.exports = "addons";\n' > node_modules/pick/addons.js
printf 'module.exports = "plain";\n' > node_modules/pick/plain.js

cat > pick.mjs <<'EOF2'
import { createRequire } from "node:module";
import { Worker } from "node:worker_threads";
const require = createRequire(import.meta.url);
const imported = (await import("pick")).default;
let dlopen;
try { process.dlopen({ exports: {} }, "/nonexistent.node"); } catch (e) { dlopen = e.code; }
console.log(require("pick"), imported, dlopen);
const body = 'require("node:worker_threads").parentPort.postMessage(require("pick"))';
for (const execArgv of [undefined, [], ["--no-addons"]]) {
  const worker = new Worker(body, { eval: true, execArgv });
  const [message] = await Promise.all([new Promise((resolve) => worker.once("message", resolve)), new Promise((resolve) => worker.once("exit", resolve))]);
  console.log(JSON.stringify(execArgv), message);
}
EOF2
check 0 'addons addons ERR_DLOPEN_FAILED
undefined addons
[] addons
["--no-addons"] plain' pick.mjs
check 0 'plain plain ERR_DLOPEN_DISABLED
undefined plain
[] addons
["--no-addons"] plain' --no-addons pick.mjs

[ "$failures" -eq 0 ]
