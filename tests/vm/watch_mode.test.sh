# `kiv --watch`: saving the entry or a file it imports runs the program again (the process restarts
# itself); touching only a file's attributes does not.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

printf 'export const v = 1;\n' > dep.js
printf 'import { v } from "./dep.js";\nconsole.log("run " + v);\n' > main.js
"$KIV" --watch main.js > out 2> err < /dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

expect() {
  local name=$1 want=$2
  if [ "$(cat out)" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$name" "$(cat out)" "$want" "$(cat err)"
    failures=$((failures + 1))
  fi
}

wait_for_lines out 1
expect first_run "run 1"

# Watched files are settled once the first run printed; give the watcher its registrations.
sleep 0.3
printf 'export const v = 2;\n' > dep.js
wait_for_lines out 2
expect imported_file_saved "run 1
run 2"

sleep 0.3
chmod 600 dep.js
sleep 0.5
expect attributes_only "run 1
run 2"

printf 'import { v } from "./dep.js";\nconsole.log("again " + v);\n' > main.js
wait_for_lines out 3
expect entry_saved "run 1
run 2
again 2"

# Still the same process (it restarts in place), still watching.
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the watching process ended"
  failures=$((failures + 1))
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

# `--hot` reloads in the same VM: globals survive, the modules evaluate again.
mkdir hot && cd hot || exit 1
printf 'export const v = 1;\n' > dep.js
printf 'import { v } from "./dep.js";\nglobalThis.n = (globalThis.n ?? 0) + 1;\nconsole.log("run " + v + " generation " + n);\n' > main.js
"$KIV" --hot main.js > out 2> err < /dev/null &
pid=$!
wait_for_lines out 1
sleep 0.3
printf 'export const v = 2;\n' > dep.js
wait_for_lines out 2
# One save may reach the watcher as two batches (truncate, then write): a second reload is allowed.
if [ "$(sed -n 1,2p out)" != "run 1 generation 1
run 2 generation 2" ]; then
  printf 'hot_reload:\n--- got:\n%s\n--- stderr:\n%s\n' "$(cat out)" "$(cat err)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
