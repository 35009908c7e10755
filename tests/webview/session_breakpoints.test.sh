#!/usr/bin/env bash
# node:inspector breakpoints and pauses on the session's own thread against node, call by call.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/session_breakpoints.js" .
node session_breakpoints.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
# A private transpiler cache: the first run stores the file's text, the second its compiled code,
# which the third runs; code read from there stops at breakpoints as freshly compiled code does.
export KIV_RUNTIME_TRANSPILER_CACHE_PATH="$PWD/transpiler-cache"
rm -rf "$KIV_RUNTIME_TRANSPILER_CACHE_PATH" && mkdir "$KIV_RUNTIME_TRANSPILER_CACHE_PATH"
for run in first second third; do
  "$KIV" session_breakpoints.js > kiv.out 2>&1
  if ! diff node.out kiv.out; then
    echo "sessions differ on the $run run (< node, > kiv)"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
