# node:async_hooks' timing: a destroy heard before the next immediates' callbacks, and hooks enabled or
# disabled inside a hook taking effect once the outermost hook returned.
# async_hooks_order.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_order.js
expected=$KIV_TEST_DIR/async_hooks_order.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
