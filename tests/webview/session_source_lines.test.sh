#!/usr/bin/env bash
# node:inspector sessions number a script by its file's lines, however the engine's text was printed
# from it, against node on the same CommonJS file; a TypeScript file with the same lines (types
# where the other has comments and blank lines) answers as node does for that file.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
cp "$KIV_TEST_DIR"/session_source_lines.js "$KIV_TEST_DIR"/session_source_lines_target.js "$KIV_TEST_DIR"/session_source_lines_target.ts .
node session_source_lines.js > node.out 2>&1 || { echo "node failed:"; cat node.out; exit 1; }
for target in session_source_lines_target.js session_source_lines_target.ts; do
  "$KIV" session_source_lines.js "$target" > kiv.out 2>&1
  if ! diff node.out kiv.out; then
    echo "$target: sessions differ (< node, > kiv)"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
