#!/usr/bin/env bash
# Real file I/O through streams, kiv and node taking turns with `cat` (the ceiling) on the same
# files: one input of SIZE_MB (default 1024) MiB of random-looking bytes made once, then rows
#   file      fs.createReadStream -> a Transform XORing every byte in place -> fs.createWriteStream,
#             through stream.pipeline; the output's size and three 64 KiB samples are checked
#   body      new Response(Readable.toWeb(fs.createReadStream(file))).body read to its end by a
#             reader summing every byte (the sum is checked)
#   blob      the same reader on new Response(a file Blob's stream()).body: Kiv.file(path) in kiv,
#             fs.openAsBlob(path) in node
#   gzip      fs.createReadStream -> zlib.createGzip() -> fs.createWriteStream through
#             stream.pipeline; the first round's output of each runtime is checked with gzip -dc
#   cat       `cat in > out`, the ceiling of the file row
#   sum       the body row's byte sum alone, over as many 64 KiB chunks held in memory as the input
#             has: the floor of the body row, before any stream or I/O
#   xor       the file row's XOR alone, the same way: the floor of the file row's script part
#   objects   COUNT (default 1,000,000) small objects through stream.pipeline in object mode
#   from      COUNT values from an async generator through Readable.from into a Writable
#   fromsync  the same from a sync generator
# Each round runs every row once with each runtime (one process a run, timed inside it, the output
# file removed after each run); medians of ROUNDS (default 5) rounds in ms and MB/s, node / kiv,
# and for the file row kiv's and node's share of cat's speed. The files live in a new folder of DIR
# (default the system's temporary folder); DIR=/dev/shm runs them off the disk.
# Usage: bench/stream_pipeline_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROWS="file gzip body blob cat sum xor objects from fromsync" (default all), SIZE_MB, COUNT,
# ROUNDS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node cc python3
bench_kiv "${1:-}"
work=$(mktemp -d "${DIR:-${TMPDIR:-/tmp}}/kiv-stream-pipeline.XXXXXX")
trap 'rm -rf "$work"' EXIT
size_mb=${SIZE_MB:-1024}
rounds=${ROUNDS:-5}
count=${COUNT:-1000000}
rows=${ROWS:-file gzip body blob cat sum xor objects from fromsync}
for row in $rows; do
  case $row in file | gzip | body | blob | cat | sum | xor | objects | from | fromsync) ;; *) echo "no row '$row' (rows: file gzip body blob cat sum xor objects from fromsync)" >&2; exit 1 ;; esac
done

# The input: xorshift bytes (nothing a disk or a page could compress), and the sum of its bytes.
cat > "$work/make.c" <<'C'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  long long size = atoll(argv[2]) * 1048576LL;
  FILE* out = fopen(argv[1], "wb");
  static uint64_t block[8192];
  uint64_t x = 0x9e3779b97f4a7c15ULL, sum = 0;
  for (long long done = 0; done < size; done += sizeof block) {
    for (int i = 0; i < 8192; i++) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      block[i] = x;
      for (int b = 0; b < 64; b += 8) sum += (x >> b) & 255;
    }
    if (!out || fwrite(block, sizeof block, 1, out) != 1) return 1;
  }
  printf("%llu\n", (unsigned long long)sum);
  return fclose(out) != 0;
}
C
cc -O2 -o "$work/make" "$work/make.c"
sum=$("$work/make" "$work/in" "$size_mb")

cat > "$work/row.cjs" <<'JS'
const fs = require("fs");
const { Readable, Transform, Writable, pipeline } = require("stream");
const [row, root, arg, expected] = process.argv.slice(2);
const input = root + "/in", output = root + "/out";
const size = fs.statSync(input).size;
const now = () => process.hrtime.bigint();
function file() {
  return new Promise((resolve, reject) => {
    const xor = new Transform({
      transform(chunk, encoding, callback) {
        for (let i = 0; i < chunk.length; i++) chunk[i] ^= 0x5a;
        callback(null, chunk);
      },
    });
    const start = now();
    pipeline(fs.createReadStream(input), xor, fs.createWriteStream(output), (err) => {
      if (err) return reject(err);
      const ns = now() - start;
      if (fs.statSync(output).size !== size) return reject(new Error("output of " + fs.statSync(output).size + " bytes"));
      const a = Buffer.alloc(65536), b = Buffer.alloc(65536);
      const inFd = fs.openSync(input), outFd = fs.openSync(output);
      for (const at of [0, Math.floor(size / 2 / 65536) * 65536, size - 65536]) {
        fs.readSync(inFd, a, 0, 65536, at);
        fs.readSync(outFd, b, 0, 65536, at);
        for (let i = 0; i < 65536; i++) if ((a[i] ^ 0x5a) !== b[i]) return reject(new Error("byte " + (at + i) + " is wrong"));
      }
      fs.closeSync(inFd);
      fs.closeSync(outFd);
      resolve(ns);
    });
  });
}
async function read(stream) {
  const start = now();
  const reader = new Response(stream).body.getReader();
  let sum = 0, seen = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    for (let i = 0; i < value.length; i++) sum += value[i];
    seen += value.length;
  }
  const ns = now() - start;
  if (seen !== size || String(sum) !== expected) throw new Error("read " + seen + " bytes summing to " + sum);
  return ns;
}
function gzip() {
  return new Promise((resolve, reject) => {
    const start = now();
    pipeline(fs.createReadStream(input), require("zlib").createGzip(), fs.createWriteStream(output), (err) => {
      if (err) return reject(err);
      resolve(now() - start);
    });
  });
}
const body = () => read(Readable.toWeb(fs.createReadStream(input)));
// The byte loops of the body and file rows with nothing around them: the input's first 64 KiB,
// passed over as many times as the input has chunks of that size, in loops of the rows' shapes
// (a running sum in one function; the XOR in a function called once a chunk).
function firstChunk() {
  const chunk = Buffer.alloc(65536), fd = fs.openSync(input);
  fs.readSync(fd, chunk, 0, 65536, 0);
  fs.closeSync(fd);
  return chunk;
}
async function sum() {
  const chunk = firstChunk(), chunks = Math.ceil(size / 65536);
  let once = 0;
  for (let i = 0; i < chunk.length; i++) once += chunk[i];
  const start = now();
  let total = 0;
  for (let c = 0; c < chunks; c++) {
    const value = chunk;
    for (let i = 0; i < value.length; i++) total += value[i];
  }
  const ns = now() - start;
  if (total !== once * chunks) throw new Error("summed " + total);
  return ns;
}
function xorChunk(chunk) {
  for (let i = 0; i < chunk.length; i++) chunk[i] ^= 0x5a;
}
async function xor() {
  const chunk = firstChunk(), original = Buffer.from(chunk), chunks = Math.ceil(size / 65536);
  const start = now();
  for (let c = 0; c < chunks; c++) xorChunk(chunk);
  const ns = now() - start;
  if (chunk[0] !== (chunks % 2 ? original[0] ^ 0x5a : original[0])) throw new Error("XOR lost");
  return ns;
}
const blob = async () => read((typeof Kiv !== "undefined" ? Kiv.file(input) : await fs.openAsBlob(input)).stream());
function objects(count) {
  return new Promise((resolve, reject) => {
    let i = 0, seen = 0, sum = 0;
    const source = new Readable({ objectMode: true, read() {
      while (i < count) { if (!this.push({ id: i++, name: "x" })) return; }
      this.push(null);
    } });
    const transform = new Transform({ objectMode: true, transform(o, encoding, callback) { sum += o.id; callback(null, o); } });
    const sink = new Writable({ objectMode: true, write(o, encoding, callback) { seen++; callback(); } });
    const start = now();
    pipeline(source, transform, sink, (err) => {
      if (err) return reject(err);
      if (seen !== count || sum !== count * (count - 1) / 2) return reject(new Error("lost objects"));
      resolve(now() - start);
    });
  });
}
function from(count, values) {
  return new Promise((resolve, reject) => {
    let seen = 0;
    const sink = new Writable({ objectMode: true, write(v, encoding, callback) { seen++; callback(); } });
    const start = now();
    pipeline(Readable.from(values(count)), sink, (err) => {
      if (err) return reject(err);
      if (seen !== count) return reject(new Error("lost values"));
      resolve(now() - start);
    });
  });
}
async function* asyncValues(count) { for (let i = 0; i < count; i++) yield i; }
function* syncValues(count) { for (let i = 0; i < count; i++) yield i; }
const rows = {
  file, gzip, body, blob, sum, xor,
  objects: () => objects(Number(arg)),
  from: () => from(Number(arg), asyncValues),
  fromsync: () => from(Number(arg), syncValues),
};
rows[row]().then((ns) => console.log((Number(ns) / 1e6).toFixed(1)));
JS

run() {  # run <who> <row>: one run's milliseconds appended to $work/<row>.<who>
  local who=$1 row=$2 start
  if [ "$row" = cat ]; then
    [ "$who" = kiv ] || return 0
    start=$(date +%s%N)
    cat "$work/in" > "$work/out"
    echo "$(( ($(date +%s%N) - start) / 1000 ))" | awk '{ printf "%.1f\n", $1 / 1000 }' >> "$work/cat.cat"
  else
    local command=(node)
    [ "$who" = node ] || command=("$kiv" run)
    "${command[@]}" "$work/row.cjs" "$row" "$work" "$count" "$sum" >> "$work/$row.$who"
    if [ "$row" = gzip ] && [ "$round" = 1 ] && ! gzip -dc "$work/out" | cmp -s - "$work/in"; then
      echo "$who's gzip output does not decompress to the input" >&2
      exit 1
    fi
  fi
  rm -f "$work/out"
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$rounds"); do
  for row in $rows; do
    run kiv "$row"
    [ "$row" = cat ] || run node "$row"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work" "$rounds" "$size_mb" "$count" "$load_before" "$load_after" "$(df --output=fstype "$work" | tail -1)" $rows <<'PY'
import os, statistics, sys
work, rounds, size_mb, count, before, after, fstype = sys.argv[1:8]
rows = sys.argv[8:]
mb = int(size_mb) * 1048576 / 1e6
names = {
    "file": f"{size_mb} MiB file -> XOR Transform -> file (stream.pipeline)",
    "body": f"{size_mb} MiB file through Response.body (Readable.toWeb)",
    "blob": f"{size_mb} MiB file through Response.body (a file Blob's stream)",
    "gzip": f"{size_mb} MiB file -> zlib.createGzip() -> file (stream.pipeline)",
    "cat": f"{size_mb} MiB cat in > out",
    "sum": f"{size_mb} MiB summed in memory (the body row's loop)",
    "xor": f"{size_mb} MiB XORed in memory (the file row's loop)",
    "objects": f"{int(count):,} objects through stream.pipeline in object mode",
    "from": f"{int(count):,} values from an async generator through Readable.from",
    "fromsync": f"{int(count):,} values from a sync generator through Readable.from",
}
def median(row, who):
    path = f"{work}/{row}.{who}"
    return statistics.median(float(line) for line in open(path)) if os.path.exists(path) else None
cat = median("cat", "cat")
print(f"medians of {rounds} rounds ({fstype}; load average before {before}, after {after})")
print(f"{'':62} {'kiv ms':>9} {'node ms':>9} {'kiv MB/s':>9} {'node MB/s':>9}  node/kiv")
for row in rows:
    what = names[row]
    if row == "cat":
        print(f"{what:62} {cat:9.1f} {'':9} {mb / cat * 1e3:9.0f}")
        continue
    k, n = median(row, "kiv"), median(row, "node")
    if row in ("file", "gzip", "body", "blob", "sum", "xor"):
        line = f"{what:62} {k:9.1f} {n:9.1f} {mb / k * 1e3:9.0f} {mb / n * 1e3:9.0f}  {n / k:7.2f}x"
        if row == "file" and cat is not None:
            line += f"  (of cat's speed: kiv {cat / k:.0%}, node {cat / n:.0%})"
    else:
        line = f"{what:62} {k:9.1f} {n:9.1f} {'':9} {'':9}  {n / k:7.2f}x"
    print(line)
    if os.environ.get("BENCH_ROWS") == "1":
        if row in ("file", "gzip", "body", "blob", "sum", "xor"):
            print(f"ROW\t{what}\t{mb / k * 1e3:.0f}\t{mb / n * 1e3:.0f}\tMB/s\tnode")
            if row == "file" and cat is not None:
                print(f"ROW\t{what}, against cat\t{mb / k * 1e3:.0f}\t{mb / cat * 1e3:.0f}\tMB/s\tcat")
        elif row != "cat":
            print(f"ROW\t{what}\t{k:.1f}\t{n:.1f}\tms\tnode")
PY
