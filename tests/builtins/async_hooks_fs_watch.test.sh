# node:async_hooks over fs's watchers: fs.watchFile's and fs.watch's handles, their events as their
# callbacks, destroyed when the watching stops, and no resource for the polling itself.
# async_hooks_fs_watch.out is node's output (regenerate it with node); when node is here the file is
# checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/async_hooks_fs_watch.js
expected=$KIV_TEST_DIR/async_hooks_fs_watch.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

exit $((failures > 0))
