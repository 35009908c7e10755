# ES modules that call a require they do not declare get it from import.meta: the printed text
# starts with `var {require}=import.meta;`, and the module summary the loader hands the engine
# must declare that var and read import.meta as the text does (a missing one crashed the run).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# One file per extension and form: <file>|<expected output>|<source>.
mkdir -p pkg
cat > pkg/dep.cjs <<'EOF'
module.exports = { value: 7 };
EOF
while IFS='|' read -r file want source; do
  printf '%b\n' "$source" > "$file"
  check_run "bare-$file" 0 "$want" "" "$file"
done <<'EOF'
a.ts|function|export {};\nconsole.log(typeof require);
a.mts|function|export {};\nconsole.log(typeof require);
a.mjs|function|console.log(typeof require);
a.js|function|export const x = 1;\nconsole.log(typeof require);
a.tsx|7|export {};\nconsole.log(require("./pkg/dep.cjs").value);
meta.mjs|function|console.log(typeof import.meta.require);
same.mjs|true|export const req = require;\nconsole.log(req === import.meta.require);
equals.mts|7 true|import dep = require("./pkg/dep.cjs");\nexport {};\nconsole.log(dep.value, require.resolve("./pkg/dep.cjs").endsWith("dep.cjs"));
tla.ts|7|export {};\nconst dep = await Promise.resolve(require("./pkg/dep.cjs"));\nconsole.log(dep.value);
EOF

# require works, next to top-level var, let, const, function and class declarations.
cat > decls.ts <<'EOF'
import { value } from "./pkg/dep.cjs";
var counter: number = 1;
let label = "n";
const fromRequire = require("./pkg/dep.cjs").value;
function twice(x: number): number { return x * 2; }
class Box { constructor(public v: number) {} }
export { counter };
console.log(label, counter, twice(fromRequire), new Box(3).v, value === require("./pkg/dep.cjs").value);
EOF
check_run decls 0 "n 1 14 3 true" "" decls.ts

# A function of the module that reads require while a module it imports is still evaluating: the
# var is declared (undefined) but not set yet.
cat > cycle_a.mjs <<'EOF'
import "./cycle_b.mjs";
export function kind() {
  try { return require("./pkg/dep.cjs").value; } catch (e) { return e.constructor.name; }
}
console.log("a", kind());
EOF
cat > cycle_b.mjs <<'EOF'
import { kind } from "./cycle_a.mjs";
console.log("b", kind());
EOF
check_run cycle 0 "b TypeError
a 7" "" cycle_a.mjs

# The other CommonJS names: an ES module has no module or exports, and __dirname and __filename
# name its own directory and file.
cat > cjs_names.mjs <<'EOF'
export {};
console.log(typeof module, typeof exports, __dirname === import.meta.dirname, __filename === import.meta.filename);
EOF
check_run cjs-names 0 "undefined undefined true true" "" cjs_names.mjs

# A module big enough for the transpiler cache: the summary stored with the cached text declares
# the var too, so the second run (a cache hit) links as the first.
{
  echo 'export const big = require("./pkg/dep.cjs").value;'
  for i in $(seq 1 200); do echo "export const filler_$i: string = \"filler line $i of the cached module\";"; done
  echo 'console.log(big, filler_200.length);'
} > big.ts
export KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache"
check_run big-first 0 "7 36" "" big.ts
[ -n "$(ls "$work/cache")" ] || { echo "big.ts: nothing was cached"; failures=$((failures + 1)); }
check_run big-cached 0 "7 36" "" big.ts
unset KIV_RUNTIME_TRANSPILER_CACHE_PATH

exit $((failures > 0))
