# node:async_hooks over the process's signals and children: each signal's listening with its
# deliveries as callbacks, a child with its exit as its callback, and its pipes, each with its trigger.
# async_hooks_process.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_process.js
expected=$KIV_TEST_DIR/async_hooks_process.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
