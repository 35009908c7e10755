# fs.rm's maxRetries and retryDelay: a folder a child keeps writing into is removed in the end by
# rmSync, fs.rm and fs.promises.rm, and a failure of another kind is not retried. node 20's rmSync
# retries only the last rmdir, so it loses this race; the output is what its documentation gives.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

check_kiv results 0 "$(cat "$KIV_TEST_DIR/fs_rm_retries.out")" "" run "$KIV_TEST_DIR/fs_rm_retries.js"

exit $((failures > 0))
