# node:repl on a terminal (repl_terminal.js): what the session draws for the keys typed, and the
# history file it writes. repl_terminal.out is node's output (regenerate it with node); when node
# is here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

check_kiv terminal 0 "$(cat "$KIV_TEST_DIR/repl_terminal.out")" "" run "$KIV_TEST_DIR/repl_terminal.js"
check_node_output "$KIV_TEST_DIR/repl_terminal.js" "$KIV_TEST_DIR/repl_terminal.out"

exit $((failures > 0))
