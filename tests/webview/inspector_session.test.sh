#!/usr/bin/env bash
# node:inspector sessions against node: connecting, posting with and without callbacks (answered
# before post returns), the Profiler domain's errors and its profile, Runtime and Debugger calls,
# the protocol's error for unknown methods, disconnecting and node:inspector/promises.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/inspector_session.js" .
node inspector_session.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
"$KIV" inspector_session.js > kiv.out 2>&1
if ! diff node.out kiv.out; then
  echo "sessions differ (< node, > kiv)"
  failures=$((failures + 1))
fi
grep -q "^profile nodes,startTime,endTime,samples,timeDeltas (root) true true true$" kiv.out || { echo "no profile of this script"; failures=$((failures + 1)); }
exit $((failures > 0))
