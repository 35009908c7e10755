#!/usr/bin/env bash
# How much of bench/s3_vs_aws_sdk.sh is the server's: the same workload from a bare client
# (bench/s3/floor.mjs: signed HTTP/1.1 requests over node's sockets, nothing else) beside the S3
# client under kiv and @aws-sdk/client-s3 under node, on one local server (moto, or s3rver with
# S3_BENCH_SERVER=s3rver). The three take turns ROUNDS times (3 unless set); a row is the median
# over the processes of each one's median of 5. "SDK / floor" is the most any client could reach;
# the server's CPU time per request (user and system, all its threads) shows what each client
# makes it do.
#   bench/s3_server_floor.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node curl python3
bench_kiv "${1:-}"
bench_work
source "$bench_root/bench/s3/server.sh"
cp "$bench_root/bench/s3/workload.mjs" "$work/workload.mjs"
cp "$bench_root/bench/s3/floor.mjs" "$work/floor.mjs"
cd "$work"
server_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "${ROUNDS:-3}"); do
  for who in floor kiv sdk; do
    before=$(server_ticks)
    case $who in
      floor) node floor.mjs ;;
      kiv) "$kiv" workload.mjs ;;
      sdk) node workload.mjs 2>/dev/null ;;
    esac > "$who.$round.json"
    echo $(( $(server_ticks) - before )) > "$who.$round.ticks"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "${ROUNDS:-3}" "$load_before" "$load_after" "${S3_BENCH_SERVER:-moto}" "$(getconf CLK_TCK)" <<'PY'
import json, statistics, sys
work, rounds, server, tick = sys.argv[1], int(sys.argv[2]), sys.argv[5], 1000.0 / int(sys.argv[6])
who = ("floor", "kiv", "sdk")
times, cpu = {}, {}
for w in who:
    for r in range(1, rounds + 1):
        for name, ns in json.load(open(f"{work}/{w}.{r}.json"))["rows"]:
            times.setdefault((w, name), []).append(ns / 1e6)
        cpu.setdefault(w, []).append(int(open(f"{work}/{w}.{r}.ticks").read()) * tick)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"S3 on {server}: a bare client, kiv and @aws-sdk/client-s3, medians of {rounds} processes (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':34} {'floor ms':>9} {'kiv ms':>9} {'sdk ms':>9}  sdk / floor  sdk / kiv")
for name in names:
    f, k, s = (statistics.median(times[(w, name)]) for w in who)
    print(f"{name:34} {f:9.1f} {k:9.1f} {s:9.1f}  {s / f:10.2f}x {s / k:9.2f}x")
# Each process makes 12 timed or warm-up runs of 200 requests; the two clients also a check put and get.
requests = {"floor": 2400, "kiv": 2402, "sdk": 2402}
print("server CPU per request, us: " + ", ".join(f"{w} {statistics.median(cpu[w]) * 1000 / requests[w]:.0f}" for w in who))
PY
