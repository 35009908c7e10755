# JSON.stringify and JSON.parse give node's results for the table in json_results.js: lengths on
# both sides of the engine's first 8 KB buffer and far past it, escapes, two-byte text and keys,
# lone surrogates, nesting, cycles, toJSON, replacers, gaps and parsed short string values.
# json_results.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/json_results.js
expected=$KIV_TEST_DIR/json_results.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
