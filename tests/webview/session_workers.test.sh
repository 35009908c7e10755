#!/usr/bin/env bash
# node:inspector across threads: a worker's own session, its session on the main thread and the
# parent's NodeWorker domain (a worker waiting for its debugger, paused and resumed), against node.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/session_workers.js" .
node session_workers.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
"$KIV" session_workers.js > kiv.out 2>&1
if ! diff node.out kiv.out; then
  echo "sessions differ (< node, > kiv)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
