# HTMLRewriter's script face (argument errors, detached objects, handler failures reaching the
# caller, transform's inputs and results) and hostile documents (unclosed and cut markup, NUL,
# invalid UTF-8, 100,000 nested elements, a 50 MB page): each script's output against its .out.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
dir="$KIV_TEST_DIR/html_rewriter"
for name in api bad_input; do
  got=$(timeout 120 "$KIV" "$dir/$name.js" 2>&1 </dev/null)
  if ! diff <(printf '%s\n' "$got") "$dir/$name.out" >"$work/$name.diff"; then
    printf '%s: output differs (< kiv, > wanted)\n' "$name"; cat "$work/$name.diff"; failures=$((failures + 1))
  fi
done
exit $((failures > 0))
