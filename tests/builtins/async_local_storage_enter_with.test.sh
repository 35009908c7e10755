# AsyncLocalStorage.enterWith in a timer's or an immediate's callback: the store holds for the rest of
# the callback and what it queues, not for callbacks queued without a store.
# async_local_storage_enter_with.out is node's output (regenerate it with node); when node is here
# the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_local_storage_enter_with.js
expected=$KIV_TEST_DIR/async_local_storage_enter_with.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
