# node:async_hooks over node:crypto's pool jobs: pbkdf2, scrypt and randomBytes, each a request with
# its callback. async_hooks_crypto.out is node's output (regenerate it with node); when node is here
# the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_crypto.js
expected=$KIV_TEST_DIR/async_hooks_crypto.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
