# Kiv.Image: each cases/*.js against the .out beside it, run from its own folder. Standard output
# is compared (codec libraries may say more on standard error, which a failure shows).
set -u
status=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for script in "$KIV_TEST_DIR"/cases/*.js; do
  expected="${script%.js}.out"
  if ! diff -u "$expected" <(cd "$(dirname "$script")" && "$KIV" "$script" 2>"$errors" </dev/null); then
    echo "FAIL: $(basename "$script")"
    cat "$errors"
    status=1
  fi
done
exit $status
