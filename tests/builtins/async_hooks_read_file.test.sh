# fs.readFile while async hooks listen: node's open, fstat, read and close requests, chained, with
# readFile's results. async_hooks_read_file.out is node's output (regenerate it with node); when
# node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_read_file.js
expected=$KIV_TEST_DIR/async_hooks_read_file.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
