# URLPattern: a corpus of patterns and inputs whose getters and exec results must be what the URL
# Pattern standard gives, the failures with their messages, and the script face (overloads,
# receivers, result shapes, subclasses, ignoreCase).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
dir="$KIV_TEST_DIR/url_pattern"
for name in corpus behaviour; do
  got=$("$KIV" "$dir/$name.js" 2>&1 </dev/null)
  if ! diff <(printf '%s\n' "$got") "$dir/$name.out" >"$work/$name.diff"; then
    printf '%s: output differs (< kiv, > wanted)\n' "$name"; cat "$work/$name.diff"; failures=$((failures + 1))
  fi
done
exit $((failures > 0))
