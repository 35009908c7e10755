# node:async_hooks over node:dgram: each socket's handle with its messages as callbacks, a send that
# went out at once as no request, and a message under the AsyncLocalStorage store of its socket.
# async_hooks_dgram.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_dgram.js
expected=$KIV_TEST_DIR/async_hooks_dgram.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
