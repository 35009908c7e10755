# The `app` configuration of a framework application: the reader's record and messages
# (script_cases/app_*.js, through the testing module) and Kiv.serve's check of its `app` option
# (script_cases/serve_*.js), each against the .out beside it.
set -u
status=0
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 NO_COLOR=1
unset NODE_ENV
for script in "$KIV_TEST_DIR"/script_cases/app_*.js "$KIV_TEST_DIR"/script_cases/serve_*.js; do
  expected="${script%.js}.out"
  if ! diff -u "$expected" <(cd "$(dirname "$script")" && "$KIV" "$script" 2>&1 </dev/null); then
    echo "FAIL: $(basename "$script")"
    status=1
  fi
done
exit $status
