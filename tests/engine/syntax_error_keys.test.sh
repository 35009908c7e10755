# Syntax errors of new Function, eval, node:vm and their kin have no enumerable properties (node's have
# none), with the compilers and with the interpreter alone. syntax_error_keys.out is node's output
# of syntax_error_keys.js; when node is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/syntax_error_keys.js
expected=$KIV_TEST_DIR/syntax_error_keys.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
JSC_useJIT=false check_kiv results_interpreted 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

# The error printer leaves the hidden positions out of an uncaught one, as node does.
project uncaught main.js 'new Function("a b");'
out=$("$KIV" run main.js 2>&1)
if printf '%s\n' "$out" | grep -qE '^\s*line:|line: [0-9]'; then
  echo "uncaught new Function syntax error prints its line property:"
  printf '%s\n' "$out"
  failures=$((failures + 1))
fi

exit $((failures > 0))
