#!/usr/bin/env bash
# The sql interface on SQLite (sql_adapter.test.ts through `kiv test`).
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1
"$KIV" test "$KIV_TEST_DIR/sql_adapter.test.ts" > "$work/test.out" 2>&1 || { cat "$work/test.out"; echo "FAIL: sql_adapter.test.ts"; exit 1; }
