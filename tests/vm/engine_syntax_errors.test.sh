# Syntax errors that only the engine's parser finds (the transpiler lets them through) print like the
# transpiler's own: the authored line with a caret under the place, then file:line:column of the
# file as written (mapped back through the module's source map), and none of the engine's position
# bookkeeping (`line`, `sourceURL`) listed as properties of the error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

printf 'const a: number = 1;\n\nconst r = /(/;\nconsole.log(r);\n' > regexp.ts
printf 'interface Point {\n  x: number;\n  y: number;\n}\ntype Id = string;\nconst p: Point = { x: 1, y: 2 }; const bad = /[/u;\n' > shifted.ts
printf 'const a: number = 1;\n\nreturn 5;\n' > top_return.mts
printf 'const a = 1;\n\nconst r = /(/;\n' > regexp.mjs
printf 'import "./regexp.ts";\nconsole.log("unreached");\n' > imports.ts
printf 'const a: number = 1;\nconst b = 2 +;\n' > transpiler.ts

# name @ exit code @ texts standard error must contain (~ between) | entry
while IFS='@' read -r name code texts entry; do
  check_run "$name" "$code" "" "" "$entry"
  IFS='~' read -r -a wanted <<<"$texts"
  for text in "${wanted[@]}"; do
    grep -qF -- "$text" "$work/$name.err" || { echo "$name: standard error lacks: $text"; cat "$work/$name.err"; failures=$((failures + 1)); }
  done
  if grep -qE 'sourceURL|^ *line:' "$work/$name.err"; then
    echo "$name: the engine's position properties are listed"; cat "$work/$name.err"; failures=$((failures + 1))
  fi
done <<TABLE
regexp@1@3 | const r = /(/;~SyntaxError: Invalid regular expression: missing )~$work/regexp.ts:3:11@regexp.ts
shifted@1@6 | const p: Point = { x: 1, y: 2 }; const bad = /[/u;~$work/shifted.ts:6:46@shifted.ts
top_return@1@3 | return 5;~Return statements are only valid inside functions~$work/top_return.mts:3:1@top_return.mts
plain_module@1@3 | const r = /(/;~$work/regexp.mjs:3:11@regexp.mjs
imported@1@3 | const r = /(/;~$work/regexp.ts:3:11@imports.ts
transpiler@1@2 | const b = 2 +;~error: Unexpected ;~$work/transpiler.ts:2:14@transpiler.ts
TABLE

# The caret stands under the place: column 11 after the gutter "3 | " is the 15th character.
caret_at=$(grep -m1 '^ *\^' "$work/regexp.err" | awk '{ print index($0, "^") }')
[ "$caret_at" = 15 ] || { echo "regexp: caret at $caret_at, not under column 11"; cat "$work/regexp.err"; failures=$((failures + 1)); }

exit $((failures > 0))
