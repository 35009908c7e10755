#!/usr/bin/env bash
# kiv's sql interface on PostgreSQL beside node 20 with the pg and postgres packages, against one
# local server in the same run: a SELECT of 100,000 rows, 10,000 awaited parameterised INSERTs and a
# burst of 10,000 small SELECTs on one connection; last the wire floor, the first two from a client
# that decodes nothing (the server's own time).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
cp "$root/bench/postgres/sql_workloads.mjs" "$work/"
"$build/kiv" run "$work/sql_workloads.mjs" kiv
node "$work/sql_workloads.mjs" pg
node "$work/sql_workloads.mjs" postgres
python3 "$root/bench/postgres/wire_floor.py"
rm -rf "$work"
