#!/usr/bin/env bash
# node:inspector sampling heap profiler, against node, line by line.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/session_heap_sampling.js" .
node session_heap_sampling.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
"$KIV" session_heap_sampling.js > kiv.out 2>&1
if ! diff node.out kiv.out; then
  echo "sessions differ (< node, > kiv)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
