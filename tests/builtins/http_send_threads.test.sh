# A node:http server on the native core hands its sends to writer threads when its loop is busy
# (KIV_SEND_OFFLOAD_ALWAYS=1: every send, so each path is taken here). Pipelined requests on many
# connections, a reader that reads nothing for a while (the writer waits for the descriptor and
# write() asks the program to wait), a close behind a large body, small answers each closed right
# behind (the close must wait for the writer), connections whose peer resets before the answer goes
# (each followed by a fresh one on the same number), a server that resets a connection whose
# writer holds bytes the reader does not take (the reset goes at once, dropping them), a process that exits right after its last
# response, a worker that ends while its answer waits and a first hand-over at the descriptor
# limit: every body whole and in order, as with the sends on the loop's thread (KIV_SEND_THREADS=0)
# and under node, no byte anywhere else and no spinning thread.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
cp "$KIV_TEST_DIR/http_send_threads.cjs" .
want="pipelined: 24 connections, 720 responses, 0 wrong
slow reader: write() asked to wait: true
slow reader: 1 response, 0 wrong
close behind a body: whole, then the end
closes behind small answers: 64 connections, 64 whole
fresh connections after resets: 16, 16 whole
reset behind a held body: the close at once, none
exit after the last response: 1 response, 0 wrong, code 0
worker ended while its answer waited: 0 stray bytes"
check_run busy 0 "$want" "" http_send_threads.cjs
KIV_SEND_OFFLOAD_ALWAYS=1 check_run always 0 "$want" "" http_send_threads.cjs
KIV_SEND_THREADS=0 check_run on_loop 0 "$want" "" http_send_threads.cjs
# The first hand-over at the descriptor limit, where a writer cannot get its poller.
limit_want="at the descriptor limit: answered
an idle second after it: idle"
(ulimit -n 256 && failures=0 && SEND_THREADS_CASE=limit KIV_SEND_OFFLOAD_ALWAYS=1 check_run at_limit 0 "$limit_want" "" http_send_threads.cjs; exit $failures) || failures=$((failures + 1))
printf '%s\n' "$want" > want.txt
check_node_output http_send_threads.cjs want.txt
exit $((failures > 0))
