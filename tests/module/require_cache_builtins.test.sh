# require.cache lists the modules of files only: the runtime's helper module that lowered syntax
# loads (kiv:wrap) and the built-in modules stay out of its keys, `in` and reads, while evaluated ES
# modules of files and keys a script stored itself are still there.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Printed keys: a file of this folder by its base name, anything else as it stands.
cat > show.cjs <<'EOF'
module.exports = (keys) => keys.map((k) => (k.startsWith("/") ? k.slice(k.lastIndexOf("/") + 1) : "<" + k + ">")).join(" ");
EOF

# A CommonJS TypeScript file with decorators and private members loads kiv:wrap through its wrapper.
cat > lowered.cts <<'EOF'
const util = require("node:util");
const show = require("./show.cjs");
function tag(value: any, context: ClassDecoratorContext) { value.tagged = String(context.name); }
@tag
class Box { #v = 1; static peek(b: Box) { return b.#v; } }
const keys = Object.keys(require.cache);
console.log((Box as any).tagged, Box.peek(new Box()), typeof util);
console.log(show(keys));
console.log(["kiv:wrap", "node:util", "util", "module"].map((k) => (k in require.cache) + ":" + typeof require.cache[k]).join(" "));
require.cache["fs"] = { exports: "mine" } as any;
console.log(show(Object.keys(require.cache)), "fs" in require.cache, require("fs"));
EOF
check_run lowered_cts 0 "Box 1 object
lowered.cts show.cjs
false:undefined false:undefined false:undefined false:undefined
lowered.cts show.cjs <fs> true mine" "" lowered.cts

# An ES module graph with a lowered TypeScript module: the file modules are listed after the
# CommonJS entries, the helper and built-in modules are not.
cat > dep.ts <<'EOF'
function logged(value: any, context: ClassMethodDecoratorContext) { return value; }
export class Thing { @logged get() { return "thing"; } }
EOF
cat > main.mjs <<'EOF'
import { createRequire } from "node:module";
import { Thing } from "./dep.ts";
import "node:util";
const require = createRequire(import.meta.url);
const show = require("./show.cjs");
console.log(new Thing().get(), show(Object.keys(require.cache)));
console.log("kiv:wrap" in require.cache, require.cache["kiv:wrap"], require.cache[import.meta.filename].id === import.meta.filename);
EOF
check_run esm_graph 0 "thing show.cjs main.mjs dep.ts
false undefined true" "" main.mjs

exit $((failures > 0))
