# No-orphans mode: a run whose parent dies ends too; without the mode it stays (and is stopped here).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
echo 'setTimeout(() => {}, 20000);' > wait.mjs

# A process that exited but waits to be reaped by its new parent (a zombie) has ended too.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# outlives <flag value> <kiv arguments...> -> "alive" or "gone" up to two seconds after its parent
# shell exited
outlives() {
  local flag=$1
  shift
  KIV_FEATURE_FLAG_NO_ORPHANS=$flag sh -c "\"$KIV\" $* </dev/null >/dev/null 2>&1 & echo \$! > pid; sleep 0.5"
  local pid
  pid=$(cat pid)
  for _ in $(seq 1 40); do running "$pid" || break; sleep 0.05; done
  if running "$pid"; then
    echo alive
    kill -9 "$pid" 2>/dev/null
  else
    echo gone
  fi
}

# <expected>|<flag value>|<kiv arguments>|<kivfig.toml text>
rows=(
  "gone|1|run wait.mjs|"
  "alive|0|run wait.mjs|"
  "gone|0|--no-orphans run wait.mjs|"
  "gone|0|run --no-orphans wait.mjs|"
  "gone|0|run wait.mjs|[run]\nnoOrphans = true"
  "alive|0|run wait.mjs|[run]\nnoOrphans = false"
)
for row in "${rows[@]}"; do
  IFS='|' read -r want flag args config <<<"$row"
  rm -f kivfig.toml
  [ -n "$config" ] && printf "$config\n" > kivfig.toml
  # shellcheck disable=SC2086
  got=$(outlives "$flag" $args)
  [ "$got" = "$want" ] || { echo "flag=$flag kiv $args config='$config': $got (want $want)"; failures=$((failures + 1)); }
done
exit $((failures > 0))
