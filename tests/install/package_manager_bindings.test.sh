# The package manager's bindings in the testing module (npmTag, npa, hostedGitInfo, iniInternals,
# patchInternals) against their expected output.
set -u
cd "$KIV_TEST_DIR/script" || exit 1
diff -u package_manager_bindings.out <(KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" package_manager_bindings.js 2>&1)
