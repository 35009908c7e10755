# A package written into node_modules by the program itself, after the folders it is looked for in
# were listed (by the first require, or by a failed one), is found by the next require or import,
# as in node: the failed lookup looks at those folders again when they changed.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
project written
cat > main.mjs <<'EOF2'
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(import.meta.url);
const write = (name, text) => {
  fs.mkdirSync(path.dirname(path.join(here, name)), { recursive: true });
  fs.writeFileSync(path.join(here, name), text);
};
const attempt = (name, load) => { try { return load(); } catch (e) { return e.code; } };
// No node_modules at all yet: the first require fails, then the package is written.
console.log("before", attempt("a", () => require("a")));
write("node_modules/a/index.js", 'module.exports = "a";');
console.log("after", attempt("a", () => require("a")));
// node_modules now listed: a second package beside it, one with a main field, a scoped one.
write("node_modules/b/package.json", '{ "name": "b", "main": "lib/b.js" }');
write("node_modules/b/lib/b.js", 'module.exports = "b";');
console.log("main field", require("b"));
console.log("scoped before", attempt("@s/c", () => require("@s/c")));
write("node_modules/@s/c/index.js", 'module.exports = "@s/c";');
console.log("scoped after", require("@s/c"));
// A file written later inside a package folder already listed, named by a subpath.
console.log("subpath before", attempt("b/lib/x", () => require("b/lib/x")));
write("node_modules/b/lib/x.js", 'module.exports = "b/lib/x";');
console.log("subpath after", attempt("b/lib/x", () => require("b/lib/x")));
// The same for the target of an "exports" entry.
write("node_modules/e/package.json", '{ "name": "e", "exports": { "./g": "./lib/g.js", "./h": "./lib/h.js" } }');
write("node_modules/e/lib/h.js", 'module.exports = "e/h";');
console.log("exports", require("e/h"), attempt("e/g", () => require("e/g")));
write("node_modules/e/lib/g.js", 'module.exports = "e/g";');
console.log("exports after", attempt("e/g", () => require("e/g")));
write("node_modules/d/index.mjs", 'export default "d";');
write("node_modules/d/package.json", '{ "name": "d", "exports": "./index.mjs" }');
console.log("import", (await import("d")).default);
EOF2
want='before MODULE_NOT_FOUND
after a
main field b
scoped before MODULE_NOT_FOUND
scoped after @s/c
subpath before MODULE_NOT_FOUND
subpath after b/lib/x
exports e/h MODULE_NOT_FOUND
exports after e/g
import d'
check_kiv written 0 "$want" "" run main.mjs
rm -rf node_modules
if command -v node >/dev/null; then
  got=$(timeout 20 node main.mjs 2>&1)
  [ "$got" = "$want" ] || { printf 'node prints otherwise:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
exit $((failures > 0))
