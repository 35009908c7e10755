# A global made on first use from a built-in module whose load throws (the program took away what
# the load uses, or the stack is at its end) throws that error instead of stopping the process, and
# stays unmade, so a later read makes it. builtin_load_errors.out is node's output; when node is
# here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/builtin_load_errors.js
expected=$KIV_TEST_DIR/builtin_load_errors.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

# The same loads from the runtime's own roads, each a plain exception of the script's.
while IFS='|' read -r name code; do
  check_kiv "$name" 0 "TypeError" "" -e "delete Array.prototype[Symbol.iterator]; try { $code; console.log('made') } catch (e) { console.log(e.constructor.name) }"
done <<'EOF_CASES'
kiv_fetch|Kiv.fetch
node_fetch|require("node-fetch")
request_class|new Request("http://localhost/")
EOF_CASES

# An uncaught error prints as any other with the iterator gone (the printer loads no module that
# needs it), and the run ends with 1.
check_kiv uncaught_error 1 "" "error: x" -e 'delete Array.prototype[Symbol.iterator]; throw new Error("x")'

exit $((failures > 0))
