# The "macro" export condition and the macro defines belong to the files loaded for a macro: a
# program module keeps the program's conditions and defines, though the program asked for it while
# the macro's file was being loaded (its timer fires before the macro starts or, once it has
# started, only after the transpile: the order of the two lines depends on the machine's speed).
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
const programLoaded = new Promise((resolve) => setTimeout(() => resolve(import("./program.ts")), 10));
await import("./uses_macro.ts");
await programLoaded;
EOF
out=$(timeout 60 "$KIV" run main.ts 2>"$work/program_during_macro.err" </dev/null | sort)
want=$(printf '%s\n' "macro saw macro side development" "program saw program side unset")
if [ "$out" != "$want" ]; then
  printf 'program_during_macro:\n--- got (sorted):\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$out" "$want" "$(cat "$work/program_during_macro.err")"
  failures=$((failures + 1))
fi

exit $((failures > 0))
