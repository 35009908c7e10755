# node:net connects that name their local end (localAddress, localPort; also through http's
# options) bind it before connecting, as node does: the connection has that port, a bind that
# fails is a "bind" error, and a refused connect from a chosen port names it (" - Local (...)",
# localAddress, localPort). The options were read and checked, then dropped: every connection got
# the system's port. net_local_end.out is node's output; when node is here it is checked too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/net_local_end.js
expected=$KIV_TEST_DIR/net_local_end.out
check_kiv local_end 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
