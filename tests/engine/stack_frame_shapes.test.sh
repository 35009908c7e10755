# Stack frame lines of each shape of function (stack_frame_shapes.js) beside node's: kiv's text is
# stack_frame_shapes.out, node's stack_frame_shapes.node.out (checked when node is here); the lines
# that differ are the runtime's own forms, listed in the script's header.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/stack_frame_shapes.js
check_kiv shapes 0 "$(cat "$KIV_TEST_DIR/stack_frame_shapes.out")" "" run "$cases"
check_node_output "$cases" "$KIV_TEST_DIR/stack_frame_shapes.node.out"
# Only the shapes named in the header differ.
differing=$(diff "$KIV_TEST_DIR/stack_frame_shapes.node.out" "$KIV_TEST_DIR/stack_frame_shapes.out" | grep '^>' | cut -d: -f1 | tr '\n' ',')
want='> method,> getter,> static method,> class method,> Array.map built-in,'
[ "$differing" = "$want" ] || { echo "rows that differ from node: $differing"; failures=$((failures + 1)); }

exit $((failures > 0))
