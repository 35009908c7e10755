# Shared by the script tests: a scratch working directory (`work`, its physical path), plain output,
# a `failures` counter (end the test with `exit $((failures > 0))`) and three ways to run kiv:
#   check <exit code> <exact output> <arguments...>        standard output and error together
#   check_kiv <name> <exit code> <exact stdout> <text standard error must contain, or ""> <arguments...>
#   check_run <name> <exit code> <exact stdout> <text standard error must contain, or ""> <entry file>
# check_kiv and check_run keep standard error in "$work/<name>.err" and stop a run after
# `check_timeout` seconds (120 unless the test sets it).
#   wait_for_lines <file> <count>   waits until a running kiv's output file has that many lines
#                                   (60 s at most, for a loaded machine; fails after)
#   start_server <port file> <command...>   runs a peer server in the background until it prints its
#                                   first line (its ports); every one is stopped at the test's end,
#                                   the last one's pid is ${servers[-1]}
set -uo pipefail
: "${KIV:?run this through ctest (KIV is not set)}"
work=$(mktemp -d)
servers=()
trap 'for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)
cd "$work" || exit 1
export NO_COLOR=1
failures=0
check_timeout=120

check() {
  local code=$1 want=$2
  shift 2
  local out status
  out=$("$KIV" "$@" 2>&1 </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want" ]; then
    printf 'kiv %s: exit %s (want %s)\n--- got:\n%s\n--- wanted:\n%s\n' "$*" "$status" "$code" "$out" "$want"
    failures=$((failures + 1))
  fi
}

check_kiv() {
  local name=$1 code=$2 want_out=$3 want_err=$4
  shift 4
  local err="$work/$name.err" out status
  out=$(timeout "$check_timeout" "$KIV" "$@" 2>"$err" </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want_out" ] || { [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$err"; }; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n--- must contain: %s\n' \
      "$name" "$status" "$code" "$out" "$want_out" "$(cat "$err")" "$want_err"
    failures=$((failures + 1))
  fi
}

check_run() {
  check_kiv "$1" "$2" "$3" "$4" run "$5"
}

# check_node_output <script> <expected file>: when node is here, the expected file must still be
# node's output of the script (the file is what kiv is checked against).
check_node_output() {
  command -v node >/dev/null || return 0
  local got
  got=$(timeout "$check_timeout" node "$1" 2>&1)
  if [ "$got" != "$(cat "$2")" ]; then
    echo "$(basename "$2") is not node's output any more:"
    diff <(printf '%s\n' "$got") "$2" | head -20
    failures=$((failures + 1))
  fi
}

# project <dir> [<file> <text>]...: a fresh folder under $work holding the files; cd into it.
project() {
  rm -rf "$work/$1"; mkdir -p "$work/$1"
  local dir=$1; shift
  while [ $# -gt 1 ]; do mkdir -p "$(dirname "$work/$dir/$1")"; printf '%s\n' "$2" > "$work/$dir/$1"; shift 2; done
  cd "$work/$dir" || exit 1
}

wait_for_lines() {
  local _
  for _ in $(seq 600); do
    [ "$(wc -l < "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

start_server() {
  local out=$1
  shift
  "$@" >"$out" 2>"$out.err" </dev/null &
  servers+=($!)
  # A server started on a loaded machine may take many seconds to print its first line.
  for _ in $(seq 600); do
    [ -s "$out" ] && return 0
    sleep 0.1
  done
  echo "server $* did not start: $(cat "$out.err")"
  return 1
}
