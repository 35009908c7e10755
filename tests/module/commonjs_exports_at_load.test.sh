# An ES module that imports a CommonJS file `require` already loaded sees `module.exports` as the
# file's body left it, as node does: what a script put in `module.exports` (or `require.cache`) since
# does not reach the import, static or dynamic, default or named. What is kept is the exports object
# itself, not a copy: properties added to it later are seen through the default export.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

project at_load \
  one.cjs 'module.exports = 1;' \
  named.cjs 'module.exports = { a: 1 };' \
  mutate.cjs 'require("./one.cjs");
require.cache[require.resolve("./one.cjs")].exports++;
const named = require("./named.cjs");
require.cache[require.resolve("./named.cjs")].exports = { a: 2, b: 3 };' \
  late.cjs 'module.exports = "body";' \
  main.mjs 'import "./mutate.cjs";
import one from "./one.cjs";
import * as named from "./named.cjs";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
console.log(one, named.a, "b" in named);
require("./late.cjs");
require.cache[require.resolve("./late.cjs")].exports = "assigned";
console.log((await import("./late.cjs")).default);
const fresh = await import("./fresh.cjs");
console.log(fresh.default.value);' \
  fresh.cjs 'module.exports = { value: "fresh" };' \
  grows.cjs 'exports.early = 1;' \
  grows_main.mjs 'import { createRequire } from "node:module";
const grown = createRequire(import.meta.url)("./grows.cjs");
grown.late = 2;
const ns = await import("./grows.cjs");
console.log(Object.keys(ns.default).join(","), ns.default === grown);'
check_kiv static_and_dynamic 0 "1 1 false
body
fresh" "" run main.mjs
check_kiv same_object 0 "early,late true" "" run grows_main.mjs

exit $((failures > 0))
