#!/usr/bin/env bash
# fs.readFileSync (as a Buffer and as 'utf8' text, the encoding given alone and in an options object)
# and fs.writeFileSync (a Buffer, and 1 KB of text alone and with 'utf8') of one 1 KB file,
# COUNT (default 20,000) calls a run after 1,000 not timed, kiv and node taking turns with a C loop
# making the same system calls (the kernel's ceiling: open, fstat, read, close for a read; open with
# O_TRUNC, write, close for a write): the median of ROUNDS (default 5) runs of each, node / kiv and
# the share of kiv's time the system calls alone take. Each row runs on the disk (a new folder of
# the system's temporary folder) and on tmpfs (/dev/shm, where no data reaches a disk, so the row
# shows each runtime's own cost per call), one table each; DIRS (folders, space-separated) or DIR
# (one folder) chooses others. Given a second kiv, it takes its turn too and its column follows kiv's.
# Usage: bench/fs_small_sync_vs_node.sh [path to kiv] [baseline kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node cc
bench_kiv "${1:-}" "${2:-}"
if [ -n "${DIR:-}" ]; then
  dirs=$DIR
elif [ -n "${DIRS:-}" ]; then
  dirs=$DIRS
else
  dirs=${TMPDIR:-/tmp}
  [ "$(df --output=fstype /dev/shm 2>/dev/null | tail -1)" != tmpfs ] || dirs="$dirs /dev/shm"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-fs-small.XXXXXX")
places=()
trap 'rm -rf "$work" "${places[@]}"' EXIT
for dir in $dirs; do
  places+=("$(mktemp -d "$dir/kiv-fs-small.XXXXXX")")
done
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
for place in "${places[@]}"; do
  head -c 1024 /dev/zero | tr '\0' a > "$place/small"
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# The places take turns within a round, so that a change of load falls on each of them.
for round in $(seq "$rounds"); do
  for i in "${!places[@]}"; do
    place=${places[$i]}
    for row in read read_utf8 read_options write write_text write_utf8; do
      out="$work/$i.$row"
      "$kiv" run "$work/row.cjs" "$row" "$place" "$count" >> "$out.kiv"
      [ -z "$base" ] || "$base" run "$work/row.cjs" "$row" "$place" "$count" >> "$out.base"
      node "$work/row.cjs" "$row" "$place" "$count" >> "$out.node"
      "$work/ceiling" "$row" "$place" "$count" >> "$out.c"
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
fstypes=()
for place in "${places[@]}"; do
  fstypes+=("$(df --output=fstype "$place" | tail -1)")
done

python3 - "$work" "$count" "$rounds" "$load_before" "$load_after" "${fstypes[@]}" <<'PY'
import os, statistics, sys
work, count, rounds, before, after = sys.argv[1:6]
fstypes = sys.argv[6:]
names = {
    "read": f"readFileSync 1 KB x {int(count):,}",
    "read_utf8": f"readFileSync 1 KB 'utf8' x {int(count):,}",
    "read_options": f"readFileSync 1 KB {{encoding}} x {int(count):,}",
    "write": f"writeFileSync 1 KB x {int(count):,}",
    "write_text": f"writeFileSync 1 KB text x {int(count):,}",
    "write_utf8": f"writeFileSync 1 KB text 'utf8' x {int(count):,}",
}
def median(place, row, who):
    return statistics.median(float(line) for line in open(f"{work}/{place}.{row}.{who}"))
has_base = os.path.exists(f"{work}/0.read.base")
print(f"medians of {rounds} runs, ms (load average before {before}, after {after})")
for place, fstype in enumerate(fstypes):
    # The first folder's rows keep their plain names; the others say where they ran.
    tag = "" if place == 0 else ", tmpfs" if fstype == "tmpfs" else f", {fstype} (folder {place + 1})"
    print()
    print(f"{'on ' + fstype:40} {'kiv':>9}" + (f" {'base':>9}" if has_base else "") + f" {'node':>9} {'C calls':>9}  {'node/kiv':>8}" + (f"  {'node/base':>9}" if has_base else "") + f"  {'C/kiv':>6}")
    for row, what in names.items():
        k, n, c = median(place, row, "kiv"), median(place, row, "node"), median(place, row, "c")
        b = median(place, row, "base") if has_base else None
        print(f"{what:40} {k:9.1f}" + (f" {b:9.1f}" if has_base else "") + f" {n:9.1f} {c:9.1f}  {n / k:7.2f}x" + (f"  {n / b:8.2f}x" if has_base else "") + f"  {c / k:5.0%}")
        if os.environ.get("BENCH_ROWS") == "1":
            print(f"ROW\t{what}{tag}\t{k:.1f}\t{n:.1f}\tms\tnode")
            print(f"ROW\t{what}{tag}, the same system calls in C\t{k:.1f}\t{c:.1f}\tms\tC")
PY
