#!/usr/bin/env bash
# EventTarget.dispatchEvent against node, nanoseconds per call: one event dispatched again and
# again at a target with 0, 1 and 3 listeners, adding and removing listeners, new Event alone (with and without an init
# dictionary) and made for each dispatch, events and targets of script subclasses, and
# `url.searchParams.get()` and a for-of over `url.searchParams` on a URL parsed each time, and
# `url.searchParams.get()` on URLs parsed once (the first read of each makes its URLSearchParams).
# The best of ROUNDS runs of COUNT calls each, after a warm-up.
# Usage: bench/event_target_vs_node.sh [path to kiv]   (COUNT and ROUNDS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/dispatch.cjs" <<'JS'
const count = Number(process.env.COUNT || 1000000);
let sink = 0;
const rows = [];
function time(name, body) {
  body(Math.min(count, 50000));
  const start = process.hrtime.bigint();
  body(count);
  rows.push([name, Number(process.hrtime.bigint() - start) / count]);
}
for (const listeners of [0, 1, 3]) {
  const target = new EventTarget();
  for (let i = 0; i < listeners; i++) target.addEventListener("tick", (event) => { sink += event.type.length; });
  const event = new Event("tick");
  time(`dispatchEvent, ${listeners} listener${listeners === 1 ? "" : "s"}`, (n) => {
    for (let i = 0; i < n; i++) target.dispatchEvent(event);
  });
}
{
  // Adding checks the target's listener limit (events.setMaxListeners); a per-call cost.
  const target = new EventTarget();
  const listeners = Array.from({ length: 8 }, () => () => {});
  time("add + remove a listener (8 of a type)", (n) => {
    for (let i = 0; i < n; i += 8) {
      for (const f of listeners) target.addEventListener("tick", f);
      for (const f of listeners) target.removeEventListener("tick", f);
    }
  });
}
time("new Event", (n) => {
  for (let i = 0; i < n; i++) sink += new Event("tick").bubbles ? 0 : 1;
});
time("new Event, init dict", (n) => {
  for (let i = 0; i < n; i++) sink += new Event("tick", { cancelable: true }).cancelable ? 1 : 0;
});
const target = new EventTarget();
target.addEventListener("tick", () => { sink++; });
time("new Event + dispatchEvent", (n) => {
  for (let i = 0; i < n; i++) target.dispatchEvent(new Event("tick"));
});
class MyEvent extends Event { constructor(type, value) { super(type); this.value = value; } }
class MyTarget extends EventTarget {}
time("new MyEvent (subclass)", (n) => {
  for (let i = 0; i < n; i++) sink += new MyEvent("tick", i).value & 1;
});
for (const listeners of [0, 1]) {
  const mine = new MyTarget();
  if (listeners) mine.addEventListener("tick", (event) => { sink += event.value; });
  const event = new MyEvent("tick", 1);
  time(`subclasses' dispatchEvent, ${listeners} listener${listeners === 1 ? "" : "s"}`, (n) => {
    for (let i = 0; i < n; i++) mine.dispatchEvent(event);
  });
}
const urls = Array.from({ length: 1000 }, (_, i) => `https://example.com/search?q=item${i}&page=${i % 10}&sort=desc`);
time("url.searchParams.get, fresh URL", (n) => {
  for (let i = 0; i < n; i++) sink += new URL(urls[i % urls.length]).searchParams.get("page").length;
});
time("searchParams for-of, fresh URL", (n) => {
  for (let i = 0; i < n; i++) for (const [name, value] of new URL(urls[i % urls.length]).searchParams) sink += value.length;
});
const parsed = urls.map((text) => new URL(text));
time("url.searchParams.get", (n) => {
  for (let i = 0; i < n; i++) sink += parsed[i % parsed.length].searchParams.get("q").length;
});
if (sink <= 0) throw new Error("nothing ran");
console.log(JSON.stringify({ rows }));
JS

bench_rows_vs_node "$work/dispatch.cjs" "EventTarget and URLSearchParams (${COUNT:-1000000} calls)" "ns" 1
