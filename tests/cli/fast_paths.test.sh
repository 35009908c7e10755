#!/usr/bin/env bash
# The fast paths of the command line, and what happens to everything it cannot run yet.
set -uo pipefail
version=$("$KIV" --version)
[[ "$("$KIV" --revision)" =~ ^${version//./\\.}(-[^+]+)?\+[0-9a-f]{9}$ ]] || { echo "bad revision: $("$KIV" --revision)"; exit 1; }
# A program name that ends in "node" or "kivx" skips the fast paths.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$KIV" "$work/node"
out=$("$work/node" --version 2>&1); status=$?
[ "$status" -eq 0 ] && [ "$out" = "v24.3.0" ] && [ "$out" != "$version" ] || { echo "node alias took the fast path: $out ($status)"; exit 1; }
err=$(NO_COLOR=1 "$KIV" frobnicate 2>&1 >/dev/null); status=$?
[ "$status" -eq 1 ] || { echo "unknown command: status $status"; exit 1; }
[ "$err" = "error: Script not found \"frobnicate\"" ] || { echo "unknown command message: $err"; exit 1; }
"$KIV" >/dev/null 2>&1 || { echo "no arguments should print the usage and succeed"; exit 1; }
echo ok
