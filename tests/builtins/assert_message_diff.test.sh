# AssertionError's generated messages, byte for byte node's: assert_message_diff.out is node's
# output (regenerate it with node); when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/assert_message_diff.js
expected=$KIV_TEST_DIR/assert_message_diff.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
