# require and a package.json it cannot use: the parser's SyntaxError named after the file, DEP0128
# for a "main" naming no file, node's error when no index stands in (require_package_json.js).
# require_package_json.out is node's output; when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/require_package_json.js
expected=$KIV_TEST_DIR/require_package_json.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
