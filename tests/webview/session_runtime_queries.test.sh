#!/usr/bin/env bash
# node:inspector sessions: global lexical names, compiled scripts, queries of a prototype's objects,
# Debugger.pause, skipped pauses and the stack that scheduled a timer, against node call by call.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/session_runtime_queries.js" .
node session_runtime_queries.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
"$KIV" session_runtime_queries.js > kiv.out 2>&1
if ! diff node.out kiv.out; then
  echo "sessions differ (< node, > kiv)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
