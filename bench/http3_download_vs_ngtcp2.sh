#!/usr/bin/env bash
# HTTP/3 downloads over loopback: the server on our QUIC and HTTP/3 cores (build/http3_test_server)
# against ngtcp2's own example server (same library version, same BoringSSL), both fetched by
# ngtcp2's example client. Prints the median time of a 50 MB body and its rate for each.
# Usage: bench/http3_download_vs_ngtcp2.sh [runs]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$bench_root
runs=${1:-${RUNS:-5}}
ninja -C "$root/build" http3_test_server >/dev/null
quic_dir=$(sed -n 's/^KIV_QUIC_DIR:PATH=//p' "$root/build/CMakeCache.txt")
client=$quic_dir/bin/quic-example-client
reference=$quic_dir/bin/quic-example-server
[ -x "$client" ] && [ -x "$reference" ] || { echo "the example client and server are missing: run scripts/setup" >&2; exit 1; }
bench_work http3
trap 'exec 3>&- 2>/dev/null || true; kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
size=52428800
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir -p "$work/htdocs/bytes"
python3 -c "import sys; sys.stdout.buffer.write((bytes(range(251)) * ($size // 251 + 1))[:$size])" >"$work/htdocs/bytes/$size"

mkfifo "$work/stdin"
"$root/build/http3_test_server" "$work/cert.pem" "$work/key.pem" <"$work/stdin" >"$work/port" &
exec 3>"$work/stdin"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
ours=$(head -n 1 "$work/port")
theirs=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
"$reference" -q -d "$work/htdocs" 127.0.0.1 "$theirs" "$work/key.pem" "$work/cert.pem" >/dev/null 2>&1 &
sleep 0.3

fetch_seconds() { # port
  local start end
  start=$(date +%s.%N)
  "$client" -q --exit-on-all-streams-close --download="$work/out" 127.0.0.1 "$1" "https://127.0.0.1:$1/bytes/$size" >/dev/null 2>&1
  end=$(date +%s.%N)
  cmp -s "$work/out/$size" "$work/htdocs/bytes/$size" || { echo "a download from port $1 differs" >&2; exit 1; }
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
mkdir -p "$work/out"
for _ in $(seq "$runs"); do
  fetch_seconds "$ours" >>"$work/ours"
  fetch_seconds "$theirs" >>"$work/theirs"
done
ours_s=$(median <"$work/ours")
theirs_s=$(median <"$work/theirs")
rate() { echo "scale=1; $size / 1048576 / $1" | bc; }
printf '%-28s %8s s %8s MB/s\n' "kiv cores (http3_test_server)" "$ours_s" "$(rate "$ours_s")"
printf '%-28s %8s s %8s MB/s\n' "ngtcp2 example server" "$theirs_s" "$(rate "$theirs_s")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_row "HTTP/3 download of 50 MB over loopback" "$(rate "$ours_s")" "$(rate "$theirs_s")" "MB/s" "ngtcp2 example server"
