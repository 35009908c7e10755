#!/usr/bin/env bash
# node:inspector sessions receive Runtime.consoleAPICalled as node's do (session_console_events.js
# run by node and by kiv; the printed reports must match).
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/session_console_events.js" .
node session_console_events.js > node.out 2>/dev/null || { echo "node failed"; exit 1; }
"$KIV" session_console_events.js > kiv.out 2>/dev/null
# The console's own output differs between the runtimes: only the reports are compared.
grep -E '^(first|second|returned)' node.out > node.reports
grep -E '^(first|second|returned)' kiv.out > kiv.reports
if ! diff node.reports kiv.reports; then
  echo "reports differ (< node, > kiv)"
  failures=$((failures + 1))
fi
[ -s kiv.reports ] || { echo "no reports"; failures=$((failures + 1)); }
exit $((failures > 0))
