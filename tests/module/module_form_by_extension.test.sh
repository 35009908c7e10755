# Which form a file runs in: ".mjs" and ".mts" are ES modules whatever names they use (`module` and
# `exports` are plain free names there, as in Node); a TypeScript file's form is that of the code left
# once imports used only as types are dropped; a ".js" file of a "type": "module" package that uses
# `module.exports` stays CommonJS. `require.main` of an ES entry is undefined. A ".js" file that
# imports is an ES module although it tests `typeof module` (a UMD guard), as in Node, and the uses
# such a test guards (`module.exports = x` inside the `if`, the right of `&&`, a branch of `?:`) do
# not make it CommonJS either; those rows are node's output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > shape.ts <<'EOF2'
export interface Shape { n: number }
EOF2
printf 'export const c = 2;\n' > value.mjs
mkdir -p typed
cat > typed/package.json <<'EOF2'
{ "type": "module" }
EOF2

# file | contents | exit code | expected output | text standard error must contain
cases=(
"free_names.mjs|console.log(typeof module, typeof exports);|0|undefined undefined|"
"free_names.mts|const kinds: string[] = [typeof module, typeof exports]; console.log(kinds.join(' '));|0|undefined undefined|"
"assigns_module.mjs|console.log('runs as a module');
module.exports = 1;|1|runs as a module|ReferenceError"
"value_import_as_type.cts|import { Shape } from './shape';
const s: Shape = { n: 2 };
module.exports = s;
console.log(typeof require, s.n);|0|function 2|"
"type_only_import.cts|import type { Shape } from './shape';
const s: Shape = { n: 1 };
module.exports = s;
console.log(typeof require, s.n);|0|function 1|"
"only_type_imports.cts|import { Shape } from './shape';
const s: Shape = { n: 3 };
console.log(typeof module, typeof exports, s.n);|0|object object 3|"
"typed/commonjs_in_module_package.js|module.exports = 5;
console.log(typeof module, module.exports);|0|object 5|"
"main_of_es_entry.mjs|import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
console.log(require.main, typeof import.meta.main);|0|undefined boolean|"
"main_of_commonjs_entry.cjs|console.log(require.main === module);|0|true|"
"umd_guards_beside_import.js|import { c } from './value.mjs';
console.log(typeof module !== 'undefined', typeof exports, c);|0|false undefined 2|"
"guard_without_import.js|console.log(typeof module, typeof exports);|0|object object|"
"umd_guard_and_use_beside_import.js|import { c } from './value.mjs';
if (typeof module !== 'undefined') console.log(module.id);
else console.log('ES module', c);|0|ES module 2|"
"umd_if_beside_import.js|import { c } from './value.mjs';
const x = { c };
if (typeof module === 'object') module.exports = x;
console.log('ran', typeof module, x.c);|0|ran undefined 2|"
"typed/umd_if_beside_import.js|import { c } from '../value.mjs';
const x = { c };
if (typeof module === 'object') module.exports = x;
else console.log('ES module', typeof module, x.c);|0|ES module undefined 2|"
"typed/umd_wrapper_beside_import.js|import { c } from '../value.mjs';
(function (root, factory) {
  if (typeof exports === 'object' && typeof module !== 'undefined') module.exports = factory();
  else if (typeof define === 'function') define([], factory);
  else root.lib = factory();
})(globalThis, () => c);
console.log(globalThis.lib);|0|2|"
"typed/umd_logical_beside_import.js|import { c } from '../value.mjs';
typeof module === 'object' && module.exports && (module.exports.c = c);
const kind = typeof exports !== 'undefined' ? exports.kind : 'none';
console.log(kind, typeof module !== 'undefined' ? module.id : c);|0|none 2|"
"typed/unguarded_beside_import.js|import { c } from '../value.mjs';
if (typeof module === 'object') console.log(c);
module.exports = c;|1||Cannot use import statement with CommonJS-only features"
)

for row in "${cases[@]}"; do
  IFS='|' read -r -d '' file contents code want err <<<"$row" || true
  want=${want%$'\n'}
  err=${err%$'\n'}
  printf '%s\n' "$contents" > "$file"
  check_run "${file//\//_}" "$code" "$want" "$err" "$file"
  # Node runs the guarded rows of the module package the same way.
  if [[ $file == umd_* || $file == typed/umd_* ]] && command -v node >/dev/null; then
    printf '%s\n' "$want" > "${file%.js}.out"
    check_node_output "$file" "${file%.js}.out"
  fi
done

# A required .cts whose only import is used as a type loads as CommonJS (it used to be refused with
# "Cannot use import statement with CommonJS-only features").
cat > requires_cts.cjs <<'EOF2'
console.log(require("./value_import_as_type.cts").n, require("./type_only_import.cts").n);
EOF2
check_run requires_cts 0 "function 2
function 1
2 1" "" requires_cts.cjs

exit $((failures > 0))
