# A node:http connection sent to another process while writer threads still hold bytes of its
# answer for a reader that reads nothing yet: the descriptor goes once they are sent (the channel
# waits for them, the loop does not), so the reader gets our bytes in order, then the other
# process's. With every send on a writer (KIV_SEND_OFFLOAD_ALWAYS=1), as the loop decides, with
# none, and under node.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
cp "$KIV_TEST_DIR/http_handover_held.cjs" .
want="the other process's bytes come last: true
ours before them, whole and in order: true
send() returned at once: true"
KIV_SEND_OFFLOAD_ALWAYS=1 check_run always 0 "$want" "" http_handover_held.cjs
check_run busy 0 "$want" "" http_handover_held.cjs
KIV_SEND_THREADS=0 check_run on_loop 0 "$want" "" http_handover_held.cjs
printf '%s\n' "$want" > want.txt
check_node_output http_handover_held.cjs want.txt
exit $((failures > 0))
