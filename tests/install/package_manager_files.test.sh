# The testing module's readers of the package manager's files (parseLockfile, parseManifest) and
# the INI and git URL readers' cases beyond npm's, against their expected output.
set -u
cd "$KIV_TEST_DIR/script" || exit 1
diff -u package_manager_files.out <(KIV_INI_TEST_VALUE="from env" KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" package_manager_files.js 2>&1)
