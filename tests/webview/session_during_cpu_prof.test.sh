#!/usr/bin/env bash
# A node:inspector session's Profiler.start and Profiler.stop during --cpu-prof: the session gets
# its window and the profile written at exit stays whole, as in node.
source "$(dirname "$0")/../cli/check_lib.sh"
command -v node >/dev/null || { echo "node is not installed: skipped"; exit 77; }
script="$KIV_TEST_DIR/session_during_cpu_prof.js"
for runtime in node kiv; do
  program=node
  [ "$runtime" = kiv ] && program="$KIV"
  mkdir "$runtime"
  WINDOW_DIR="$work/$runtime" "$program" --cpu-prof --cpu-prof-dir="$work/$runtime" "$script" > "$runtime.out" 2>&1
  node "$script" "$work/$runtime" >> "$runtime.out" 2>&1
done
if ! diff node.out kiv.out; then
  echo "runs differ (< node, > kiv)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
