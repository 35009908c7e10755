# Shared by the main_road_* tests: check_lib.sh, plus `agree`, which runs one entry file under kiv
# and, when node and the `typescript` npm fixture are installed, under node with the TypeScript
# loader of node_ts_loader.mjs, and wants the same exit code and the same standard output of both.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

typescript_path=${KIV_NPM_FIXTURES_DIR:+$KIV_NPM_FIXTURES_DIR/node_modules/typescript}
node_compare=
if ! command -v node >/dev/null; then
  echo "node comparison skipped: node is not installed"
elif [ -z "$typescript_path" ] || [ ! -f "$typescript_path/package.json" ]; then
  echo "node comparison skipped: no typescript package (KIV_NPM_FIXTURES_DIR='${KIV_NPM_FIXTURES_DIR:-}'; run scripts/setup)"
else
  node_compare=1
fi

# agree <name> <exit code> <exact stdout> <text kiv's standard error must contain, or ""> <entry>
# Runs from the current directory, like check_run; `node_env` holds extra NAME=value words for node.
agree() {
  local name=$1 code=$2 want=$3 entry=$5
  check_run "$@"
  [ -n "$node_compare" ] || return 0
  local out status
  # With the loader node runs even a CommonJS entry through its ES module loader, which changes
  # the order of its first ticks and promise jobs: plain JavaScript entries run without it.
  local loader=(--import "$KIV_TEST_DIR/node_ts_loader.mjs")
  case $entry in *.js | *.cjs | *.mjs) loader=() ;; esac
  out=$(timeout "$check_timeout" env ${node_env:-} TYPESCRIPT_PATH="$typescript_path" \
    node --no-warnings "${loader[@]}" "$entry" 2>"$work/$name.node.err" </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want" ]; then
    printf '%s under node: exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' \
      "$name" "$status" "$code" "$out" "$want" "$(cat "$work/$name.node.err")"
    failures=$((failures + 1))
  fi
}
