#!/usr/bin/env bash
# node:inspector sessions receive Debugger.scriptParsed as node's do: the loaded scripts before the
# answer to Debugger.enable, each later one (with its lines, hash, length and directives) as it is
# compiled, none after Debugger.disable (session_script_parsed.js run by node and by kiv).
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR/session_script_parsed.js" .
node session_script_parsed.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
"$KIV" session_script_parsed.js > kiv.out 2>&1
if ! diff node.out kiv.out; then
  echo "reports differ (< node, > kiv)"
  failures=$((failures + 1))
fi
grep -qx done kiv.out || { echo "kiv did not finish"; failures=$((failures + 1)); }
exit $((failures > 0))
