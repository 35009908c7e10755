#!/usr/bin/env bash
# stream.pipeline of SIZE bytes (default 1 GiB) in 64 KiB chunks from a Readable through a Transform
# (which touches every chunk) into a Writable, timed inside one script run by kiv and by node:
# milliseconds and MB/s of the best of ROUNDS rounds, and the median's milliseconds. Then COUNT
# small objects through the same pipeline in object mode, and COUNT values from an async generator,
# then a sync one, through Readable.from into a Writable (milliseconds, best and median of ROUNDS
# rounds). Each row gives the load average it ran under: the machine may be shared.
# Usage: bench/stream_pipeline_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: SIZE (bytes, default 1073741824), COUNT (default 1000000), ROUNDS (default 5).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/pipeline.cjs" <<'JS'
const { Readable, Transform, Writable, pipeline } = require("stream");
const size = Number(process.env.SIZE || 1073741824);
const rounds = Number(process.env.ROUNDS || 5);
const chunk = Buffer.alloc(65536, 97);
function once() {
  return new Promise((resolve, reject) => {
    let left = size, seen = 0, sum = 0;
    const source = new Readable({
      read() {
        while (left > 0) {
          left -= chunk.length;
          if (!this.push(chunk)) return;
        }
        this.push(null);
      },
    });
    const transform = new Transform({ transform(c, encoding, callback) { sum += c[c.length - 1]; callback(null, c); } });
    const sink = new Writable({ write(c, encoding, callback) { seen += c.length; callback(); } });
    const start = process.hrtime.bigint();
    pipeline(source, transform, sink, (err) => {
      if (err) return reject(err);
      if (seen !== size || sum !== 97 * (size / chunk.length)) return reject(new Error("lost bytes"));
      resolve(Number(process.hrtime.bigint() - start) / 1e6);
    });
  });
}
(async () => {
  const times = [];
  for (let round = 0; round < rounds; round++) times.push(await once());
  times.sort((a, b) => a - b);
  console.log(times[0].toFixed(1), (size / 1e6 / (times[0] / 1000)).toFixed(0), times[(rounds - 1) >> 1].toFixed(1));
})();
JS

read -r kms kmbs kmed <<<"$("$kiv" run "$work/pipeline.cjs")"
read -r nms nmbs nmed <<<"$(node "$work/pipeline.cjs")"
echo "stream.pipeline Readable -> Transform -> Writable, $((${SIZE:-1073741824} / 1048576)) MiB in 64 KiB chunks (best of ${ROUNDS:-5}; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-6s %10s %8s %10s\n' "" ms MB/s "median ms"
printf '%-6s %10s %8s %10s\n' kiv "$kms" "$kmbs" "$kmed" node "$nms" "$nmbs" "$nmed"
printf 'kiv is %.2fx node'"'"'s speed\n' "$(echo "$nms / $kms" | bc -l)"
bench_row "$((${SIZE:-1073741824} / 1048576)) MiB through stream.pipeline" "$kmbs" "$nmbs" MB/s

cat > "$work/objects.cjs" <<'JS'
const { Readable, Transform, Writable, pipeline } = require("stream");
const count = Number(process.env.COUNT || 1000000);
const rounds = Number(process.env.ROUNDS || 5);
function once() {
  return new Promise((resolve, reject) => {
    let i = 0, seen = 0, sum = 0;
    const source = new Readable({ objectMode: true, read() {
      while (i < count) { if (!this.push({ id: i++, name: "x" })) return; }
      this.push(null);
    } });
    const transform = new Transform({ objectMode: true, transform(o, encoding, callback) { sum += o.id; callback(null, o); } });
    const sink = new Writable({ objectMode: true, write(o, encoding, callback) { seen++; callback(); } });
    const start = process.hrtime.bigint();
    pipeline(source, transform, sink, (err) => {
      if (err) return reject(err);
      if (seen !== count || sum !== count * (count - 1) / 2) return reject(new Error("lost objects"));
      resolve(Number(process.hrtime.bigint() - start) / 1e6);
    });
  });
}
(async () => {
  const times = [];
  for (let round = 0; round < rounds; round++) times.push(await once());
  times.sort((a, b) => a - b);
  console.log(times[0].toFixed(1), times[(rounds - 1) >> 1].toFixed(1));
})();
JS

cat > "$work/from.cjs" <<'JS'
const { Readable, Writable, pipeline } = require("stream");
const count = Number(process.env.COUNT || 1000000);
const rounds = Number(process.env.ROUNDS || 5);
async function* values() { for (let i = 0; i < count; i++) yield i; }
function once() {
  return new Promise((resolve, reject) => {
    let seen = 0;
    const sink = new Writable({ objectMode: true, write(v, encoding, callback) { seen++; callback(); } });
    const start = process.hrtime.bigint();
    pipeline(Readable.from(values()), sink, (err) => {
      if (err) return reject(err);
      if (seen !== count) return reject(new Error("lost values"));
      resolve(Number(process.hrtime.bigint() - start) / 1e6);
    });
  });
}
(async () => {
  const times = [];
  for (let round = 0; round < rounds; round++) times.push(await once());
  times.sort((a, b) => a - b);
  console.log(times[0].toFixed(1), times[(rounds - 1) >> 1].toFixed(1));
})();
JS

# The same from a sync generator: no promise per value.
sed -e 's/^async function\* values/function* values/' "$work/from.cjs" > "$work/fromsync.cjs"

count=${COUNT:-1000000}
for row in objects from fromsync; do
  read -r k kmed <<<"$("$kiv" run "$work/$row.cjs")"
  read -r n nmed <<<"$(node "$work/$row.cjs")"
  case $row in
    objects) what="$count objects through stream.pipeline in object mode" ;;
    from) what="$count values from an async generator through Readable.from" ;;
    fromsync) what="$count values from a sync generator through Readable.from" ;;
  esac
  echo "$what (best/median of ${ROUNDS:-5}; load $(cut -d' ' -f1-3 /proc/loadavg)): kiv $k/$kmed ms, node $n/$nmed ms, kiv is $(printf '%.2f' "$(echo "$n / $k" | bc -l)")x node's speed"
  bench_row "$what" "$k" "$n" ms
done
