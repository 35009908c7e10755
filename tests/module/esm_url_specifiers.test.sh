# ES module specifiers that are paths or file: URLs are read as URLs, as node reads them: escapes
# decoded, a query or fragment making a module instance of its own, encoded separators, malformed
# package names and unsupported schemes refused with node's codes. The expected file is node's
# output; when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

fixture=$KIV_TEST_DIR/fixtures/esm_url_specifiers
check_kiv results 0 "$(cat "$fixture/entry.out")" "" run "$fixture/entry.mjs"
check_node_output "$fixture/entry.mjs" "$fixture/entry.out"

exit $((failures > 0))
