# A worker's unhandled rejection reaches the parent's error event with the console's text of the
# value: identifier keys bare, other keys and nested strings quoted, no colours.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > rejecting.js <<'EOF2'
Promise.reject({ a: 1, "b-c": [1, "x"], s: "str" });
EOF2
cat > parent.js <<'EOF2'
const w = new Worker(import.meta.dir + "/rejecting.js");
w.onerror = (e) => console.log(JSON.stringify(e.message));
EOF2
check_run object_reason 0 '"{\n  a: 1,\n  \"b-c\": [ 1, \"x\" ],\n  s: \"str\",\n}"' "" parent.js

exit $((failures > 0))
