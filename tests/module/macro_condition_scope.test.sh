# The "macro" export condition and the macro defines belong to the files loaded for a macro: a
# program module keeps the program's conditions and defines, though the program asked for it while
# the macro module waited at its top level (the program's timer fires only after the transpile).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
unset NODE_ENV KIV_ENV

mkdir -p node_modules/pkg
cat > node_modules/pkg/package.json <<'EOF'
{ "name": "pkg", "exports": { "macro": "./macro.js", "default": "./program.js" } }
EOF
echo 'export default "macro side";' > node_modules/pkg/macro.js
echo 'export default "program side";' > node_modules/pkg/program.js
cat > slow_macro.ts <<'EOF'
import side from "pkg";
await new Promise((resolve) => setTimeout(resolve, 100));
export function seen(): string { return "macro saw " + side + " " + process.env.NODE_ENV; }
EOF
cat > uses_macro.ts <<'EOF'
import { seen } from "./slow_macro.ts" with { type: "macro" };
console.log(seen());
EOF
cat > program.ts <<'EOF'
import side from "pkg";
console.log("program saw", side, process.env.NODE_ENV ?? "unset");
EOF
# The program module is imported by a timer that falls due while the macro module waits.
cat > main.ts <<'EOF'
setTimeout(() => { import("./program.ts"); }, 10);
await import("./uses_macro.ts");
await new Promise((resolve) => setTimeout(resolve, 50));
EOF
check_run program_during_macro 0 "macro saw macro side development
program saw program side unset" "" main.ts

exit $((failures > 0))
