# No-orphans mode: a run whose parent dies ends too; without the mode it stays (and is stopped here).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
echo 'setTimeout(() => {}, 20000);' > wait.mjs

# outlives <flag value> -> prints "alive" or "gone" one second after its parent shell exited
outlives() {
  KIV_FEATURE_FLAG_NO_ORPHANS=$1 sh -c "\"$KIV\" run wait.mjs </dev/null >/dev/null 2>&1 & echo \$! > pid; sleep 0.5"
  local pid
  pid=$(cat pid)
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    echo alive
    kill -9 "$pid" 2>/dev/null
  else
    echo gone
  fi
}

[ "$(outlives 1)" = gone ] || { echo "no-orphans run outlived its parent"; failures=$((failures + 1)); }
[ "$(outlives 0)" = alive ] || { echo "a run without the mode ended with its parent"; failures=$((failures + 1)); }
exit $((failures > 0))
