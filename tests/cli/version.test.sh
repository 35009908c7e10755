#!/usr/bin/env bash
set -euo pipefail
out=$("$KIV" --version)
[[ "$out" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "unexpected version: $out"; exit 1; }
[ "$("$KIV" -v)" = "$out" ]
