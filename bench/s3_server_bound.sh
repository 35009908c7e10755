#!/usr/bin/env bash
# How much of bench/s3_vs_aws_sdk.sh is the server's: the same workload from a bare client
# (bench/s3/bare_client.mjs: signed HTTP/1.1 requests over node's sockets, nothing else) beside
# the S3 client under kiv and @aws-sdk/client-s3 under node, on one local server (moto, or s3rver with
# S3_BENCH_SERVER=s3rver). The three take turns ROUNDS times (3 unless set); a row is the median
# over the processes of each one's median of 5. Also the server's CPU time (user and system) that
# each client's 200 requests cost it, all threads and its main thread: a run that lasts about as
# long as the server's busiest part is busy (moto's threads share one interpreter lock; s3rver's
# main thread does all but the file I/O) is at the server's bound, which no client can pass.
#   bench/s3_server_bound.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node curl python3
bench_kiv "${1:-}"
bench_work
source "$bench_root/bench/s3/server.sh"
cp "$bench_root/bench/s3/workload.mjs" "$work/workload.mjs"
cp "$bench_root/bench/s3/bare_client.mjs" "$work/bare.mjs"
cd "$work"
server_ticks() { awk '{ printf "%d ", $14 + $15 }' "/proc/$server/stat" "/proc/$server/task/$server/stat"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "${ROUNDS:-3}"); do
  for who in bare kiv sdk; do
    read -r all_before main_before <<< "$(server_ticks)"
    case $who in
      bare) node bare.mjs ;;
      kiv) "$kiv" workload.mjs ;;
      sdk) node workload.mjs 2>/dev/null ;;
    esac > "$who.$round.json"
    read -r all_after main_after <<< "$(server_ticks)"
    echo "$((all_after - all_before)) $((main_after - main_before))" > "$who.$round.ticks"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "${ROUNDS:-3}" "$load_before" "$load_after" "${S3_BENCH_SERVER:-moto}" "$(getconf CLK_TCK)" <<'PY'
import json, os, statistics, sys
rows = []
work, rounds, server, tick = sys.argv[1], int(sys.argv[2]), sys.argv[5], 1000.0 / int(sys.argv[6])
who = ("bare", "kiv", "sdk")
times, cpu, main = {}, {}, {}
for w in who:
    for r in range(1, rounds + 1):
        for name, ns in json.load(open(f"{work}/{w}.{r}.json"))["rows"]:
            times.setdefault((w, name), []).append(ns / 1e6)
        all_ticks, main_ticks = (int(t) for t in open(f"{work}/{w}.{r}.ticks").read().split())
        cpu.setdefault(w, []).append(all_ticks * tick)
        main.setdefault(w, []).append(main_ticks * tick)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"S3 on {server}: a bare client, kiv and @aws-sdk/client-s3, medians of {rounds} processes (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':34} {'bare ms':>9} {'kiv ms':>9} {'sdk ms':>9}  sdk / bare  sdk / kiv")
for name in names:
    f, k, s = (statistics.median(times[(w, name)]) for w in who)
    print(f"{name:34} {f:9.1f} {k:9.1f} {s:9.1f}  {s / f:9.2f}x {s / k:9.2f}x")
    if os.environ.get("BENCH_ROWS") == "1":
        rows.append(f"ROW\t{name} on {server}\t{k:.1f}\t{s:.1f}\tms\t@aws-sdk/client-s3")
        rows.append(f"ROW\t{name} on {server}, a bare signed client\t{k:.1f}\t{f:.1f}\tms\tbare client")
# Each process makes 12 runs of 200 requests (one warm-up and five timed, of each workload); the
# two clients also a check put and get.
runs = {"bare": 12, "kiv": 12.01, "sdk": 12.01}
# Busy: the server's CPU per 200 requests over the client's mean run of 200 (PUT and GET rows);
# near 100% the server is the bound (the whole process for moto, the main thread for s3rver).
print(f"{'server CPU per 200 requests':34} {'all ms':>9} {'main ms':>9}  busy (all, main)")
for w in who:
    mean_run = sum(statistics.median(times[(w, name)]) for name in names) / len(names)
    a, m = statistics.median(cpu[w]) / runs[w], statistics.median(main[w]) / runs[w]
    print(f"{'  ' + w:34} {a:9.1f} {m:9.1f}  {100 * a / mean_run:4.0f}%, {100 * m / mean_run:4.0f}%")
print("\n".join(rows)) if rows else None
PY
