# fs.read that the page cache or a pipe's bytes answer at once completes without a worker, and one
# that would wait goes to a worker; both call back later with node's counts, bytes and errors.
# fs_read_at_once.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/fs_read_at_once.js
expected=$KIV_TEST_DIR/fs_read_at_once.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
