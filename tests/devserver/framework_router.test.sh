# The framework router as scripts reach it (FrameworkFileSystemRouter and parseRoutePattern of the
# testing module): script_cases/router_*.js against the .out beside each.
set -u
status=0
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 NO_COLOR=1
for script in "$KIV_TEST_DIR"/script_cases/router_*.js; do
  expected="${script%.js}.out"
  if ! diff -u "$expected" <(cd "$(dirname "$script")" && "$KIV" "$script" 2>&1 </dev/null); then
    echo "FAIL: $(basename "$script")"
    status=1
  fi
done
exit $status
