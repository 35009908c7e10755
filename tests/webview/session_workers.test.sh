#!/usr/bin/env bash
# node:inspector across threads: a worker's own session, its session on the main thread and the
# parent's NodeWorker domain (a worker waiting for its debugger, paused and resumed), against node.
source "$(dirname "$0")/../cli/check_lib.sh"
# session_workers.node.out is node 20.20.2's output (`node session_workers.js`), kept rather than made
# each run: under load node itself sometimes aborts or stops after the worker's own session.
cp "$KIV_TEST_DIR/session_workers.js" .
"$KIV" session_workers.js > kiv.out 2>&1
if ! diff "$KIV_TEST_DIR/session_workers.node.out" kiv.out; then
  echo "sessions differ (< node, > kiv)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
