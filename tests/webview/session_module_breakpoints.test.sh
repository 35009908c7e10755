#!/usr/bin/env bash
# node:inspector breakpoints from an ES module waiting at top-level awaits, against node; the
# TypeScript module with the same lines answers as node does for the JavaScript one.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR"/session_module_breakpoints.mjs "$KIV_TEST_DIR"/session_module_breakpoints_target.mjs "$KIV_TEST_DIR"/session_module_breakpoints_target.mts .
node session_module_breakpoints.mjs > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
for target in ./session_module_breakpoints_target.mjs ./session_module_breakpoints_target.mts; do
  "$KIV" session_module_breakpoints.mjs "$target" > kiv.out 2>&1
  if ! diff node.out kiv.out; then
    echo "$target: sessions differ (< node, > kiv)"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
