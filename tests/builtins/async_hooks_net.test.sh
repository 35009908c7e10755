# node:async_hooks over node:net: a server's handle, its accepted socket, a client with its lookup,
# connect request, write waiting for the peer and shutdown, over TCP and a Unix socket, each with
# its trigger, its events and the id and resource its callbacks run as. async_hooks_net.out is
# node's output (regenerate it with node); when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_net.js
expected=$KIV_TEST_DIR/async_hooks_net.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
