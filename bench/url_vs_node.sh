#!/usr/bin/env bash
# `new URL()` on a list of real-looking URLs (hosts, ports, credentials, IDNA, IPv6, paths with
# dot segments, queries, fragments, relative references against a base), timed inside one script run
# by kiv and by node: nanoseconds per parse, the best of ROUNDS rounds after a warm-up.
# Usage: bench/url_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: COUNT (parses per round, default 1000000), ROUNDS (default 5).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/url.cjs" <<'JS'
const urls = [
  "https://www.example.com/", "https://developer.mozilla.org/en-US/docs/Web/API/URL/URL",
  "https://github.com/nodejs/node/blob/main/lib/internal/url.js#L120", "http://localhost:3000/api/v1/users?id=42&sort=desc",
  "https://user:secret@db.internal.example:5432/app?sslmode=require", "https://münchen.example/straße?q=groß",
  "http://[2001:db8::1]:8080/index.html", "http://192.168.0.1/admin/../login", "ftp://ftp.example.org/pub/file.tar.gz",
  "file:///home/user/projects/app/src/index.ts", "https://www.google.com/search?q=url+parsing&hl=en&num=10",
  "https://cdn.jsdelivr.net/npm/package@1.2.3/dist/index.min.js", "wss://socket.example.com:443/chat?room=general",
  "mailto:someone@example.com?subject=Hello", "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
  "https://example.com/a/b/c/./../d/%7Euser/?x=%20y#section-2", "HTTPS://EXAMPLE.COM:443/UPPER/Case",
  "https://xn--nxasmq6b.example/path", "https://example.com/search?q=%E2%9C%93&lang=el", "blob:https://example.com/uuid-1234",
];
const relatives = [["../img/logo.png", "https://example.com/css/site/main.css"], ["?page=2", "https://shop.example/items?page=1"],
  ["//other.example/x", "https://example.com/"], ["#top", "https://example.com/doc"]];
const count = Number(process.env.COUNT || 1000000);
const rounds = Number(process.env.ROUNDS || 5);
let sink = 0;
function round(n) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) {
    const k = i % (urls.length + relatives.length);
    const url = k < urls.length ? new URL(urls[k]) : new URL(relatives[k - urls.length][0], relatives[k - urls.length][1]);
    sink += url.href.length;
  }
  return Number(process.hrtime.bigint() - start) / n;
}
round(50000);
let best = Infinity;
for (let r = 0; r < rounds; r++) best = Math.min(best, round(count));
console.log(best.toFixed(1), sink > 0);
JS

read -r k _ <<<"$("$kiv" run "$work/url.cjs")"
read -r n _ <<<"$(node "$work/url.cjs")"
echo "new URL(), ns per parse over 24 URLs (best of ${ROUNDS:-5} rounds of ${COUNT:-1000000}; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-6s %8s\n' kiv "$k" node "$n"
printf 'node / kiv: %.2fx (above 1: kiv is faster)\n' "$(echo "$n / $k" | bc -l)"
bench_row "new URL() over 24 URLs" "$k" "$n" ns
