# A client that resets its connection, differentially: the same script under node and kiv
# (http_peer_reset.out is node's output, checked against node when it is here). The native road's
# sends on writer threads always (KIV_SEND_OFFLOAD_ALWAYS=1: a writer's send may meet the reset
# first, leaving the read only the end), as the loop decides and never, and the node:net road.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
cp "$KIV_TEST_DIR/http_peer_reset.cjs" .
want=$(cat "$KIV_TEST_DIR/http_peer_reset.out")
KIV_SEND_OFFLOAD_ALWAYS=1 check_run always 0 "$want" "" http_peer_reset.cjs
check_run busy 0 "$want" "" http_peer_reset.cjs
KIV_SEND_THREADS=0 check_run on_loop 0 "$want" "" http_peer_reset.cjs
KIV_NODE_HTTP_NATIVE=0 check_run node_net 0 "$want" "" http_peer_reset.cjs
check_node_output http_peer_reset.cjs "$KIV_TEST_DIR/http_peer_reset.out"
exit $((failures > 0))
