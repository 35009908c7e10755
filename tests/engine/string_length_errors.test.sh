# A result longer than the longest string throws node's RangeError "Invalid string length" (not the
# engine's "Out of memory") from the table in string_length_errors.js, with the compilers and with
# the interpreter alone. string_length_errors.out is node's output (regenerate it with node); when
# node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/string_length_errors.js
expected=$KIV_TEST_DIR/string_length_errors.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
JSC_useJIT=false check_kiv results_interpreted 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
