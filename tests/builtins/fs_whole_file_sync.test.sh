# readFileSync and writeFileSync of a path read into their result and write from the data in place:
# every encoding around the sizes where the reading changes, files of no stated size, each kind of
# data written and the errors are node's. fs_whole_file_sync.out is node's output (regenerate it
# with node); when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/fs_whole_file_sync.js
expected=$KIV_TEST_DIR/fs_whole_file_sync.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
