# The built-in modules written in script, through the module loader: one exports object per module
# and global object for `require` and `import` by bare and "node:" names, named imports from its
# own properties, modules that require other built-in modules, and errors that name their module.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > shared.mjs <<'EOF2'
import path, { join, posix as posixNamed } from "node:path";
import bare from "path";
import * as star from "node:path";
import posix from "node:path/posix";
import win32 from "path/win32";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
console.log(path === bare, path === require("path"), require("path") === require("node:path"));
console.log(join === path.join, posixNamed === path, star.default === path, star.sep, typeof star.resolve);
console.log(posix === path.posix, win32 === path.win32, require("node:path/win32") === win32, path.win32.posix === path);
const again = await import("node:path");
console.log(again.default === path, again.join === path.join);
EOF2
check_run shared 0 "true true true
true true true / function
true true true true
true true" "" shared.mjs

# CommonJS sees the same object, and a worker has its own global object and so its own module.
cat > inner.mjs <<'EOF2'
import p from "node:path";
postMessage(String(p.marker) + " " + p.join("a", "b"));
EOF2
cat > worker.cjs <<'EOF2'
const path = require("node:path");
path.marker = 1;
const worker = new Worker(require("path").join(__dirname, "inner.mjs"));
worker.onmessage = (event) => { console.log(require("path").marker, event.data); worker.terminate(); };
EOF2
check_run worker 0 "1 undefined a/b" "" worker.cjs

# Errors of built-in modules are Node-style (code, class) and their stacks read as node's.
cat > errors.cjs <<'EOF2'
const path = require("path");
for (const call of [() => path.join("a", 1), () => path.win32.resolve(null), () => path.format("x"), () => path.basename("a", 5)]) {
  try { call(); } catch (e) { console.log(e.name, e.code, e.message); console.log(e.stack.split("\n").slice(0, 2).join(" | ")); }
}
EOF2
check_run errors 0 'TypeError ERR_INVALID_ARG_TYPE The "path" property must be of type string, got number
TypeError: The "path" property must be of type string, got number |     at join (<anonymous>)
TypeError ERR_INVALID_ARG_TYPE The "paths[0]" property must be of type string, got object
TypeError: The "paths[0]" property must be of type string, got object |     at resolve (<anonymous>)
TypeError ERR_INVALID_ARG_TYPE The "pathObject" property must be of type object, got string
TypeError: The "pathObject" property must be of type object, got string |     at format (<anonymous>)
TypeError ERR_INVALID_ARG_TYPE The "ext" property must be of type string, got number
TypeError: The "ext" property must be of type string, got number |     at basename (<anonymous>)' "" errors.cjs

# node:inspector and node:wasi load without their engine parts: inspector's sessions connect in
# process and answer as node's do, waiting for a debugger needs an open inspector, open() listens
# (on a free port here) until close(), and what needs WASI's missing part throws node's error.
cat > unavailable.cjs <<'EOF2'
const inspector = require("node:inspector");
const promises = require("node:inspector/promises");
const { WASI } = require("node:wasi");
console.log(Object.keys(promises).join(), inspector.url(), inspector.close(), typeof inspector.console.log);
const session = new inspector.Session();
for (const call of [() => inspector.waitForDebugger(), () => session.connect(), () => session.post("Runtime.enable"),
  () => session.post(1), () => new WASI({ version: "x" }), () => new WASI({ version: "preview1" })])
  try { call(); console.log("returned"); } catch (e) { console.log(e.name, e.code); }
session.disconnect();
inspector.open(0, "127.0.0.1");
console.log("open", inspector.url().startsWith("ws://127.0.0.1:"));
inspector.close();
console.log("closed", inspector.url());
new promises.Session().post("Profiler.enable").catch((e) => console.log("rejected", e.code));
EOF2
check_run unavailable 0 'open,close,url,waitForDebugger,console,Session,Network undefined undefined function
Error ERR_INSPECTOR_NOT_ACTIVE
returned
returned
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_VALUE
TypeError ERR_FEATURE_UNAVAILABLE_ON_PLATFORM
open true
closed undefined
rejected ERR_INSPECTOR_NOT_CONNECTED' "" unavailable.cjs
exit $((failures > 0))
