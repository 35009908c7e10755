#!/usr/bin/env bash
# Kiv.serve over HTTP/3 against ngtcp2's own example server (same ngtcp2 and nghttp3, same
# BoringSSL) on loopback, both driven by ngtcp2's example client: requests per second of small GETs
# (REQUESTS on one connection, up to 100 at once; Kiv.serve's fetch handler and a static route,
# the reference's file) and the time of a 1 GB download (Kiv.serve answering with Kiv.file).
# Prints medians of RUNS runs, the commands taking turns.
# Usage: bench/http3_serve_vs_ngtcp2.sh [runs]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
runs=${1:-${RUNS:-3}}
requests=${REQUESTS:-100000}
size=${SIZE:-1073741824}
bench_kiv ""
bench_http3_setup http3-serve "$size"

cat >"$work/server.mjs" <<JS
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: { cert: Kiv.file("$work/cert.pem"), key: Kiv.file("$work/key.pem") },
  routes: { "/static": new Response("hello") },
  fetch(req) {
    return new URL(req.url).pathname === "/large" ? new Response(Kiv.file("$work/htdocs/large")) : new Response("hello");
  },
});
console.log(server.port);
JS
"$kiv" "$work/server.mjs" >"$work/port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
ours=$(head -n 1 "$work/port")
theirs=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
"$reference" -q -d "$work/htdocs" 127.0.0.1 "$theirs" "$work/key.pem" "$work/cert.pem" >/dev/null 2>&1 &
pids+=($!)
sleep 0.3

seconds() { # port, client options and URI...
  local port=$1 start end
  shift
  start=$(date +%s.%N)
  "$client" -q --exit-on-all-streams-close 127.0.0.1 "$port" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
for _ in $(seq "$runs"); do
  seconds "$ours" -n "$requests" "https://127.0.0.1:$ours/small" >>"$work/small-fetch"
  seconds "$ours" -n "$requests" "https://127.0.0.1:$ours/static" >>"$work/small-static"
  seconds "$theirs" -n "$requests" "https://127.0.0.1:$theirs/small" >>"$work/small-reference"
  seconds "$ours" --download="$work/out" "https://127.0.0.1:$ours/large" >>"$work/large-ours"
  cmp -s "$work/out/large" "$work/htdocs/large" || { echo "Kiv.serve's download differs" >&2; exit 1; }
  rm -f "$work/out/large"
  seconds "$theirs" --download="$work/out" "https://127.0.0.1:$theirs/large" >>"$work/large-reference"
  cmp -s "$work/out/large" "$work/htdocs/large" || { echo "the reference's download differs" >&2; exit 1; }
  rm -f "$work/out/large"
done
per_second() { echo "scale=0; $requests / $(median <"$work/$1")" | bc; }
rate() { echo "scale=1; $size / 1048576 / $(median <"$work/$1")" | bc; }
fetch_rps=$(per_second small-fetch)
static_rps=$(per_second small-static)
reference_rps=$(per_second small-reference)
printf '%-44s %10s req/s\n' "Kiv.serve fetch handler, small GET" "$fetch_rps"
printf '%-44s %10s req/s\n' "Kiv.serve static route, small GET" "$static_rps"
printf '%-44s %10s req/s\n' "ngtcp2 example server, small file" "$reference_rps"
printf '%-44s %8s s %8s MB/s\n' "Kiv.serve, Kiv.file download of $((size / 1048576)) MB" "$(median <"$work/large-ours")" "$(rate large-ours)"
printf '%-44s %8s s %8s MB/s\n' "ngtcp2 example server, file of $((size / 1048576)) MB" "$(median <"$work/large-reference")" "$(rate large-reference)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_row "HTTP/3 small GETs, fetch handler" "$fetch_rps" "$reference_rps" "req/s" "ngtcp2 example server"
bench_row "HTTP/3 1 GB download" "$(rate large-ours)" "$(rate large-reference)" "MB/s" "ngtcp2 example server"
