#!/usr/bin/env bash
# process.binding('http_parser').HTTPParser, kiv against node, side by side: COUNT small requests
# (a GET with four headers) parsed with _http_common's callbacks installed, fed one request per
# execute call, all pipelined in one buffer, and a chunked POST; nanoseconds per request, best of
# ROUNDS rounds.
# Usage: bench/http_parser_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: COUNT (default 1000000), ROUNDS (default 3).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

cat > "$work/parse.js" <<'JS'
const { HTTPParser } = process.binding("http_parser");
const count = Number(process.env.COUNT || 1000000);
const request = Buffer.from("GET /index.html?page=1 HTTP/1.1\r\nHost: example.com\r\nUser-Agent: bench/1.0\r\n" +
  "Accept: */*\r\nConnection: keep-alive\r\n\r\n");
const post = Buffer.from("POST /upload HTTP/1.1\r\nHost: example.com\r\nTransfer-Encoding: chunked\r\n\r\n" +
  "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
let headers = 0, bodies = 0, done = 0;
function parser() {
  const p = new HTTPParser();
  p[HTTPParser.kOnHeaders] = () => {};
  p[HTTPParser.kOnHeadersComplete] = (major, minor, list, method, url) => { headers += list.length + url.length; return 0; };
  p[HTTPParser.kOnBody] = (chunk) => { bodies += chunk.length; };
  p[HTTPParser.kOnMessageComplete] = () => { done++; };
  p.initialize(HTTPParser.REQUEST, {}, 0, 0);
  return p;
}
function time(name, n, run) {
  run(Math.min(n, 20000));
  const start = process.hrtime.bigint();
  run(n);
  rows.push([name, Number(process.hrtime.bigint() - start) / n]);
}
const rows = [];
time("one request per execute", count, (n) => { const p = parser(); for (let i = 0; i < n; i++) p.execute(request); });
const pipelined = Buffer.concat(Array(1000).fill(request));
time("1000 pipelined per execute", count, (n) => { const p = parser(); for (let i = 0; i < n / 1000; i++) p.execute(pipelined); });
time("chunked POST per execute", count / 4, (n) => { const p = parser(); for (let i = 0; i < n; i++) p.execute(post); });
if (done === 0 || headers === 0 || bodies === 0) throw new Error("nothing parsed");
console.log(JSON.stringify({ rows }));
JS

export NODE_OPTIONS=--no-deprecation
bench_rows_vs_node "$work/parse.js" "HTTPParser, ns per request (COUNT=${COUNT:-1000000})" ns 1
