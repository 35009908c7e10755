# node:async_hooks' PROMISE resources over an async function awaiting a promisified setTimeout, and
# an unhandled rejection reported as its promise. async_hooks_promises.out is node's output
# (regenerate it with node); when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_promises.js
expected=$KIV_TEST_DIR/async_hooks_promises.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
