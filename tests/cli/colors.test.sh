#!/usr/bin/env bash
# Colour of the command-line messages: none into a pipe, FORCE_COLOR forces it (even over NO_COLOR),
# NO_COLOR turns it off on a terminal.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
esc=$'\e'
failures=0
unset NO_COLOR FORCE_COLOR CI
plain='error: Script not found "frobnicate"'

# colored <yes|no> <label> <output>
colored() {
  local want=$1 label=$2 out=$3
  if [ "$want" = yes ]; then
    [[ "$out" == *"${esc}[31m"* ]] || { echo "$label: no colours: $out"; failures=$((failures + 1)); }
  else
    [[ "$out" != *"$esc"* ]] || { echo "$label: escape codes: $(printf '%q' "$out")"; failures=$((failures + 1)); }
  fi
}

out=$("$KIV" frobnicate 2>&1); colored no "pipe" "$out"
[ "$out" = "$plain" ] || { echo "plain text: $out"; failures=$((failures + 1)); }
colored no "pipe, help" "$("$KIV" --help 2>&1)"
colored no "pipe, reserved" "$("$KIV" login 2>&1)"
colored no "pipe, FORCE_COLOR=0" "$(FORCE_COLOR=0 "$KIV" frobnicate 2>&1)"
colored yes "pipe, FORCE_COLOR=1" "$(FORCE_COLOR=1 "$KIV" frobnicate 2>&1)"
colored yes "pipe, FORCE_COLOR=1 NO_COLOR=1" "$(FORCE_COLOR=1 NO_COLOR=1 "$KIV" frobnicate 2>&1)"
colored yes "pipe, FORCE_COLOR=1, reserved" "$(FORCE_COLOR=1 "$KIV" login 2>&1)"
out=$(FORCE_COLOR=1 "$KIV" frobnicate 2>&1)
[ "$(sed "s/$esc\[[0-9;]*m//g" <<<"$out")" = "$plain" ] || { echo "coloured text differs from plain: $out"; failures=$((failures + 1)); }

# On a terminal (when `script` can give one).
if command -v script >/dev/null && script -qec true /dev/null >/dev/null 2>&1; then
  tty_run() { TERM=xterm-256color script -qec "$*" /dev/null; }
  colored yes "terminal" "$(tty_run "$KIV" frobnicate)"
  colored no "terminal, NO_COLOR=1" "$(NO_COLOR=1 tty_run "$KIV" frobnicate)"
  colored yes "terminal, FORCE_COLOR=0" "$(FORCE_COLOR=0 tty_run "$KIV" frobnicate)"
  colored no "terminal, standard error to a pipe" "$(tty_run "$KIV" frobnicate '2>&1 | cat')"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
