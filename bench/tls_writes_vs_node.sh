#!/usr/bin/env bash
# Writes of a node:tls server to a client in the same process, on loopback: a bulk run (20,000
# writes of 16 KiB, each next one once the socket drains) and a chained run (20,000 writes of 10
# bytes, each made from the previous one's callback, which a TLS socket calls at the next
# immediates). Medians of whole runs under kiv, a baseline kiv (second argument) and node.
# Usage: bench/tls_writes_vs_node.sh [kiv] [baseline kiv]   (ROUNDS=3 RUNS=5)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node hyperfine openssl
bench_kiv "${1:-}" "${2:-}"
bench_work tls_writes
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# Each workload is a server whose connection handler gets `write(socket, done)`.
workload() {
  cat >"$work/$1.mjs" <<JS
import tls from "node:tls";
import fs from "node:fs";
const key = fs.readFileSync("$work/key.pem"), cert = fs.readFileSync("$work/cert.pem");
const write = $2;
const server = tls.createServer({ key, cert }, (socket) => write(socket, () => socket.end()));
server.listen(0, "127.0.0.1", () => {
  const client = tls.connect({ port: server.address().port, host: "127.0.0.1", ca: cert, servername: "localhost" });
  client.resume();
  client.on("end", () => { client.end(); server.close(); });
});
JS
}
workload bulk_16k '(socket, done) => {
  const chunk = Buffer.alloc(16384, 1);
  let left = 20000;
  const go = () => { while (left > 0) { left--; if (!socket.write(chunk)) return void socket.once("drain", go); } done(); };
  go();
}'
workload chained_10b '(socket, done) => {
  let left = 20000;
  const next = () => (--left < 0 ? done() : socket.write("0123456789", next));
  next();
}'
bench_vs_node 1 5 12 bulk_16k chained_10b
