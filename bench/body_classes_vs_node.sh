#!/usr/bin/env bash
# Headers get/set/append and iteration, `new Response(text).text()` (small and 64 KiB), reading a
# streamed body and a FormData round trip, kiv against node: nanoseconds per operation, the best of
# ROUNDS rounds (default 3) of each row timed inside one script.
# Usage: bench/body_classes_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

cat > "$work/bodies.mjs" <<'JS'
const rows = [];
let sink = 0;
function time(name, count, f) {
  for (let i = 0; i < Math.min(count, 20000); i++) f(i);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) f(i);
  rows.push([name, Number(process.hrtime.bigint() - start) / count]);
}
async function timeAsync(name, count, f) {
  for (let i = 0; i < Math.min(count, 2000); i++) await f(i);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) await f(i);
  rows.push([name, Number(process.hrtime.bigint() - start) / count]);
}
const headers = new Headers({ "Content-Type": "text/plain", "X-Request-Id": "abc", Accept: "*/*", "User-Agent": "bench" });
time("Headers.get (present)", 2000000, () => { sink += headers.get("content-type").length; });
time("Headers.get (absent)", 2000000, () => { sink += headers.get("x-missing") === null ? 1 : 0; });
time("Headers.set (existing)", 2000000, (i) => headers.set("X-Request-Id", i & 1 ? "a" : "b"));
time("Headers.has", 2000000, () => { sink += headers.has("Accept") ? 1 : 0; });
time("new Headers(4 entries)", 300000, () => { sink += new Headers({ a: "1", b: "2", "content-type": "x", accept: "y" }) ? 1 : 0; });
time("Headers append+delete", 1000000, () => { headers.append("X-Temp", "v"); headers.delete("X-Temp"); });
time("Headers iterate 4", 300000, () => { for (const [k] of headers) sink += k.length; });
const small = "hello world";
const large = "x".repeat(65536);
await timeAsync("new Response(11 B).text()", 200000, async () => { sink += (await new Response(small).text()).length; });
await timeAsync("new Response(64 KiB).text()", 20000, async () => { sink += (await new Response(large).text()).length; });
await timeAsync("new Response(11 B).arrayBuffer()", 200000, async () => { sink += (await new Response(small).arrayBuffer()).byteLength; });
const chunk = new Uint8Array(1024);
await timeAsync("stream of 16 x 1 KiB .text()", 20000, async () => {
  const stream = new ReadableStream({ start(c) { for (let i = 0; i < 16; i++) c.enqueue(chunk); c.close(); } });
  sink += (await new Response(stream).text()).length;
});
await timeAsync("FormData multipart round trip", 20000, async () => {
  const form = new FormData();
  form.append("a", "1");
  form.append("b", "two");
  const response = new Response(form);
  sink += [...(await response.formData()).keys()].length;
});
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

bench_rows_vs_node "$work/bodies.mjs" "Web body classes" "ns" 1
