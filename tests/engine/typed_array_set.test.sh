# %TypedArray%.prototype.set between arrays of one storage type gives node's results for the table in
# typed_array_set.js: element types, source and target at several places in their cache lines, views
# of one buffer that overlap, shared memory. typed_array_set.out is node's output (regenerate it with
# node); when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/typed_array_set.js
expected=$KIV_TEST_DIR/typed_array_set.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
JSC_useJIT=false check_kiv results_interpreted 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
