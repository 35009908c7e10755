# crypto.randomFill(buffer, [offset, [size,]] callback) fills the asked bytes of views of every kind
# and of an ArrayBuffer, answers with the target, still answers when the buffer is transferred
# while it fills, and draws a 64 MB fill off the loop: an interval ticks meanwhile.
# crypto_random_fill.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/crypto_random_fill.js
expected=$KIV_TEST_DIR/crypto_random_fill.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
