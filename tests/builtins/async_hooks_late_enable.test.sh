# node:async_hooks enabled inside a callback queued while no hook listened: its after and destroy
# are heard.
# async_hooks_late_enable.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_late_enable.js
expected=$KIV_TEST_DIR/async_hooks_late_enable.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
