# Watch and hot modes watch macro modules: saving one runs the program again with the new value.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

for mode in watch hot; do
  mkdir "$mode" && cd "$mode" || exit 1
  printf 'export function v() { return 1; }\n' > m.ts
  printf 'import { v } from "./m.ts" with { type: "macro" };\nconsole.log("run " + v());\nsetInterval(() => {}, 1000);\n' > main.ts
  "$KIV" "--$mode" main.ts > out 2> err < /dev/null &
  pid=$!
  wait_for_lines out 1
  # Watched files are settled once the first run printed; give the watcher its registrations.
  sleep 0.3
  printf 'export function v() { return 2; }\n' > m.ts
  wait_for_lines out 2
  # One save may reach the watcher as two changes (truncate, write): every later run sees 2.
  sleep 0.3
  if [ "$(head -n 1 out)" != "run 1" ] || [ "$(tail -n +2 out | sort -u)" != "run 2" ]; then
    printf '%s:\n--- got:\n%s\n--- stderr:\n%s\n' "$mode" "$(cat out)" "$(cat err)"
    failures=$((failures + 1))
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  cd "$work" || exit 1
done

exit $((failures > 0))
