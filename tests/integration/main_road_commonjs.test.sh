# CommonJS and ES modules used together, both ways: default and named imports of CommonJS files,
# createRequire, require of JSON and of ES modules and TypeScript, TypeScript's `import x = require()`
# and `export =`; the rows node can run print what node with the TypeScript loader prints.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > counter.cjs <<'EOF'
let count = 0;
Object.defineProperty(exports, "count", { enumerable: true, get: function () { return count; } });
exports.increment = function () { count++; };
exports.label = "ctr";
EOF
cat > fn.cjs <<'EOF'
module.exports = function double(n) { return n * 2; };
module.exports.extra = "x";
EOF
echo '{ "port": 8080 }' > conf.json
cat > uses-json.cjs <<'EOF'
const conf = require("./conf.json");
exports.answer = conf.port + 1;
exports.kind = typeof module + ":" + typeof exports + ":" + (require.main === module);
EOF
cat > main.mts <<'EOF'
import { createRequire } from "node:module";
import counter, { increment, label } from "./counter.cjs";
import fn from "./fn.cjs";
import * as ns from "./counter.cjs";
import conf from "./conf.json" with { type: "json" };
const require = createRequire(import.meta.url);
console.log("default", typeof counter, counter.count, label, typeof fn, fn(2), fn.extra);
increment();
console.log("shared", counter.count, ns.count, require("./counter.cjs") === counter, ns.default === counter);
console.log("namespace", Object.keys(ns).filter((k) => k !== "module.exports").sort().join(","));
const json = require("./conf.json");
console.log("json", json.port, json === require("./conf.json"), conf.port);
console.log("resolve", require.resolve("./fn.cjs").endsWith("/fn.cjs"), typeof require.cache);
const back = require("./uses-json.cjs");
console.log("from cjs", back.answer, back.kind);
try { require("./nothing-here"); } catch (e: any) { console.log("missing", e.code); }
EOF
# A namespace's named exports are read once, when the CommonJS module has run: not live. (Newer
# node versions add a "module.exports" name to the namespace.)
agree esm_uses_cjs 0 "default object 0 ctr function 4 x
shared 1 0 true true
namespace count,default,increment,label
json 8080 true 8080
resolve true object
from cjs 8081 object:object:false
missing MODULE_NOT_FOUND" "" main.mts

# What node does not do (or not in every version): a CommonJS file requiring an ES module and a
# TypeScript file, and an exports object marked __esModule, whose `default` is the default import.
cat > esm-lib.mjs <<'EOF'
export const answer = 42;
export default function hello() { return "hello"; }
EOF
cat > typed.ts <<'EOF'
export const fromTs: string = "typed";
export default class Greeter { hi(): string { return "hi"; } }
EOF
cat > entry.cjs <<'EOF'
const esm = require("./esm-lib.mjs");
console.log("esm", esm.answer, esm.default(), Object.keys(esm).join());
const ts = require("./typed");
console.log("ts", ts.fromTs, new ts.default().hi());
const { createRequire } = require("node:module");
console.log("same", createRequire(__filename)("./counter.cjs") === require("./counter.cjs"));
console.log("main", require.main === module, module.id, typeof __dirname);
EOF
check_run cjs_uses_esm 0 "esm 42 hello answer,default
ts typed hi
same true
main true . string" "" entry.cjs

cat > marked.cjs <<'EOF'
Object.defineProperty(exports, "__esModule", { value: true });
exports.default = "the default";
exports.flag = true;
EOF
echo 'import marked, { flag } from "./marked.cjs"; import * as all from "./marked.cjs"; console.log(marked, flag, "__esModule" in all);' > marked.mjs
check_run es_module_marker 0 "the default true false" "" marked.mjs

# TypeScript's CommonJS forms: `import x = require()` and `export =` make a CommonJS module, which
# require() and import both reach.
cat > shape.cts <<'EOF'
import counter = require("./counter.cjs");
import conf = require("./conf.json");
counter.increment();
export = { count: counter.count, port: conf.port, kind: typeof module };
EOF
echo 'import shape from "./shape.cts"; console.log("import", shape.count, shape.port, shape.kind);' > import-equals.mts
agree import_export_equals 0 "import 1 8080 object" "" import-equals.mts
echo 'const shape = require("./shape.cts"); console.log("require", shape.count, shape.port, shape.kind);' > require-equals.cjs
check_run require_export_equals 0 "require 1 8080 object" "" require-equals.cjs

# Top-level `this`: the exports object in CommonJS, undefined in an ES module, also in an .mjs or .mts
# file that neither imports nor exports.
mkdir this
echo 'const f = () => this; console.log("mjs", this, f());' > this/plain.mjs
echo 'const f = (): unknown => this; console.log("mts", this, f());' > this/plain.mts
echo 'exports.a = 1; console.log("cjs", this === module.exports, JSON.stringify(this));' > this/plain.cjs
for entry in plain.mjs plain.mts plain.cjs; do
  case $entry in
    *.cjs) want='cjs true {"a":1}' ;;
    *) want="${entry#plain.} undefined undefined" ;;
  esac
  agree "this_$entry" 0 "$want" "" "this/$entry"
done

# A CommonJS cycle sees the partial exports, require.cache entries can be dropped and loaded again,
# import() of CommonJS, broken JSON through both loaders, import.meta's node members.
mkdir more
cat > more/cache.mjs <<'EOF'
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
console.log("meta", import.meta.dirname === process.cwd(), import.meta.filename.endsWith("/cache.mjs"), import.meta.resolve("./a.cjs").startsWith("file:///"), import.meta.resolve("./a.cjs").endsWith("/a.cjs"));
const a = require("./a.cjs");
console.log("cycle", a.fromB, a.done, require("./b.cjs").sawA);
delete require.cache[require.resolve("./count.cjs")];
const c1 = require("./count.cjs");
delete require.cache[require.resolve("./count.cjs")];
const c2 = require("./count.cjs");
console.log("cache", c1 === c2, globalThis.loads);
const dyn = await import("./a.cjs");
console.log("dynamic cjs", dyn.default === a, dyn.done);
try { require("./broken.json"); } catch (e) { console.log("bad json", e.name); }
try { await import("./broken.json", { with: { type: "json" } }); } catch (e) { console.log("bad json import", e.name); }
const text = require("./data.json");
console.log("json", text.items.length);
EOF
cat > more/a.cjs <<'EOF'
exports.early = true;
const b = require("./b.cjs");
exports.fromB = b.sawA;
exports.done = true;
EOF
cat > more/b.cjs <<'EOF'
const a = require("./a.cjs");
exports.sawA = JSON.stringify(a);
EOF
cat > more/count.cjs <<'EOF'
globalThis.loads = (globalThis.loads ?? 0) + 1; module.exports = {};
EOF
cat > more/broken.json <<'EOF'
{ "bad": 
EOF
cat > more/data.json <<'EOF'
{ "items": [1, 2] }
EOF
cd more
agree cycle_and_cache 0 "meta true true true true
cycle {\"early\":true} true {\"early\":true}
cache false 2
dynamic cjs true true
bad json SyntaxError
bad json import SyntaxError
json 2" "" cache.mjs
cd "$work"

exit $((failures > 0))
