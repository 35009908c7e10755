#!/usr/bin/env bash
# kiv's sql on MySQL beside node 20 with the mysql2 package, against one local MariaDB: a SELECT of
# 100,000 rows (median of 5) and 10,000 awaited parameterised INSERTs into a MEMORY table, so the
# round trips are measured rather than the log flushes (median of 3); last the wire floor, the same
# work from a client that decodes nothing (the server's own time).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
packages=$(sed -n 's/^KIV_NPM_DATABASES_DIR:PATH=//p' "$build/CMakeCache.txt")/node_modules
[ -d "$packages/mysql2" ] || { echo "the npm database clients are not installed (run scripts/setup)"; exit 1; }
KIV_TEST_DIR=$root/tests/sql/mysql
source "$root/tests/sql/mysql/mysql_server_lib.sh"
MYSQL_PWD=$MYSQL_TEST_PASSWORD mariadb --no-defaults -h 127.0.0.1 -P "$MYSQL_TEST_PORT" -u "$MYSQL_TEST_USER" "$MYSQL_TEST_DATABASE" <<'SQL'
create table bench_rows (id int primary key, name varchar(40), score double);
insert into bench_rows select seq, concat('name ', seq), seq * 1.5 from seq_1_to_100000;
create table bench_inserts (n int, label varchar(40)) engine=memory;
SQL
bench=$(mktemp -d)
cp "$root/bench/mysql/clients.mjs" "$bench/"
ln -s "$packages" "$bench/node_modules"
"$build/kiv" "$bench/clients.mjs" kiv
node "$bench/clients.mjs" mysql2
python3 "$root/bench/mysql/wire_floor.py"
rm -rf "$bench"
