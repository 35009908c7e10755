# Shared by the command-line script tests: a scratch working directory, plain output, and
# `check <exit code> <exact output> <arguments...>`, which runs kiv and counts mismatches in
# `failures` (end the test with `exit $((failures > 0))`).
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1
failures=0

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
