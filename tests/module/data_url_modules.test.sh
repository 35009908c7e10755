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

# A data: URL of no type the runtime loads is refused with node's errors: an unknown format for a
# "type/subtype", an invalid URL for anything else. Checked against node when node is here.
cat > refused.mjs <<'EOF'
for (const url of ['data:text/plain,export default 0', 'data:text/plain;base64,', 'data:image/png;base64,AAAA',
                   'data:WRONGtext/javascriptFORMAT,1', 'data:invalid;base64,bnVsbA==', 'data:no-comma', 'data:/x,1', 'data:x/,1']) {
  try { await import(url); console.log('loaded', url); } catch (e) { console.log(e.name, e.code, e.message); }
}
EOF
refused="RangeError ERR_UNKNOWN_MODULE_FORMAT Unknown module format: text/plain for URL data:text/plain,export default 0
RangeError ERR_UNKNOWN_MODULE_FORMAT Unknown module format: text/plain for URL data:text/plain;base64,
RangeError ERR_UNKNOWN_MODULE_FORMAT Unknown module format: image/png for URL data:image/png;base64,AAAA
RangeError ERR_UNKNOWN_MODULE_FORMAT Unknown module format: WRONGtext/javascriptFORMAT for URL data:WRONGtext/javascriptFORMAT,1
TypeError ERR_INVALID_URL Invalid URL
TypeError ERR_INVALID_URL Invalid URL
TypeError ERR_INVALID_URL Invalid URL
TypeError ERR_INVALID_URL Invalid URL"
check_run refused 0 "$refused" "" refused.mjs
if command -v node >/dev/null; then
  got=$(node refused.mjs 2>&1)
  [ "$got" = "$refused" ] || { echo "refused: node gives $got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
