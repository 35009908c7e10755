# fs.truncate, fs.ftruncate, truncateSync and ftruncateSync check their arguments in node's order:
# the length first (undefined is 0, null an error), then the callback, then the path or descriptor;
# truncateSync reports a file it cannot open before a bad length. fs_truncate_arguments.out is
# node's output (regenerate it with node); when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/fs_truncate_arguments.js
expected=$KIV_TEST_DIR/fs_truncate_arguments.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
