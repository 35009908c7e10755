# Names a TypeScript module exports again may be types, which do not exist at run time: the module
# links, its namespace lacks them, and the values cross. A module that imports such a name as a
# value, or a JavaScript module that re-exports it, still fails with the engine's link error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > shapes.ts <<'EOF2'
export interface Shape { side: number }
export type Sides = 4;
export const square: Shape = { side: 3 };
EOF2
# A JavaScript file whose types live in a declaration file next to it.
cat > lib.js <<'EOF2'
export function make() { return "made"; }
EOF2
cat > lib.d.ts <<'EOF2'
export interface Options { fast: boolean }
export declare function make(): string;
EOF2
# Re-exporters of each form.
cat > from_clause.ts <<'EOF2'
export { Shape, Sides, square } from "./shapes.ts";
EOF2
cat > imported.ts <<'EOF2'
import { Shape, Sides, square } from "./shapes.ts";
export { Shape, Sides, square };
EOF2
cat > renamed.ts <<'EOF2'
export { Shape as Box, square as default, square as sq } from "./shapes.ts";
EOF2
cat > chain.ts <<'EOF2'
export { Shape, square } from "./from_clause.ts";
EOF2
cat > declared.ts <<'EOF2'
export { Options, make } from "./lib.js";
EOF2
cat > star.mjs <<'EOF2'
export * from "./from_clause.ts";
EOF2

# Each case: a main module that prints what crossed.
case_main() {
  cat > "main_$1.ts"
  check_run "$1" "$2" "$3" "$4" "main_$1.ts"
}

case_main named 0 "3" "" <<'EOF2'
import { square, type Shape } from "./from_clause.ts";
const s: Shape = square;
console.log(s.side);
EOF2
case_main namespace_from_clause 0 "square" "" <<'EOF2'
import * as ns from "./from_clause.ts";
console.log(Object.keys(ns).join(","));
EOF2
case_main namespace_imported 0 "square 3" "" <<'EOF2'
import * as ns from "./imported.ts";
console.log(Object.keys(ns).join(","), ns.square.side);
EOF2
case_main namespace_renamed 0 "default,sq true" "" <<'EOF2'
import * as ns from "./renamed.ts";
console.log(Object.keys(ns).sort().join(","), ns.default === ns.sq);
EOF2
case_main namespace_chain 0 "square 3" "" <<'EOF2'
import * as ns from "./chain.ts";
console.log(Object.keys(ns).join(","), ns.square.side);
EOF2
case_main declaration_file 0 "make made" "" <<'EOF2'
import * as ns from "./declared.ts";
console.log(Object.keys(ns).join(","), ns.make());
EOF2
case_main star_from_javascript 0 "square" "" <<'EOF2'
import * as ns from "./star.mjs";
console.log(Object.keys(ns).join(","));
EOF2
case_main dynamic_import 0 "square false" "" <<'EOF2'
const ns = await import("./imported.ts");
console.log(Object.keys(ns).join(","), "Shape" in ns);
EOF2
case_main required 0 "square 3" "" <<'EOF2'
import { createRequire } from "node:module";
const ns = createRequire(import.meta.url)("./from_clause.ts");
console.log(Object.keys(ns).filter((k) => k !== "__esModule").join(","), ns.square.side);
EOF2
# A name that is not a value anywhere, imported as a value: the engine's error.
case_main value_missing 1 "" "The requested module './from_clause.ts' does not provide an export named 'Shape'" <<'EOF2'
import { Shape } from "./from_clause.ts";
console.log(Shape);
EOF2

# A JavaScript module has no types: its re-export of a missing name fails to link.
cat > js_reexport.mjs <<'EOF2'
export { Shape } from "./shapes.ts";
EOF2
cat > main_js.mjs <<'EOF2'
import * as ns from "./js_reexport.mjs";
console.log(Object.keys(ns));
EOF2
check_run javascript_reexport 1 "" "The requested module './shapes.ts' does not provide an export named 'Shape'" main_js.mjs

exit $((failures > 0))
