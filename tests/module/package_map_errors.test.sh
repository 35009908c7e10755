# A package's "exports" and "imports" maps resolve by node's rules and refuse with node's codes and
# messages, for import() and require alike (package_map_errors.js). package_map_errors.out is node's
# output; when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/package_map_errors.js
expected=$KIV_TEST_DIR/package_map_errors.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
