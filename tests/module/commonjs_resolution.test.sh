# Resolution of CommonJS files: the original Module._resolveFilename with and without `paths`, and
# the directory names a CommonJS module is given. `kiv run` on small fixture trees, comparing the
# exit code and the standard output exactly.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Module._resolveFilename and require.resolve with `paths`: a table of cases, each line the case's
# name and its answer (paths shown from the fixture directory) or the error's code and first line.
mkdir -p paths/lookup/node_modules/only paths/other/node_modules/only
echo 'module.exports = "lookup";' > paths/lookup/node_modules/only/index.js
echo 'module.exports = "other";' > paths/other/node_modules/only/index.js
echo 'module.exports = "near";' > paths/lookup/near.js
mkdir -p paths/node_modules/beside
echo 'module.exports = "beside";' > paths/node_modules/beside/index.js
cat > paths/main.js <<'EOF2'
const Module = require("module");
const here = (text) => typeof text === "string" ? text.split(__dirname).join(".") : text;
const cases = [
  ["bare from the first directory that has it", () => Module._resolveFilename("only", module, false, { paths: [__dirname + "/none", __dirname + "/other", __dirname + "/lookup"] })],
  ["relative against each directory", () => Module._resolveFilename("./near.js", module, false, { paths: [__dirname + "/other", __dirname + "/lookup"] })],
  ["built-in names stay built-in", () => Module._resolveFilename("fs", module, false, { paths: [__dirname + "/other"] })],
  ["empty paths finds nothing", () => Module._resolveFilename("only", module, false, { paths: [] })],
  ["empty paths does not fall back to the parent's", () => require.resolve("beside", { paths: [] })],
  ["empty paths, relative request", () => require.resolve("./lookup/near.js", { paths: [] })],
  ["relative directories from the working directory", () => require.resolve("./near.js", { paths: ["./paths/other", "paths/lookup"] })],
  ["not found in any", () => Module._resolveFilename("only", module, false, { paths: [__dirname + "/none"] })],
  ["paths must be an array", () => Module._resolveFilename("only", module, false, { paths: "nope" })],
  ["the request must be a string", () => Module._resolveFilename(5, module, false, { paths: [__dirname] })],
  ["no paths: from the parent", () => Module._resolveFilename("./lookup/near.js", module, false)],
  ["require.resolve with paths", () => require.resolve("only", { paths: [__dirname + "/lookup"] })],
  ["a replaced _resolveFilename passes paths on", () => {
    const original = Module._resolveFilename;
    Module._resolveFilename = function (request, parent, isMain) { return original.call(this, request, parent, isMain, { paths: [__dirname + "/other"] }); };
    try { return require("only"); } finally { Module._resolveFilename = original; }
  }],
];
for (const [name, run] of cases) {
  let shown;
  try { shown = here(run()); } catch (error) { shown = error.code + " " + here(error.message.split("\n")[0]); }
  console.log(name + ": " + shown);
}
EOF2
check_run paths 0 "bare from the first directory that has it: ./other/node_modules/only/index.js
relative against each directory: ./lookup/near.js
built-in names stay built-in: node:fs
empty paths finds nothing: MODULE_NOT_FOUND Cannot find package 'only' from './main.js'
empty paths does not fall back to the parent's: MODULE_NOT_FOUND Cannot find package 'beside' from './main.js'
empty paths, relative request: MODULE_NOT_FOUND Cannot find module './lookup/near.js' from './main.js'
relative directories from the working directory: ./lookup/near.js
not found in any: MODULE_NOT_FOUND Cannot find package 'only' from './main.js'
paths must be an array: ERR_INVALID_ARG_VALUE The property 'option.paths' is invalid. Received 'nope'
the request must be a string: ERR_INVALID_ARG_TYPE The \"id\" argument must be of type string. Received type number (5)
no paths: from the parent: ./lookup/near.js
require.resolve with paths: ./lookup/node_modules/only/index.js
a replaced _resolveFilename passes paths on: other" "" paths/main.js

exit $((failures > 0))
