#!/usr/bin/env bash
# fs.readFileSync (as a Buffer and as 'utf8' text, the encoding given alone and in an options object)
# and fs.writeFileSync (a Buffer, and 1 KB of text alone and with 'utf8') of one 1 KB file,
# COUNT (default 20,000) calls a run after 1,000 not timed, kiv and node taking turns with a C loop
# making the same system calls (the kernel's ceiling: open, fstat, read, close for a read; open with
# O_TRUNC, write, close for a write): the median of ROUNDS (default 5) runs of each, node / kiv and
# the share of kiv's time the system calls alone take. The file lives in a new folder of DIR
# (default the system's temporary folder); DIR=/dev/shm shows the rows off the disk. Given a second
# kiv, it takes its turn too and its column follows kiv's.
# Usage: bench/fs_small_sync_vs_node.sh [path to kiv] [baseline kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node cc
bench_kiv "${1:-}" "${2:-}"
work=$(mktemp -d "${DIR:-${TMPDIR:-/tmp}}/kiv-fs-small.XXXXXX")
trap 'rm -rf "$work"' EXIT
count=${COUNT:-20000}
rounds=${ROUNDS:-5}

cat > "$work/row.cjs" <<'JS'
const fs = require("fs");
const [row, root, count] = [process.argv[2], process.argv[3], Number(process.argv[4])];
const bytes = Buffer.alloc(1024, 97);
const text = "a".repeat(1024);
const calls = {
  read: () => fs.readFileSync(root + "/small"),
  read_utf8: () => fs.readFileSync(root + "/small", "utf8"),
  read_options: () => fs.readFileSync(root + "/small", { encoding: "utf8" }),
  write: () => fs.writeFileSync(root + "/written", bytes),
  write_text: () => fs.writeFileSync(root + "/written", text),
  write_utf8: () => fs.writeFileSync(root + "/written", text, "utf8"),
};
const call = calls[row];
let sink = 0;
for (let i = 0; i < 1000; i++) sink += call()?.length ?? 0;
const start = process.hrtime.bigint();
for (let i = 0; i < count; i++) sink += call()?.length ?? 0;
const ms = Number(process.hrtime.bigint() - start) / 1e6;
if (row.startsWith("read") && sink !== 1024 * (count + 1000)) throw new Error("read " + sink + " bytes");
console.log(ms.toFixed(3));
JS

cat > "$work/ceiling.c" <<'C'
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
static double now_ms(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1e3 + t.tv_nsec / 1e6; }
// Each call as the runtimes make it, the read into a new buffer of the file's size.
static int once(int writing, const char* root, const char* data) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", root, writing ? "written" : "small");
  if (writing) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, data, 1024) != 1024) return -1;
    return close(fd);
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) < 0) return -1;
  char* bytes = malloc(info.st_size);
  ssize_t got = read(fd, bytes, info.st_size);
  free(bytes);
  close(fd);
  return got == info.st_size ? 0 : -1;
}
int main(int argc, char** argv) {
  int writing = strncmp(argv[1], "write", 5) == 0, count = atoi(argv[3]);
  static char data[1024];
  memset(data, 97, sizeof data);
  for (int i = 0; i < 1000; i++)
    if (once(writing, argv[2], data) < 0) return 1;
  double start = now_ms();
  for (int i = 0; i < count; i++)
    if (once(writing, argv[2], data) < 0) return 1;
  printf("%.3f\n", now_ms() - start);
  return 0;
}
C
cc -O2 -o "$work/ceiling" "$work/ceiling.c"
head -c 1024 /dev/zero | tr '\0' a > "$work/small"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$rounds"); do
  for row in read read_utf8 read_options write write_text write_utf8; do
    "$kiv" run "$work/row.cjs" "$row" "$work" "$count" >> "$work/$row.kiv"
    [ -z "$base" ] || "$base" run "$work/row.cjs" "$row" "$work" "$count" >> "$work/$row.base"
    node "$work/row.cjs" "$row" "$work" "$count" >> "$work/$row.node"
    "$work/ceiling" "$row" "$work" "$count" >> "$work/$row.c"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work" "$count" "$rounds" "$load_before" "$load_after" "$(df --output=fstype "$work" | tail -1)" <<'PY'
import os, statistics, sys
work, count, rounds, before, after, fstype = sys.argv[1:7]
names = {
    "read": f"readFileSync 1 KB x {int(count):,}",
    "read_utf8": f"readFileSync 1 KB 'utf8' x {int(count):,}",
    "read_options": f"readFileSync 1 KB {{encoding}} x {int(count):,}",
    "write": f"writeFileSync 1 KB x {int(count):,}",
    "write_text": f"writeFileSync 1 KB text x {int(count):,}",
    "write_utf8": f"writeFileSync 1 KB text 'utf8' x {int(count):,}",
}
def median(row, who):
    return statistics.median(float(line) for line in open(f"{work}/{row}.{who}"))
print(f"medians of {rounds} runs, ms ({fstype}; load average before {before}, after {after})")
has_base = os.path.exists(f"{work}/read.base")
print(f"{'':34} {'kiv':>9}" + (f" {'base':>9}" if has_base else "") + f" {'node':>9} {'C calls':>9}  {'node/kiv':>8}" + (f"  {'node/base':>9}" if has_base else "") + f"  {'C/kiv':>6}")
for row, what in names.items():
    k, n, c = median(row, "kiv"), median(row, "node"), median(row, "c")
    b = median(row, "base") if has_base else None
    print(f"{what:34} {k:9.1f}" + (f" {b:9.1f}" if has_base else "") + f" {n:9.1f} {c:9.1f}  {n / k:7.2f}x" + (f"  {n / b:8.2f}x" if has_base else "") + f"  {c / k:5.0%}")
    if os.environ.get("BENCH_ROWS") == "1":
        print(f"ROW\t{what}\t{k:.1f}\t{n:.1f}\tms\tnode")
        print(f"ROW\t{what}, the same system calls in C\t{k:.1f}\t{c:.1f}\tms\tC")
PY
