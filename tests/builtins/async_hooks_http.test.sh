# node:async_hooks over node:http: request and response parsers as resources with their callbacks,
# and responses on a kept-alive socket under the AsyncLocalStorage store of their own request.
# async_hooks_http.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_http.js
expected=$KIV_TEST_DIR/async_hooks_http.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
