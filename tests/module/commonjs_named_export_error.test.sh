# An ES module importing a name a CommonJS module does not export fails with node's SyntaxError
# (the default import to use, and the destructuring when the names are on the statement's line).
# The expected file is node's output; when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

fixture=$KIV_TEST_DIR/fixtures/commonjs_named_export_error
check_kiv results 0 "$(cat "$fixture/entry.out")" "" run "$fixture/entry.mjs"
check_node_output "$fixture/entry.mjs" "$fixture/entry.out"

exit $((failures > 0))
