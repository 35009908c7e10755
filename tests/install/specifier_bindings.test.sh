# npmTag, npa, hostedGitInfo and iniInternals of the testing module against their expected output.
set -u
cd "$KIV_TEST_DIR/script" || exit 1
diff -u specifier_bindings.out <(KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" specifier_bindings.js 2>&1)
