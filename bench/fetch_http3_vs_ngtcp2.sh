#!/usr/bin/env bash
# fetch over HTTP/3 against ngtcp2's example client (same ngtcp2 and nghttp3, same BoringSSL), both
# asking ngtcp2's example server on loopback: small GETs per second (REQUESTS of them, up to 100 at
# once on one connection) and the time of a SIZE download (1 GB; fetch reads its body as a stream,
# the client writes its file to the scratch folder). Prints medians of RUNS runs, taking turns.
# Usage: bench/fetch_http3_vs_ngtcp2.sh [runs]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
runs=${1:-${RUNS:-3}}
requests=${REQUESTS:-20000}
size=${SIZE:-1073741824}
bench_kiv ""
bench_http3_setup fetch-http3 "$size"
port=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
"$reference" -q -d "$work/htdocs" 127.0.0.1 "$port" "$work/key.pem" "$work/cert.pem" >/dev/null 2>&1 &
pids+=($!)
sleep 0.3

cat >"$work/small.mjs" <<JS
const options = { protocol: "http3", tls: { ca: await Kiv.file("$work/cert.pem").text() } };
const url = "https://127.0.0.1:$port/small";
let left = $requests;
async function worker() {
  while (left-- > 0) await (await fetch(url, options)).arrayBuffer();
}
await Promise.all(Array.from({ length: 100 }, worker));
JS
cat >"$work/large.mjs" <<JS
const response = await fetch("https://127.0.0.1:$port/large", { protocol: "http3", tls: { ca: await Kiv.file("$work/cert.pem").text() } });
let received = 0;
for await (const chunk of response.body) received += chunk.length;
if (received !== $size) throw new Error("received " + received);
JS

seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
for _ in $(seq "$runs"); do
  seconds "$kiv" "$work/small.mjs" >>"$work/small-kiv"
  seconds "$client" -q --exit-on-all-streams-close -n "$requests" 127.0.0.1 "$port" "https://127.0.0.1:$port/small" >>"$work/small-reference"
  seconds "$kiv" "$work/large.mjs" >>"$work/large-kiv"
  seconds "$client" -q --exit-on-all-streams-close --download="$work/out" 127.0.0.1 "$port" "https://127.0.0.1:$port/large" >>"$work/large-reference"
  rm -f "$work/out/large"
done
per_second() { echo "scale=0; $requests / $(median <"$work/$1")" | bc; }
rate() { echo "scale=1; $size / 1048576 / $(median <"$work/$1")" | bc; }
printf '%-40s %10s req/s\n' "kiv fetch, small GETs" "$(per_second small-kiv)"
printf '%-40s %10s req/s\n' "ngtcp2 example client, small GETs" "$(per_second small-reference)"
printf '%-40s %8s s %8s MB/s\n' "kiv fetch, $((size / 1048576)) MB download" "$(median <"$work/large-kiv")" "$(rate large-kiv)"
printf '%-40s %8s s %8s MB/s\n' "ngtcp2 example client, $((size / 1048576)) MB" "$(median <"$work/large-reference")" "$(rate large-reference)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_row "fetch over HTTP/3, small GETs" "$(per_second small-kiv)" "$(per_second small-reference)" "req/s" "ngtcp2 example client"
bench_row "fetch over HTTP/3, 1 GB download" "$(rate large-kiv)" "$(rate large-reference)" "MB/s" "ngtcp2 example client"
