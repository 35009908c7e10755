# A link error (an imported or re-exported name the other module does not export) keeps the engine's
# SyntaxError and message, and carries the place of the failing name in the module that names it:
# `sourceURL`, `line` and `column` in the authored file, as stack frames give them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'export const yes = 1;' > a.mjs
echo 'export const other = 2;' > b.mjs
printf 'export const yes = 1;\nexport interface Shape { n: number }\n' > t.ts
cat > probe.mjs <<'EOF2'
for (const file of process.argv.slice(2)) {
  try {
    await import("./" + file);
    console.log(file, "loaded");
  } catch (e) {
    const where = e.sourceURL === undefined ? "no place" : e.sourceURL.slice(import.meta.dir.length + 1);
    console.log(`${file}: ${e.name}: ${e.message} | ${where} ${e.line}:${e.column} | ${Object.keys(e).length}`);
  }
}
EOF2

# importing file | contents | expected line of the probe
cases=(
"one.mjs|import { yes, nope } from \"./a.mjs\";|one.mjs: SyntaxError: The requested module './a.mjs' does not provide an export named 'nope' | one.mjs 1:15 | 0"
"second_of_two.mjs|import { yes } from \"./a.mjs\";
import { yes as y2 } from './b.mjs';|second_of_two.mjs: SyntaxError: The requested module './b.mjs' does not provide an export named 'yes' | second_of_two.mjs 2:10 | 0"
"reexport.mjs|export { nope as renamed } from \"./a.mjs\";|reexport.mjs: SyntaxError: The requested module './a.mjs' does not provide an export named 'nope' | reexport.mjs 1:18 | 0"
"uses_reexport.mjs|import { renamed } from \"./reexport.mjs\";|uses_reexport.mjs: SyntaxError: The requested module './a.mjs' does not provide an export named 'nope' | reexport.mjs 1:18 | 0"
"default.mjs|import theDefault from \"./b.mjs\";
console.log(theDefault);|default.mjs: SyntaxError: The requested module './b.mjs' does not provide an export named 'default' | default.mjs 1:8 | 0"
)

files=()
want=""
for row in "${cases[@]}"; do
  file=${row%%|*}
  line=${row#*|}
  line=${line#*|}
  contents=${row#*|}
  contents=${contents%%|*}
  printf '%s\n' "$contents" > "$file"
  files+=("$file")
  want+="$line"$'\n'
done
# The type a TypeScript module imports is dropped; the missing value still fails, in that module,
# at its place in the authored text.
printf 'import { yes, Shape, missing } from "./t.ts";\nconst s: Shape = { n: yes };\nconsole.log(s, missing);\n' > m.ts
check_kiv places 0 "${want}m.ts: SyntaxError: The requested module './t.ts' does not provide an export named 'missing' | m.ts 1:22 | 0" "" probe.mjs "${files[@]}" m.ts

# Uncaught, the error, its message and the importing file's line are printed and the run fails.
check_run uncaught 1 "" "SyntaxError: The requested module './a.mjs' does not provide an export named 'nope'" one.mjs
check_run uncaught_second 1 "" "$work/second_of_two.mjs:2" second_of_two.mjs
check_run uncaught_typescript 1 "" "$work/m.ts:1" m.ts

exit $((failures > 0))
