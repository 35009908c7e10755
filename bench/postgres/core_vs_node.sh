#!/usr/bin/env bash
# The PostgreSQL client core in C++ (sql_tests' benchmark case; not kiv, so not on bench/all.sh's
# table) beside node 20 with the pg and postgres packages, against one local server: a million rows
# streamed, 20,000 small queries issued 500 at a time, and 5,000 one after another.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
"$build/sql_tests" --gtest_also_run_disabled_tests --gtest_filter='PostgresServer.DISABLED_Bench' | grep '^kiv core'
cp "$root/bench/postgres/node_clients.mjs" "$work/"
node "$work/node_clients.mjs" pg
node "$work/node_clients.mjs" postgres
rm -rf "$work"
