#!/usr/bin/env bash
# DNS record queries against a local dnsmasq (a loopback port, a hosts file of 1,000 names written
# here), side by side with node: 1,000 queries of distinct names 50 at a time (a burst of all of them
# overflows the server's receive buffer, and dropped ones wait out a time-out) and one after
# another, through node:dns's Resolver (kiv and node) and Kiv.dns.resolve (kiv). Each process asks
# the 1,000 five times: the first time (cold) and the best of the other four (warm), best of ROUNDS
# (default 3) processes; prints milliseconds and node / kiv.   bench/dns_vs_node.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
[ -x "$dnsmasq" ] || { echo "dnsmasq is missing (scripts/setup installs dnsmasq-base)" >&2; exit 1; }
for i in $(seq 0 999); do echo "10.1.$((i / 256)).$((i % 256)) h$i.bench.test"; done > "$work/hosts"
dnsmasq_pid=
trap 'kill $dnsmasq_pid 2>/dev/null; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$dnsmasq" --no-daemon --port="$port" --listen-address=127.0.0.1 --bind-interfaces --no-resolv --no-hosts \
  --addn-hosts="$work/hosts" --local=/bench.test/ --cache-size=2000 --dns-forward-max=2000 --pid-file= --user="$(id -un)" \
  --log-facility=/dev/null > "$work/dnsmasq.log" 2>&1 &
dnsmasq_pid=$!
sleep 0.5
kill -0 "$dnsmasq_pid" || { echo "dnsmasq did not start: $(cat "$work/dnsmasq.log")" >&2; exit 1; }

cat > "$work/node_dns.cjs" <<'JS'
const { Resolver } = require("dns").promises;
const [port, mode] = [process.argv[2], process.argv[3]];
const r = new Resolver({ timeout: 5000, tries: 2 });
r.setServers([`127.0.0.1:${port}`]);
const names = Array.from({ length: 1000 }, (_, i) => `h${i}.bench.test`);
(async () => {
  const times = [];
  for (let round = 0; round < 5; round++) {
    const started = performance.now();
    let next = 0;
    const lane = async () => { while (next < names.length) await r.resolve4(names[next++]); };
    await Promise.all(Array.from({ length: mode === "parallel" ? 50 : 1 }, lane));
    times.push(performance.now() - started);
  }
  console.log(times[0].toFixed(1), Math.min(...times.slice(1)).toFixed(1));
})();
JS
cat > "$work/kiv_dns.mjs" <<'JS'
const [port, mode] = [Number(process.argv[2]), process.argv[3]];
const options = { servers: [["127.0.0.1", port]], timeout: 5000, tries: 2 };
const names = Array.from({ length: 1000 }, (_, i) => `h${i}.bench.test`);
const times = [];
for (let round = 0; round < 5; round++) {
  const started = performance.now();
  let next = 0;
  const lane = async () => { while (next < names.length) await Kiv.dns.resolve(names[next++], "A", options); };
  await Promise.all(Array.from({ length: mode === "parallel" ? 50 : 1 }, lane));
  times.push(performance.now() - started);
}
console.log(times[0].toFixed(1), Math.min(...times.slice(1)).toFixed(1));
JS
# Best "cold warm" pair over the rounds, each column on its own.
best() {
  local value cold= warm=
  for _ in $(seq "${ROUNDS:-3}"); do
    value=$( (ulimit -v 268435456; timeout 60 "$@") )
    cold=$(awk -v a="${value% *}" -v b="${cold:-${value% *}}" 'BEGIN { print (a < b ? a : b) }')
    warm=$(awk -v a="${value#* }" -v b="${warm:-${value#* }}" 'BEGIN { print (a < b ? a : b) }')
  done
  echo "$cold $warm"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "1,000 DNS queries to a local dnsmasq, ms, cold / warm (load $(cut -d' ' -f1-3 /proc/loadavg)):"
for mode in parallel sequential; do
  read -r node_cold node_warm <<< "$(best node "$work/node_dns.cjs" "$port" "$mode")"
  read -r kiv_cold kiv_warm <<< "$(best "$kiv" "$work/node_dns.cjs" "$port" "$mode")"
  read -r native_cold native_warm <<< "$(best "$kiv" "$work/kiv_dns.mjs" "$port" "$mode")"
  echo "  $mode: node:dns kiv $kiv_cold / $kiv_warm, node $node_cold / $node_warm, node / kiv $(ratio "$node_cold" "$kiv_cold") / $(ratio "$node_warm" "$kiv_warm")"
  echo "  $mode: Kiv.dns.resolve $native_cold / $native_warm, node:dns (node) / this $(ratio "$node_cold" "$native_cold") / $(ratio "$node_warm" "$native_warm")"
  bench_row "1,000 DNS queries ($mode, warm), node:dns" "$kiv_warm" "$node_warm" ms
  bench_row "1,000 DNS queries ($mode, warm), Kiv.dns.resolve against node:dns" "$native_warm" "$node_warm" ms
done
