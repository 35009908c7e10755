#!/usr/bin/env bash
# The PostgreSQL client core in C++ (sql_tests' benchmark case; not kiv, so not on bench/all.sh's
# table) beside node 20 with the pg and postgres packages, against one local server: a million rows
# streamed, 20,000 small queries issued 500 at a time, and 5,000 one after another.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
packages=$(sed -n 's/^KIV_NPM_DATABASES_DIR:PATH=//p' "$build/CMakeCache.txt")/node_modules
[ -d "$packages/pg" ] || { echo "the npm database clients are not installed (run scripts/setup)"; exit 1; }
KIV_TEST_DIR=$root/tests/sql
source "$root/tests/sql/postgres_server_lib.sh"
"$build/sql_tests" --gtest_also_run_disabled_tests --gtest_filter='PostgresServer.DISABLED_Bench' | grep '^kiv core'
work=$(mktemp -d)
cp "$root/bench/postgres/node_clients.mjs" "$work/"
ln -s "$packages" "$work/node_modules"
node "$work/node_clients.mjs" pg
node "$work/node_clients.mjs" postgres
rm -rf "$work"
