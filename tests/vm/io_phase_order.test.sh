# The loop's phases around I/O callbacks, as node orders them (io_phase_order.js, 200 runs of each
# pattern in one process): a pool completion that arrives while the loop is still running the
# callbacks of its poll waits for the next iteration, after the immediates those callbacks queued;
# inside an I/O callback an immediate runs before a zero timeout. io_phase_order.out is node's
# output; when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/io_phase_order.js
expected=$KIV_TEST_DIR/io_phase_order.out
check_kiv phase_order 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
