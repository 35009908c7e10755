# Built-ins that load after a program replaced the global Function (net over a Unix socket, http,
# util.inspect) still work; replaced_function_global.out is node's output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/replaced_function_global.js
expected=$KIV_TEST_DIR/replaced_function_global.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
