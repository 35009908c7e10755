# `kiv --hot` prints every module again on a reload; a module whose printed text did not change
# keeps the engine string it had. Each reload still runs each module's current code: an unchanged
# module, a changed one, and one changed back to an earlier text.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

printf 'export const same = "same";\n' > same.js
printf 'export const v = "a";\n' > dep.js
printf 'import { same } from "./same.js";\nimport { v } from "./dep.js";\nglobalThis.n = (globalThis.n ?? 0) + 1;\nconsole.log(same + " " + v);\n' > main.js
"$KIV" --hot main.js > out 2> err < /dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# One save may reach the watcher as two batches (truncate, then write): the last line counts.
save_and_expect() {
  local name=$1 text=$2 want=$3 lines
  lines=$(wc -l < out)
  sleep 0.3
  printf '%s\n' "$text" > dep.js
  wait_for_lines out $((lines + 1))
  sleep 0.3
  if [ "$(tail -n 1 out)" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted last line: %s\n--- stderr:\n%s\n' "$name" "$(cat out)" "$want" "$(cat err)"
    failures=$((failures + 1))
  fi
}

wait_for_lines out 1
if [ "$(cat out)" != "same a" ]; then
  printf 'first run:\n%s\n%s\n' "$(cat out)" "$(cat err)"
  failures=$((failures + 1))
fi
save_and_expect changed 'export const v = "b";' "same b"
save_and_expect changed_back 'export const v = "a";' "same a"
save_and_expect changed_again 'export const v = "c";' "same c"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $((failures > 0))
