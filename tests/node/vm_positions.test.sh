# The positions vm-compiled code reports (vm_positions.js): compileFunction's body at the line and
# column asked for, as node has it (one line too high before: the function's header took a line).
# vm_positions.out is node's output; when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/vm_positions.js
expected=$KIV_TEST_DIR/vm_positions.out
check_kiv positions 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
