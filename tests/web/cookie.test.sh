# Kiv.Cookie and Kiv.CookieMap: tables of cookies, cookie strings, headers and initializers with
# the texts, values and errors each must give; every mismatch prints a line.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
dir="$KIV_TEST_DIR/cookie"
for name in cookie cookie_map; do
  out=$(timeout 60 "$KIV" "$dir/$name.js" 2>&1 </dev/null)
  if ! printf '%s\n' "$out" | tail -1 | grep -q '^checked [0-9]*$' || [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ]; then
    printf '%s:\n%s\n' "$name" "$out"; failures=$((failures + 1))
  fi
done
exit $((failures > 0))
