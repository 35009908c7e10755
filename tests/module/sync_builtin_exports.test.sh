# module.syncBuiltinESMExports() gives the named exports of the built-in modules imported so far the
# current values of their exports objects, as node does: a replaced function, a getter's value, and
# undefined for a property deleted since; the default export stays the exports object.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > probe.mjs <<'EOF2'
import { syncBuiltinESMExports } from "node:module";
import fs, { readFile } from "node:fs";
import * as events from "events";
const original = fs.readFile;
const show = (label) => console.log(label, typeof readFile === "function" ? (readFile === original ? "original" : "replaced") : String(readFile));
show("before");
fs.readFile = () => 1;
syncBuiltinESMExports();
show("assigned");
let count = 0;
Object.defineProperty(fs, "readFile", { get: () => ++count, configurable: true });
syncBuiltinESMExports();
show("getter");
delete fs.readFile;
syncBuiltinESMExports();
show("deleted");
fs.readFile = original;
syncBuiltinESMExports();
show("restored");
console.log(events.default === (await import("events")).default);
EOF2
check_run sync 0 "before original
assigned replaced
getter 1
deleted undefined
restored original
true" "" probe.mjs

exit $((failures > 0))
