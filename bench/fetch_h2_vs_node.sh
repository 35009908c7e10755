#!/usr/bin/env bash
# fetch over HTTP/2 (protocol: "h2") against node's http2 client, both talking to the same node
# http2 TLS server on loopback: COUNT requests (default 5000) one after another, and COUNT requests
# WIDTH at a time (default 64). Node's fetch speaks only HTTP/1.1, so node's side is
# http2.connect() with session.request(), the nearest it has. Prints requests per second, the best
# of ROUNDS rounds (default 3), and the TLS sessions the server saw per run of each client.
# Usage: bench/fetch_h2_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node openssl
bench_kiv "${1:-}"
bench_work
rounds=${ROUNDS:-3}
count=${COUNT:-5000}
width=${WIDTH:-64}

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" >/dev/null 2>&1
cat > "$work/server.cjs" <<'JS'
const http2 = require("http2"), fs = require("fs");
let sessions = 0;
const server = http2.createSecureServer({ key: fs.readFileSync(process.argv[2]), cert: fs.readFileSync(process.argv[3]) });
server.on("session", () => sessions++);
server.on("stream", (stream, headers) => {
  if (headers[":path"] === "/sessions") {
    stream.respond();
    stream.end(String(sessions));
    sessions = 0;
    return;
  }
  stream.respond({ ":status": 200, "content-type": "text/plain" });
  stream.end("Hello, World!");
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
# Both clients time the same loop around their own get().
run_loop='async function run(inFlight) {
  let next = 0;
  const begin = performance.now();
  await Promise.all(Array.from({ length: inFlight }, async () => {
    while (next++ < total) await get("/");
  }));
  return Math.round(total / ((performance.now() - begin) / 1000));
}'
{ cat <<'JS'
const [port, total, width] = process.argv.slice(2).map(Number);
const base = `https://localhost:${port}`, tls = { ca: require("fs").readFileSync(process.env.CERT, "utf8") }, protocol = "h2";
const get = async (path) => (await fetch(base + path, { protocol, tls })).text();
JS
echo "$run_loop"
cat <<'JS'
const sequential = await run(1), concurrent = await run(width);
console.log(sequential, concurrent, await get("/sessions"));
JS
} > "$work/kiv_client.mjs"
{ cat <<'JS'
const http2 = require("http2"), fs = require("fs");
const [port, total, width] = process.argv.slice(2).map(Number);
const session = http2.connect(`https://localhost:${port}`, { ca: fs.readFileSync(process.env.CERT) });
const get = (path) => new Promise((resolve, reject) => {
  const req = session.request({ ":path": path });
  let text = "";
  req.setEncoding("utf8");
  req.on("data", (d) => (text += d));
  req.on("end", () => resolve(text));
  req.on("error", reject);
});
JS
echo "$run_loop"
cat <<'JS'
(async () => {
  const sequential = await run(1), concurrent = await run(width);
  console.log(sequential, concurrent, await get("/sessions"));
  session.close();
})();
JS
} > "$work/node_client.cjs"

node "$work/server.cjs" "$work/key.pem" "$work/cert.pem" > "$work/port.txt" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port.txt" ] && break; sleep 0.1; done
port=$(head -1 "$work/port.txt")

best() { # best sequential, best concurrent, sessions of the last run
  local s=0 c=0 n=0 line
  for _ in $(seq "$rounds"); do
    line=$(CERT="$work/cert.pem" "$@" "$port" "$count" "$width")
    read -r a b n <<< "$line"
    [ "$a" -gt "$s" ] && s=$a
    [ "$b" -gt "$c" ] && c=$b
  done
  echo "$s $c $n"
}
read -r ks kc kn <<< "$(best "$kiv" "$work/kiv_client.mjs")"
read -r ns nc nn <<< "$(best node "$work/node_client.cjs")"
printf '%-28s %12s %12s %8s\n' "" "kiv fetch" "node http2" "kiv/node"
printf '%-28s %12s %12s %8.2f\n' "sequential (req/s)" "$ks" "$ns" "$(echo "$ks / $ns" | bc -l)"
printf '%-28s %12s %12s %8.2f\n' "$width at a time (req/s)" "$kc" "$nc" "$(echo "$kc / $nc" | bc -l)"
printf '%-28s %12s %12s\n' "TLS sessions per run" "$kn" "$nn"
bench_row "$count requests one after another" "$ks" "$ns" requests/s "node http2"
bench_row "$count requests, $width at a time" "$kc" "$nc" requests/s "node http2"
echo "($count requests each way; load average $(cut -d' ' -f1-3 /proc/loadavg))"
