# cssInternals of the testing module against its expected output.
set -u
cd "$KIV_TEST_DIR/script" || exit 1
diff -u css_internals.out <(KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" css_internals.js 2>&1)
