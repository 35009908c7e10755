#!/usr/bin/env bash
# How much of the awaited rows (10,000 Redis SETs and GETs, 10,000 PostgreSQL and MariaDB INSERTs, one
# at a time) is the server and the round trip: a bare client (bench/awaited/clients.mjs: hand-made
# protocol messages over node's net, nothing decoded) beside kiv and the npm clients under node, taking
# turns ROUNDS times (3 unless set) on one local server of each kind; a row is the median over the
# processes of each one's median of 5. Also the server's CPU per request (from /proc: redis-server,
# the postmaster with its reaped backends, mariadbd) and "ref / bare": how far below the npm client
# any client can go. With 1.5x the goal, a ratio under 1.5 means no client reaches it.
# Where the server ships a C client that can do the same (redis-benchmark -c 1, pgbench -c 1 -M
# prepared) it runs in the turns too, as a floor that node's own cost does not lift.
#   bench/awaited_server_bound.sh [kiv]     ONLY=redis|postgres|mysql runs one server
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node python3 redis-server redis-cli
bench_kiv "${1:-}"
bench_work
# The MariaDB starter keeps its own $work: the results live in $bench.
bench=$work
build=${BUILD:-$bench_root/build}
packages=$(sed -n 's/^KIV_NPM_DATABASES_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)/node_modules
[ -d "$packages/ioredis" ] || packages=$(ls -d "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-databases/*/node_modules 2>/dev/null | head -n 1)
[ -n "$packages" ] && [ -d "$packages/ioredis" ] || { echo "the npm database clients are missing (scripts/setup installs them)" >&2; exit 1; }
ln -s "$packages" "$work/node_modules"
cp "$bench_root/bench/awaited/clients.mjs" "$work/clients.mjs"
chmod 755 "$work"
rounds=${ROUNDS:-3}
ticks() { awk -v f="$2" '{ t = 0; for (i = 14; i <= f; i++) t += $i; print t }' "/proc/$1/stat"; }

# kind, server pid, last /proc stat field to add (15: the process; 17: with reaped children), clients
turns() {
  local kind=$1 pid=$2 last=$3 round who before after; shift 3
  for round in $(seq "$rounds"); do
    for who in "$@"; do
      before=$(ticks "$pid" "$last")
      case $who in
        kiv) "$kiv" "$bench/clients.mjs" "$kind" kiv ;;
        c) "c_$kind" ;;
        *) node "$bench/clients.mjs" "$kind" "$who" ;;
      esac > "$bench/$kind.$who.$round.json"
      # A backend's time reaches the postmaster's once it has exited and been reaped.
      sleep 0.3
      after=$(ticks "$pid" "$last")
      echo $((after - before)) > "$bench/$kind.$who.$round.ticks"
    done
  done
}

# The C clients that ship with the servers, one connection, each command awaited: a warm-up run and 5
# timed runs of 10,000, printed like clients.mjs prints.
c_runs() { # name, command printing requests per second
  local name=$1 run; shift
  for run in 0 1 2 3 4 5; do "$@"; done | python3 -c '
import json, statistics, sys
rates = [float(line) for line in sys.stdin.read().split()][1:]
print(json.dumps({"rows": [[sys.argv[1], 1e13 / statistics.median(rates)]], "requests": 60000}))' "$name"
}
redis_rate() { redis-benchmark -p "$REDIS_PORT" -c 1 -n 10000 -r 1000 -d 16 -t "$1" --csv | sed -n '2s/^"[A-Z]*","\([0-9.]*\)".*/\1/p'; }
c_redis() {
  local set get
  set=$(c_runs "10,000 awaited SET" redis_rate set) get=$(c_runs "10,000 awaited GET" redis_rate get)
  python3 -c 'import json, sys; a, b = (json.loads(x) for x in sys.argv[1:]); print(json.dumps({"rows": a["rows"] + b["rows"], "requests": 120000}))' "$set" "$get"
}
pg_rate() { PGPASSWORD=$PG_TEST_PASSWORD pgbench -n -c 1 -j 1 -t 10000 -M prepared -f "$bench/insert.sql" -h 127.0.0.1 -p "$PG_TEST_PORT" -U kiv kiv 2>/dev/null | sed -n 's/^tps = \([0-9.]*\) .*/\1/p'; }
c_postgres() { c_runs "10,000 awaited INSERT" pg_rate; }

only=${ONLY:-}
if [ -z "$only" ] || [ "$only" = redis ]; then
  (
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p "$work/redis"
    as_redis=()
    [ "$(id -u)" -eq 0 ] && id redis >/dev/null 2>&1 && chown redis "$work/redis" && as_redis=(setpriv --reuid=redis --regid=redis --init-groups)
    "${as_redis[@]}" redis-server --port "$port" --bind 127.0.0.1 --dir "$work/redis" --save '' --appendonly no --daemonize no \
      --logfile "$work/redis/server.log" </dev/null >/dev/null 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
    for _ in $(seq 100); do redis-cli -p "$port" ping 2>/dev/null | grep -q PONG && break; sleep 0.1; done
    export REDIS_PORT=$port
    turns redis "$server" 15 bare c kiv ioredis
  )
fi
if [ -z "$only" ] || [ "$only" = postgres ]; then
  (
    KIV_TEST_DIR=$bench_root/tests/sql
    source "$bench_root/tests/sql/postgres_server_lib.sh" >/dev/null
    PGPASSWORD=$PG_TEST_PASSWORD "$pg_bin/psql" -q -h 127.0.0.1 -p "$PG_TEST_PORT" -U kiv -d kiv -c 'CREATE TABLE bench_c (id int, name text)'
    printf '%s\n' '\set i random(1, 1000000)' "INSERT INTO bench_c VALUES (:i, 'item ' || :i);" > "$bench/insert.sql"
    turns postgres "$server" 17 bare c kiv postgres pg
    # Its stop ends on a failed kill -9 of a server that already stopped, which set -e would count.
    trap - EXIT
    stop_server || true
  )
fi
if [ -z "$only" ] || [ "$only" = mysql ]; then
  (
    KIV_TEST_DIR=$bench_root/tests/sql/mysql
    source "$bench_root/tests/sql/mysql/mysql_server_lib.sh" >/dev/null
    MYSQL_PWD=$MYSQL_TEST_PASSWORD mariadb --no-defaults -h 127.0.0.1 -P "$MYSQL_TEST_PORT" -u "$MYSQL_TEST_USER" "$MYSQL_TEST_DATABASE" \
      -e 'create table bench_inserts (n int, label varchar(40)) engine=memory'
    turns mysql "${servers[0]}" 15 bare kiv mysql2
    trap - EXIT
    stop || true
  )
fi

python3 - "$work" "$rounds" "$(getconf CLK_TCK)" <<'PY'
import glob, json, os, statistics, sys
work, rounds, tick = sys.argv[1], int(sys.argv[2]), 1e6 / int(sys.argv[3])
servers = [("redis", "redis-server", ["ioredis"]), ("postgres", "PostgreSQL", ["postgres", "pg"]), ("mysql", "MariaDB", ["mysql2"])]
out = []
print(f"awaited commands, one connection: medians of {rounds} processes, each the median of 5 runs")
print(f"{'':44} {'C ms':>8} {'bare ms':>8} {'kiv ms':>8} {'ref ms':>8}  {'kiv/bare':>8} {'ref/bare':>8} {'ref/kiv':>8}  server us/request (C, bare, kiv, ref)")
for kind, label, refs in servers:
    if not os.path.exists(f"{work}/{kind}.bare.1.json"):
        continue
    times, cpu = {}, {}
    for who in ["c", "bare", "kiv"] + refs:
        for r in range(1, rounds + 1):
            if not os.path.exists(f"{work}/{kind}.{who}.{r}.json"):
                continue
            run = json.load(open(f"{work}/{kind}.{who}.{r}.json"))
            for name, ns in run["rows"]:
                times.setdefault((who, name), []).append(ns / 1e6)
            cpu.setdefault(who, []).append(int(open(f"{work}/{kind}.{who}.{r}.ticks").read()) * tick / run["requests"])
    names = [name for name, _ in json.load(open(f"{work}/{kind}.bare.1.json"))["rows"]]
    for ref in refs:
        for name in names:
            b, k, s = (statistics.median(times[(w, name)]) for w in ("bare", "kiv", ref))
            row = f"{name} on {label}, {ref}"
            c = f"{statistics.median(times[('c', name)]):8.1f}" if ("c", name) in times else f"{'-':>8}"
            us = ", ".join(f"{statistics.median(cpu[w]):.1f}" if w in cpu else "-" for w in ("c", "bare", "kiv", ref))
            print(f"{row:44} {c} {b:8.1f} {k:8.1f} {s:8.1f}  {k / b:7.2f}x {s / b:7.2f}x {s / k:7.2f}x  {us}")
            out.append(f"ROW\t{name} on {label}\t{k:.1f}\t{s:.1f}\tms\t{ref}")
            out.append(f"ROW\t{name} on {label}, a bare client\t{k:.1f}\t{b:.1f}\tms\tbare client")
print("(1.5x the reference is within reach of some client only where ref/bare is at least 1.5)")
if os.environ.get("BENCH_ROWS") == "1":
    print("\n".join(out))
PY
