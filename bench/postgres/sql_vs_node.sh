#!/usr/bin/env bash
# kiv's sql interface on PostgreSQL beside node 20 with the pg and postgres packages, against one
# local server in the same run: a SELECT of 100,000 rows and 10,000 awaited parameterised INSERTs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
packages=$(sed -n 's/^KIV_NPM_DATABASES_DIR:PATH=//p' "$build/CMakeCache.txt")/node_modules
[ -d "$packages/pg" ] || { echo "the npm database clients are not installed (run scripts/setup)"; exit 1; }
KIV_TEST_DIR=$root/tests/sql
source "$root/tests/sql/postgres_server_lib.sh"
work=$(mktemp -d)
cp "$root/bench/postgres/sql_workloads.mjs" "$work/"
ln -s "$packages" "$work/node_modules"
"$build/kiv" run "$work/sql_workloads.mjs" kiv
node "$work/sql_workloads.mjs" pg
node "$work/sql_workloads.mjs" postgres
rm -rf "$work"
