#!/usr/bin/env bash
# Closed standard descriptors are filled with /dev/null: the process neither fails nor writes elsewhere.
set -euo pipefail
"$KIV" --version >&-
"$KIV" --version <&- >&- 2>&-
out=$("$KIV" --version 2>&-)
[[ "$out" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "unexpected version with stderr closed: $out"; exit 1; }
# KIV_OPTIONS words come right after the program name.
[ "$(KIV_OPTIONS='--version' "$KIV")" = "$out" ]
[ "$(KIV_OPTIONS='  --revision  ' "$KIV")" = "$out+$("$KIV" --revision | cut -d+ -f2)" ]
# Three arguments are not a fast path: the command match reads --version as the auto command's option.
[ "$("$KIV" --version extra)" = "$out" ]
