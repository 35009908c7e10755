# Kiv.markdown and Markdown imports: each script_cases/*.js against the .out beside it.
set -u
status=0
for script in "$KIV_TEST_DIR"/script_cases/*.js; do
  expected="${script%.js}.out"
  if ! diff -u "$expected" <(cd "$(dirname "$script")" && "$KIV" "$script" 2>&1 </dev/null); then
    echo "FAIL: $(basename "$script")"
    status=1
  fi
done
exit $status
