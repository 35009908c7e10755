# A module that requires the same file again and again gets it from its memo of resolutions, which
# must answer as node does: the same exports, loaded once and listed once in module.children, until
# require.cache loses the file (then resolved and loaded afresh), whatever became of the file on disk
# meanwhile; and the memo must give way to what may answer otherwise (Module._load,
# Module._resolveFilename, a virtual module).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# fixture <dir>: modules that count their loads in `loads`, a symlink, a package with "exports".
fixture() {
  rm -rf "$work/$1"; mkdir -p "$work/$1"
  (
    cd "$work/$1" || exit 1
    mkdir -p sub real node_modules/pkg/lib node_modules/virt
    counting() { printf 'loads["%s"] = (loads["%s"] || 0) + 1; module.exports = { name: "%s" };\n' "$1" "$1" "$1"; }
    for name in dep again swap gone gone2 made sub/dep real/target loop plug; do counting "$name" > "$name.js"; done
    ln -s real/target.js link.js
    echo '{ "name": "pkg", "exports": { ".": "./lib/main.js", "./feature": "./lib/feature.js" } }' > node_modules/pkg/package.json
    counting pkg > node_modules/pkg/lib/main.js
    counting pkg/feature > node_modules/pkg/lib/feature.js
    counting virt > node_modules/virt/index.js
    echo 'module.exports = "other";' > other.js
    echo 'module.exports = () => require("./dep");' > sub/user.js
  )
}

# The rows node answers too; each prints what it found, node's output below.
cat > "$work/rows.js" <<'EOF2'
const fs = require("fs");
const path = require("path");
const Module = require("module");
const here = (text) => String(text).split(__dirname).join(".");
const write = (name, text) => fs.writeFileSync(path.join(__dirname, name), text);
const times = (n, run) => { let last; for (let i = 0; i < n; i++) last = run(); return last; };
globalThis.loads = {};
const rows = [
  // First, before module.children is read: neither the list behind it nor anything else may grow
  // by the call (it grew by 76 MB).
  ["2,000,000 requires keep the memory they had", () => {
    const before = process.memoryUsage().rss;
    times(2e6, () => require("./dep"));
    return process.memoryUsage().rss - before < 32 * 1048576;
  }],
  ["the same exports each time, one load, one child", () => {
    const first = require("./dep");
    return [times(1000, () => require("./dep")) === first, loads.dep, module.children.filter((m) => m.exports === first).length];
  }],
  ["each parent's folder answers its own ./dep", () => [require("./sub/user.js")().name, require("./dep").name, loads["sub/dep"]]],
  ["deleted from require.cache: loaded again", () => {
    require("./again");
    delete require.cache[require.resolve("./again")];
    require("./again");
    return [times(10, () => require("./again")).name, loads.again];
  }],
  ["require.cache entry replaced", () => {
    require("./swap");
    require.cache[require.resolve("./swap")] = { exports: "replaced" };
    return [times(10, () => require("./swap")), loads.swap];
  }],
  ["file removed after loading: still answered", () => {
    require("./gone");
    fs.unlinkSync(path.join(__dirname, "gone.js"));
    return [times(10, () => require("./gone")).name, loads.gone];
  }],
  ["file removed, then its cache entry: not read again", () => {
    require("./gone2");
    fs.unlinkSync(path.join(__dirname, "gone2.js"));
    delete require.cache[path.join(__dirname, "gone2.js")];
    try { return require("./gone2"); } catch (error) { return [/ENOENT/.test(error.code || error.message), loads.gone2]; }
  }],
  ["an exact file made after loading ./made.js", () => {
    require("./made");
    write("made", "module.exports = 'exact'");
    return [times(10, () => require("./made")).name, loads.made];
  }],
  ["a symlink is its target", () => [require("./link") === require("./real/target"), here(require.resolve("./link")), times(10, () => require("./link")).name, loads["real/target"]]],
  ["package exports, again and again", () => [require("pkg").name, times(10, () => require("pkg")) === require("pkg"), require("pkg/feature").name, loads.pkg, loads["pkg/feature"]]],
  ["package exports still hide the file", () => { require("pkg"); try { return require("pkg/lib/main.js"); } catch (error) { return "thrown"; } }],
  ["Module._load replaced after loading sees every require", () => {
    require("./loop");
    const original = Module._load;
    let calls = 0;
    Module._load = function () { calls++; return original.apply(this, arguments); };
    try { times(5, () => require("./loop")); } finally { Module._load = original; }
    return [calls, loads.loop];
  }],
];
for (const [name, run] of rows) {
  let shown;
  try { shown = JSON.stringify(run()); } catch (error) { shown = error.code + " " + here(error.message.split("\n")[0]); }
  console.log(name + ": " + here(shown));
}
EOF2
rows_out='2,000,000 requires keep the memory they had: true
the same exports each time, one load, one child: [true,1,1]
each parent'"'"'s folder answers its own ./dep: ["sub/dep","dep",1]
deleted from require.cache: loaded again: ["again",2]
require.cache entry replaced: ["replaced",1]
file removed after loading: still answered: ["gone",1]
file removed, then its cache entry: not read again: [true,1]
an exact file made after loading ./made.js: ["made",1]
a symlink is its target: [true,"./real/target.js","real/target",1]
package exports, again and again: ["pkg",true,"pkg/feature",1,1]
package exports still hide the file: "thrown"
Module._load replaced after loading sees every require: [5,1]'
fixture rows; cp "$work/rows.js" "$work/rows/main.js"
check_run rows 0 "$rows_out" "" rows/main.js
if command -v node >/dev/null; then
  fixture node_rows; cp "$work/rows.js" "$work/node_rows/main.js"
  got=$(cd "$work/node_rows" && timeout "$check_timeout" node main.js 2>&1)
  if [ "$got" != "$rows_out" ]; then
    echo "rows: not node's output any more:"; diff <(printf '%s\n' "$got") <(printf '%s\n' "$rows_out")
    failures=$((failures + 1))
  fi
fi

# What answers before the files here: a replaced Module._resolveFilename is asked on every require
# (and the file answers again once it is put back), a virtual module registered later takes its name.
fixture hooks
cat > hooks/main.js <<'EOF2'
const Module = require("module");
const times = (n, run) => { let last; for (let i = 0; i < n; i++) last = run(); return last; };
globalThis.loads = {};
require("./plug");
const original = Module._resolveFilename;
let calls = 0;
Module._resolveFilename = function (request) { calls++; return request === "./plug" ? __dirname + "/other.js" : original.apply(this, arguments); };
console.log(JSON.stringify(times(5, () => require("./plug"))), calls);
Module._resolveFilename = original;
console.log(JSON.stringify(times(5, () => require("./plug"))), loads.plug);
console.log(JSON.stringify(times(5, () => require("virt"))));
Kiv.plugin({ setup(build) { build.module("virt", () => ({ exports: { default: "virtual" }, loader: "object" })); } });
console.log(JSON.stringify(times(5, () => require("virt"))), loads.virt);
EOF2
check_run hooks 0 '"other" 5
{"name":"plug"} 1
{"name":"virt"}
{"default":"virtual"} 1' "" hooks/main.js

exit $((failures > 0))
