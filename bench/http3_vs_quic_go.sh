#!/usr/bin/env bash
# Kiv.serve over HTTP/3 against a server on quic-go's http3 package (Debian's quic-go, built by
# scripts/build-quic-go), both driven by the quic-go load client on loopback: hello-world requests
# per second with 64 streams in flight on one connection, the same from CLIENTS clients at once
# (one connection each, so the servers rather than one client are the limit), each server's CPU
# time per request, and the rate of a 1 GB download (Kiv.serve answering with Kiv.file). Beside
# them kiv's own HTTP/2 figure: a node:http2 TLS server under kiv, driven by h2load (64 streams
# on one connection). Medians of RUNS runs, the servers taking turns. Then what each server makes
# the one load client do per request, as the client counts it: QUIC packets each way and the
# frames in them. With BASE=<an earlier kiv>, that kiv's server takes its turns too, on the
# one-client figure and the counts.
# Usage: [BASE=kiv] bench/http3_vs_quic_go.sh [runs]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
runs=${1:-${RUNS:-3}}
requests=${REQUESTS:-100000}
size=${SIZE:-1073741824}
clients=${CLIENTS:-4}
bench_kiv "" "${BASE:-}"
bench_need h2load
quic_go=$("$bench_root/scripts/build-quic-go" | tail -n 1)
load=$quic_go/h3client
bench_work http3-vs-quic-go
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
head -c "$size" /dev/urandom >"$work/large"

cat >"$work/server.mjs" <<JS
const large = Kiv.file("$work/large");
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: { cert: Kiv.file("$work/cert.pem"), key: Kiv.file("$work/key.pem") },
  fetch(req) {
    return new URL(req.url).pathname === "/files/large" ? new Response(large) : new Response("Hello, World!");
  },
});
console.log(server.port);
JS
cat >"$work/h2.cjs" <<JS
const http2 = require("node:http2");
const fs = require("node:fs");
const server = http2.createSecureServer({ cert: fs.readFileSync("$work/cert.pem"), key: fs.readFileSync("$work/key.pem") });
server.on("stream", stream => {
  stream.respond({ ":status": 200, "content-type": "text/plain" });
  stream.end("Hello, World!");
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
start() { # port file, command...
  local out=$1
  shift
  "$@" >"$out" 2>"$out.err" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$out" ] && return; sleep 0.05; done
  echo "$* did not start: $(cat "$out.err")" >&2
  exit 1
}
start "$work/kiv.port" "$kiv" "$work/server.mjs"
kiv_pid=${pids[-1]}
start "$work/go.port" "$quic_go/h3server" -cert "$work/cert.pem" -key "$work/key.pem" -dir "$work"
go_pid=${pids[-1]}
start "$work/h2.port" "$kiv" "$work/h2.cjs"
if [ -n "$base" ]; then
  start "$work/base.port" "$base" "$work/server.mjs"
  base_pid=${pids[-1]}
  before="https://127.0.0.1:$(head -n 1 "$work/base.port")"
fi
ours="https://127.0.0.1:$(head -n 1 "$work/kiv.port")"
theirs="https://127.0.0.1:$(head -n 1 "$work/go.port")"

field() { sed -n "s/^$1 //p"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
one_client() { # name, server pid, URL: requests/s, and the server's CPU microseconds per request
  local before after
  before=$(cpu_ticks "$2")
  "$load" -mode load -c 64 -n "$requests" "$3" | field rps >>"$work/$1-rps"
  after=$(cpu_ticks "$2")
  echo "($after - $before) * 1000000 / $(getconf CLK_TCK) / $requests" | bc >>"$work/$1-cpu"
}
many_clients() { # name, URL: the requests of all clients over the wall time
  local start end i waiting=()
  start=$(date +%s.%N)
  for i in $(seq "$clients"); do
    "$load" -mode load -c 64 -n "$requests" "$2" >/dev/null &
    waiting+=($!)
  done
  wait "${waiting[@]}"
  end=$(date +%s.%N)
  echo "scale=0; $clients * $requests / ($end - $start)" | bc >>"$work/$1-many"
}
download() { # name, URL
  local report
  report=$("$load" -mode download -timeout 600s "$2")
  [ "$(field length <<<"$report")" = "$size" ] || { echo "$1: the download came short: $report" >&2; exit 1; }
  field mbps <<<"$report" >>"$work/$1-mbps"
}
for _ in $(seq "$runs"); do
  one_client kiv "$kiv_pid" "$ours/"
  one_client go "$go_pid" "$theirs/hello"
  [ -z "$base" ] || one_client base "$base_pid" "$before/"
  many_clients kiv "$ours/"
  many_clients go "$theirs/hello"
  download kiv "$ours/files/large"
  download go "$theirs/files/large"
  h2load -n "$requests" -c 1 -m 64 "https://127.0.0.1:$(head -n 1 "$work/h2.port")/" 2>/dev/null \
    | sed -n 's/^finished in .*, \([0-9.]*\) req\/s.*/\1/p' >>"$work/h2-rps"
done
median() { sort -n "$work/$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
printf '%-58s %10s %10s %7s\n' "" "Kiv.serve" "quic-go" "ratio"
row() { printf '%-58s %10s %10s %6sx\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }
row "HTTP/3 hello, 1 client x 64 streams (req/s)" "$(median kiv-rps)" "$(median go-rps)"
[ -z "$base" ] || row "  the same, the BASE kiv against quic-go" "$(median base-rps)" "$(median go-rps)"
row "HTTP/3 hello, $clients clients x 64 streams (req/s)" "$(median kiv-many)" "$(median go-many)"
printf '%-58s %10s %10s\n' "server CPU per request, 1 client (us, lower is better)" "$(median kiv-cpu)" "$(median go-cpu)"
row "HTTP/3 download of $((size / 1048576)) MB (MB/s)" "$(median kiv-mbps)" "$(median go-mbps)"
printf '%-58s %10s\n' "HTTP/2 hello, node:http2 under kiv, h2load 64 streams (req/s)" "$(median h2-rps)"
# The counts of one client run of 20,000 requests per server (a counting client is slower, so
# these runs give no rates).
count() { # name, URL
  "$load" -mode load -c 64 -n 20000 -count "$2" >"$work/$1-count"
}
count kiv "$ours/"
count go "$theirs/hello"
[ -z "$base" ] || count base "$before/"
counted() { local v; v=$(sed -n "s/^$2 //p" "$work/$1-count"); echo "${v:-0}"; }
echo "per request, as the client counts (kiv$([ -z "$base" ] || echo ", BASE kiv"), quic-go):"
for what in packets_in packets_out "frames_in STREAM" "frames_in STREAM+FIN" "frames_in ACK" "frames_in MAX_STREAMS" \
  "frames_out ACK" "frames_out STREAMS_BLOCKED"; do
  printf '  %-28s %8s' "$what" "$(counted kiv "$what")"
  [ -z "$base" ] || printf ' %8s' "$(counted base "$what")"
  printf ' %8s\n' "$(counted go "$what")"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_row "HTTP/3 hello, 64 streams" "$(median kiv-rps)" "$(median go-rps)" "req/s" "quic-go"
bench_row "HTTP/3 hello, $clients clients" "$(median kiv-many)" "$(median go-many)" "req/s" "quic-go"
bench_row "HTTP/3 1 GB download" "$(median kiv-mbps)" "$(median go-mbps)" "MB/s" "quic-go"
