# The S3 client's scripts that need no server (scripts/*.js) print their .out, with no S3 or AWS
# settings in the environment.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
for script in "$KIV_TEST_DIR"/scripts/*.js; do
  expected="${script%.js}.out"
  actual=$(env -u S3_ACCESS_KEY_ID -u AWS_ACCESS_KEY_ID -u S3_SECRET_ACCESS_KEY -u AWS_SECRET_ACCESS_KEY -u S3_REGION -u AWS_REGION \
    -u S3_ENDPOINT -u AWS_ENDPOINT -u S3_BUCKET -u AWS_BUCKET -u S3_SESSION_TOKEN -u AWS_SESSION_TOKEN "$KIV" "$script" 2>&1)
  diff -u "$expected" <(printf '%s\n' "$actual") || { echo "FAIL: $(basename "$script")"; exit 1; }
  echo "ok: $(basename "$script")"
done
