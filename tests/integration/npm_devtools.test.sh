# The developer tools people run every day (the npm-devtools list, installed by scripts/setup), each
# driven by a program in npm_devtools/ on a small project it writes into a scratch folder: jest with
# two workers and in band, vitest in forks, threads and vm threads, eslint with a flat config, --fix
# and its formatters, tsc on a project with errors and the language service, ts-node's command line
# and register(), a webpack production build, and chokidar's events on a folder. Each program runs
# under node and under kiv; kiv must print what node prints, exit 0 and write nothing on standard
# error. The programs start kiv again (test workers, tsc, ts-node, a built bundle) with
# KIV_NPM_DEVTOOLS_CHILD set, and refuse to run under it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if [ -n "${KIV_NPM_DEVTOOLS_RUNNING:-}" ]; then
  echo "npm_devtools started inside itself"
  exit 1
fi
export KIV_NPM_DEVTOOLS_RUNNING=1

packages=${KIV_NPM_DEVTOOLS_DIR:-}/node_modules
if [ ! -d "$packages/jest" ] || [ ! -d "$packages/vitest" ]; then
  echo "skipped: the npm developer tools are not installed (run scripts/setup)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi
cp "$KIV_TEST_DIR"/npm_devtools/* "$work/"
ln -s "$packages" "$work/node_modules"
# The slowest program (tsc three times) takes half a minute alone and many times that on a loaded
# machine; the time only stops one that hangs.
check_timeout=600
unset CI

# run_program <program>: node's run and kiv's side by side; the fault, if any, in <program>.report.
run_program() {
  local program=$1
  (timeout "$check_timeout" node "$program" >"$program.node.out" 2>"$program.node.err" </dev/null; echo $? >"$program.node.status") &
  (timeout "$check_timeout" "$KIV" "$program" >"$program.kiv.out" 2>"$program.kiv.err" </dev/null; echo $? >"$program.kiv.status") &
  wait
  if [ "$(cat "$program.node.status")" != 0 ] || [ ! -s "$program.node.out" ]; then
    printf '%s: node exits %s (the program itself is wrong)\n--- stderr:\n%s\n' "$program" "$(cat "$program.node.status")" \
      "$(head -c 3000 "$program.node.err")" >"$program.report"
  elif [ "$(cat "$program.kiv.status")" != 0 ] || [ -s "$program.kiv.err" ] || ! cmp -s "$program.node.out" "$program.kiv.out"; then
    printf '%s: kiv exits %s\n--- stdout (node < > kiv):\n%s\n--- stderr:\n%s\n' "$program" "$(cat "$program.kiv.status")" \
      "$(diff "$program.node.out" "$program.kiv.out" | head -c 4000)" "$(head -c 3000 "$program.kiv.err")" >"$program.report"
  fi
}

# Three programs at a time (the test runners start two workers each); reports in list order.
programs=(typescript.cjs jest.cjs vitest.mjs ts_node.cjs eslint.mjs webpack.cjs chokidar.mjs)
running=0
for program in "${programs[@]}"; do
  run_program "$program" &
  running=$((running + 1))
  if [ "$running" -ge 3 ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
for program in "${programs[@]}"; do
  if [ -s "$program.report" ]; then
    cat "$program.report"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
