# An uncaught link error (an imported or re-exported name the other module does not export) prints
# as a build error does: the authored line with a caret under the failing name, the error, then the
# file, line and column of the name. Multi-line imports, re-exports and TypeScript (types dropped
# before the import) point at the authored text.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'export const yes = 1;' > a.mjs
printf 'export const yes = 1;\nexport interface Shape { n: number }\n' > t.ts
printf 'const before = 1;\nimport { yes, nope } from "./a.mjs";\nconsole.log(before, yes);\n' > one.mjs
printf 'import {\n  yes,\n  nope,\n} from "./a.mjs";\nconsole.log(yes);\n' > multi.mjs
printf 'export { nope as renamed } from "./a.mjs";\n' > reexport.mjs
printf 'import { renamed } from "./reexport.mjs";\nconsole.log(renamed);\n' > uses_reexport.mjs
printf 'type Local = { a: number };\nconst pad: Local = { a: 1 };\nimport { yes, Shape, missing } from "./t.ts";\nconsole.log(pad, yes, missing);\n' > m.ts

# entry | the first four lines of standard error ("@" stands for the test's folder)
cases=(
"one.mjs|2 | import { yes, nope } from \"./a.mjs\";
                  ^
SyntaxError: The requested module './a.mjs' does not provide an export named 'nope'
      at @/one.mjs:2:15"
"multi.mjs|3 |   nope,
      ^
SyntaxError: The requested module './a.mjs' does not provide an export named 'nope'
      at @/multi.mjs:3:3"
"uses_reexport.mjs|1 | export { nope as renamed } from \"./a.mjs\";
                     ^
SyntaxError: The requested module './a.mjs' does not provide an export named 'nope'
      at @/reexport.mjs:1:18"
"m.ts|3 | import { yes, Shape, missing } from \"./t.ts\";
                         ^
SyntaxError: The requested module './t.ts' does not provide an export named 'missing'
      at @/m.ts:3:22"
)
for row in "${cases[@]}"; do
  entry=${row%%|*}
  want=${row#*|}
  want=${want//@/$work}
  timeout 60 "$KIV" run "$entry" 2>"$entry.err" >/dev/null </dev/null
  status=$?
  got=$(head -4 "$entry.err")
  if [ "$status" -ne 1 ] || [ "$got" != "$want" ]; then
    printf '%s: exit %s (want 1), got\n%s\n--- wanted:\n%s\n' "$entry" "$status" "$got" "$want"
    failures=$((failures + 1))
  fi
done

# Caught, the error keeps its stack text and its place properties; nothing is added to its keys.
cat > probe.mjs <<'EOF2'
try {
  await import("./one.mjs");
} catch (e) {
  console.log(e.stack.split("\n").length, e.line, e.column, Object.keys(e).length, "lineText" in e);
}
EOF2
check_run caught 0 "2 2 15 0 false" "" probe.mjs

exit $((failures > 0))
