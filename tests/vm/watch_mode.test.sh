# `kiv --watch`: saving the entry or a file it imports runs the program again (the process restarts
# itself), also after the program ended itself; touching only a file's attributes does not.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# watch <kiv arguments>: runs kiv in the background ($pid) with its output in ./out and ./err.
watch() {
  "$KIV" "$@" > out 2> err < /dev/null &
  pid=$!
}
stop_watching() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

printf 'export const v = 1;\n' > dep.js
printf 'import { v } from "./dep.js";\nconsole.log("run " + v);\n' > main.js
watch --watch main.js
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
stop_watching

# `--hot` reloads in the same VM: globals survive, the modules evaluate again.
mkdir hot && cd hot || exit 1
printf 'export const v = 1;\n' > dep.js
printf 'import { v } from "./dep.js";\nglobalThis.n = (globalThis.n ?? 0) + 1;\nconsole.log("run " + v + " generation " + n);\n' > main.js
watch --hot main.js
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

# A program that ends itself does not end the watching: `process.exit` (any code, also after an
# await) and an uncaught error leave the process waiting, and the next save runs it again.
stop_watching
cd "$work" || exit 1
while IFS='|' read -r name ending; do
  mkdir -p "exits/$name" && cd "exits/$name" || exit 1
  printf 'console.log("first");\n%s\n' "$ending" > main.mjs
  watch --watch main.mjs
  wait_for_lines out 1
  sleep 0.3
  printf 'console.log("second");\n%s\n' "$ending" > main.mjs
  if ! wait_for_lines out 2 || [ "$(cat out)" != "first
second" ] || ! kill -0 "$pid" 2>/dev/null; then
    printf 'exit_%s: the second run did not come\n--- stdout:\n%s\n--- stderr:\n%s\n' "$name" "$(cat out)" "$(cat err)"
    failures=$((failures + 1))
  fi
  stop_watching
  cd "$work" || exit 1
done <<'EOF_CASES'
code_0|process.exit(0);
code_3|process.exit(3);
after_await|await null; process.exit(1);
uncaught|throw new Error("boom");
EOF_CASES

# The watched program's error is printed once per run and ends its line, so the next run's output
# starts on a line of its own (a syntax error's "at file:line:column" ended without one).
mkdir -p errors && cd errors || exit 1
printf 'let b = ;\n' > main.mjs
watch --watch main.mjs
wait_for_lines err 3
sleep 0.3
printf 'throw new Error("boom");\n' > main.mjs
wait_for_lines err 6
sleep 0.3
stop_watching
if [ "$(grep -c '^error: Unexpected ;$' err)" -ne 1 ] || [ "$(grep -c '^error: boom$' err)" -ne 1 ] \
   || ! grep -q 'main.mjs:1:9$' err || grep -q 'main.mjs:1:9.' err; then
  printf 'errors_once_on_their_lines:\n--- stderr:\n%s\n' "$(cat -A err)"
  failures=$((failures + 1))
fi
cd "$work" || exit 1

exit $((failures > 0))
