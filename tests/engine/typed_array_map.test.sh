# %TypedArray%.prototype.map gives node's results for the table in typed_array_map.js: element types
# and conversions, the callback's arguments, species constructors good and bad, bad receivers, a
# source detached, shrunk or grown by the callback, and a hot loop over several element types.
# typed_array_map.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/typed_array_map.js
expected=$KIV_TEST_DIR/typed_array_map.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
# The interpreter alone, and the collector running all the time.
JSC_useJIT=false check_kiv results_interpreted 0 "$(cat "$expected")" "" run "$cases"
JSC_collectContinuously=true check_kiv results_collecting 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
