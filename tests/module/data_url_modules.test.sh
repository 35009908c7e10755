# data: modules run as their MIME type says, whatever dots or question marks their text holds.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# name | entry contents | expected output
cases=(
"javascript|const m = await import('data:text/javascript,globalThis.q = 1; export function f() {}'); console.log(Object.keys(m), globalThis.q);|[ \"f\" ] 1"
"dots_and_query|const m = await import(\"data:text/javascript,export const s = 'a?b.c'\"); console.log(m.s);|a?b.c"
"application_javascript|const m = await import('data:application/javascript,export default 7'); console.log(m.default);|7"
"typescript|const m = await import('data:text/typescript,export const n: number = 3'); console.log(m.n);|3"
"json|const m = await import('data:application/json,{\"a\":[1]}', { with: { type: 'json' } }); console.log(JSON.stringify(m.default));|{\"a\":[1]}"
"base64|const m = await import('data:text/javascript;base64,ZXhwb3J0IGRlZmF1bHQgNDI='); console.log(m.default);|42"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name contents want <<<"$row"
  printf '%s\n' "$contents" > "$name.mjs"
  check_run "$name" 0 "$want" "" "$name.mjs"
done

exit $((failures > 0))
