# node:readline's key decoder (readline_keys.js), terminal line editor (readline_editor.js) and
# interface calls (readline_interface.js), row by row. The .out files are node's output (regenerate
# them with node); when node is here each file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

for cases in readline_keys readline_editor readline_interface; do
  check_kiv "$cases" 0 "$(cat "$KIV_TEST_DIR/$cases.out")" "" run "$KIV_TEST_DIR/$cases.js"
  check_node_output "$KIV_TEST_DIR/$cases.js" "$KIV_TEST_DIR/$cases.out"
done

exit $((failures > 0))
