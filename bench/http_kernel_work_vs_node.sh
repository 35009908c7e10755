#!/usr/bin/env bash
# Where a hello-world HTTP server's time goes per request, ours beside node's, under the wrk line of
# http_hello_vs_node.sh (4 threads, 64 connections): the server core with no script
# (build/http_hello_server), the node:http program in kiv on its native road, and the same program
# in node. Per request: the process's user and system CPU microseconds; the main thread's sleeps and
# preemptions (voluntary and involuntary context switches per 1000 requests; preemptions follow the
# machine's load, and on loopback they are mostly wrk's threads woken onto the server's CPU); TCP
# segments on loopback (the whole machine's: other loopback traffic adds to them); and, from a second
# short run under `strace -c -f`, the system calls (sends, reads, epoll waits, epoll_ctl, futex,
# madvise, sched_yield; requests per second under strace mean nothing, only the counts).
# RUNS runs of each server taking turns (default 3), medians.
# Usage: bench/http_kernel_work_vs_node.sh [seconds]   (KIV picks the kiv; default build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node wrk curl strace nstat
seconds=${1:-5}
runs=${RUNS:-3}
kiv=${KIV:-$bench_root/build/kiv}
ninja -C "$bench_root/build" http_hello_server >/dev/null
bench_work
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/hello.js" <<'JS'
const http = require('http');
http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain' });
  res.end('Hello World!');
}).listen(Number(process.argv[2]), '127.0.0.1');
JS
hz=$(getconf CLK_TCK)
start() { # name port: starts the server in the background, sets $pid
  case $1 in
    core) "$bench_root/build/http_hello_server" "$2" 2>/dev/null & ;;
    kiv) KIV_NODE_HTTP_NATIVE=1 "$kiv" "$work/hello.js" "$2" 2>/dev/null & ;;
    node) node "$work/hello.js" "$2" 2>/dev/null & ;;
  esac
  pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$2/" && return; sleep 0.1; done
}
stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
# One measured run: prints "requests/s user_us sys_us sleeps_per_1k preemptions_per_1k segments_per_request".
measure() {
  local name=$1 port=$2 before after switches0 switches1 segs0 segs1 n
  start "$name" "$port"
  before=$(awk '{ print $14, $15 }' "/proc/$pid/stat")
  switches0=$(awk '/ctxt_switches/ { printf "%s ", $2 }' "/proc/$pid/task/$pid/status")
  segs0=$(nstat -az TcpOutSegs | awk '/TcpOutSegs/ { print $2 }')
  n=$(wrk -t4 -c64 -d"${seconds}s" "http://127.0.0.1:$port/" | awk '/requests in/ { print $1 }')
  segs1=$(nstat -az TcpOutSegs | awk '/TcpOutSegs/ { print $2 }')
  switches1=$(awk '/ctxt_switches/ { printf "%s ", $2 }' "/proc/$pid/task/$pid/status")
  after=$(awk '{ print $14, $15 }' "/proc/$pid/stat")
  stop "$pid"
  echo "$n $before $after $switches0 $switches1 $segs0 $segs1" | awk -v hz="$hz" -v s="$seconds" '{
    printf "%d %.2f %.2f %.1f %.1f %.2f\n", $1 / s, ($4 - $2) * 1e6 / hz / $1, ($5 - $3) * 1e6 / hz / $1,
      ($8 - $6) * 1000 / $1, ($9 - $7) * 1000 / $1, ($11 - $10) / $1 }'
}
# System calls per request of one server, from a run under strace.
syscalls() {
  local name=$1 port=$2 n tracer
  case $name in
    core) strace -c -f -o "$work/$name.strace" "$bench_root/build/http_hello_server" "$port" 2>/dev/null & ;;
    kiv) KIV_NODE_HTTP_NATIVE=1 strace -c -f -o "$work/$name.strace" "$kiv" "$work/hello.js" "$port" 2>/dev/null & ;;
    node) strace -c -f -o "$work/$name.strace" node "$work/hello.js" "$port" 2>/dev/null & ;;
  esac
  tracer=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  n=$(wrk -t4 -c64 -d3s "http://127.0.0.1:$port/" | awk '/requests in/ { print $1 }')
  # The traced server ends; strace then writes its table and exits.
  kill $(pgrep -P "$tracer") 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  awk -v n="$n" -v who="$name" '
    $NF ~ /^(sendto|sendmsg|write|writev|recvfrom|read|readv|epoll_wait|epoll_pwait|epoll_pwait2|epoll_ctl|futex|madvise|sched_yield)$/ {
      c[$NF] = $4 }
    END {
      printf "%-6s", who
      split("sendto writev write recvfrom read epoll_pwait epoll_pwait2 epoll_ctl futex madvise sched_yield", order, " ")
      for (i = 1; i in order; i++) if (order[i] in c) printf " %s=%.3f", order[i], c[order[i]] / n
      printf "\n" }' "$work/$name.strace"
}
names=(core kiv node)
port=3870
for round in $(seq "$runs"); do
  for name in "${names[@]}"; do
    port=$((port + 1))
    measure "$name" "$port" >> "$work/$name.runs"
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$work/$1.runs" | median; }
printf '%-6s %12s %9s %9s %10s %14s %13s\n' server requests/s "user us" "sys us" "sleeps/1k" "preempted/1k" "segments/req"
for name in "${names[@]}"; do
  printf '%-6s %12s %9s %9s %10s %14s %13s\n' "$name" "$(column_median "$name" 1)" "$(column_median "$name" 2)" \
    "$(column_median "$name" 3)" "$(column_median "$name" 4)" "$(column_median "$name" 5)" "$(column_median "$name" 6)"
done
cpu_per_request() { awk -v c2="$(column_median "$1" 2)" -v c3="$(column_median "$1" 3)" 'BEGIN { printf "%.2f", c2 + c3 }'; }
bench_row "node:http hello, server CPU per request" "$(cpu_per_request kiv)" "$(cpu_per_request node)" "us"
bench_row "node:http hello, system CPU per request" "$(column_median kiv 3)" "$(column_median node 3)" "us"
echo "system calls per request (one run under strace -c -f):"
for name in "${names[@]}"; do
  port=$((port + 1))
  syscalls "$name" "$port"
done
echo "load $(cut -d' ' -f1 /proc/loadavg)"
