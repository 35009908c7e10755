#!/usr/bin/env bash
# Spawning /bin/true COUNT times one after another and 64 at a time, with Kiv.spawn, Kiv.spawnSync
# and child_process.spawn in kiv and child_process.spawn/spawnSync in node, then piping SIZE_MB
# megabytes through cat (child_process in both): spawns per second and MB/s, one run each. With a C
# compiler, the same spawns by posix_spawn and wait in C come first: the machine's ceiling (a spawn
# waits for the child to reach exec, so under load the child's scheduling sets every rate).
# Usage: bench/spawn_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: COUNT (default 1000), SIZE_MB (default 1024).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/spawn.cjs" <<'JS'
const cp = require("child_process");
const count = Number(process.env.COUNT || 1000);
const sizeMb = Number(process.env.SIZE_MB || 1024);
const isKiv = typeof Kiv !== "undefined";
const nodeOnce = () => new Promise((resolve) => cp.spawn("/bin/true", { stdio: "ignore" }).on("exit", resolve));
const kivOnce = () => Kiv.spawn(["/bin/true"], { stdout: "ignore" }).exited;
async function rate(once, parallel) {
  const start = Date.now();
  let started = 0;
  async function lane() {
    while (started < count) {
      started++;
      await once();
    }
  }
  await Promise.all(Array.from({ length: parallel }, lane));
  return Math.round(count / ((Date.now() - start) / 1000));
}
function syncRate(once) {
  const start = Date.now();
  for (let i = 0; i < count; i++) once();
  return Math.round(count / ((Date.now() - start) / 1000));
}
function pipe() {
  return new Promise((resolve) => {
    const start = Date.now();
    const child = cp.spawn("cat");
    const chunk = Buffer.alloc(1 << 20, 97);
    let sent = 0, got = 0;
    child.stdout.on("data", (d) => (got += d.length));
    child.on("close", () => resolve([got === sizeMb << 20, Math.round(sizeMb / ((Date.now() - start) / 1000))]));
    (function pump() {
      while (sent < sizeMb) {
        sent++;
        if (!child.stdin.write(chunk)) return child.stdin.once("drain", pump);
      }
      child.stdin.end();
    })();
  });
}
(async () => {
  const rows = [];
  if (isKiv) {
    rows.push(["Kiv.spawn sequential", await rate(kivOnce, 1)]);
    rows.push(["Kiv.spawn 64 at a time", await rate(kivOnce, 64)]);
    rows.push(["Kiv.spawnSync sequential", syncRate(() => Kiv.spawnSync(["/bin/true"]))]);
  }
  rows.push(["child_process.spawn sequential", await rate(nodeOnce, 1)]);
  rows.push(["child_process.spawn 64 at a time", await rate(nodeOnce, 64)]);
  rows.push(["child_process.spawnSync sequential", syncRate(() => cp.spawnSync("/bin/true"))]);
  const [complete, mbPerSecond] = await pipe();
  rows.push([`cat pipe MB/s (${sizeMb} MB, complete ${complete})`, mbPerSecond]);
  for (const [name, value] of rows) console.log(name + "\t" + value);
})();
JS

cat > "$work/ceiling.c" <<'C'
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
extern char** environ;
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec / 1e9; }
int main(void) {
  int count = getenv("COUNT") ? atoi(getenv("COUNT")) : 1000;
  char* args[] = { "/bin/true", 0 };
  int widths[] = { 1, 64 };
  for (int w = 0; w < 2; w++) {
    double start = now();
    int started = 0, running = 0, status;
    while (started < count || running) {
      for (; running < widths[w] && started < count; started++) {
        pid_t pid;
        if (posix_spawn(&pid, args[0], 0, 0, args, environ) == 0) running++;
      }
      if (wait(&status) > 0) running--;
    }
    printf("posix_spawn in C %s\t%.0f\n", w ? "64 at a time" : "sequential", count / (now() - start));
  }
  return 0;
}
C
echo "spawns per second (COUNT=${COUNT:-1000}; load $(cut -d' ' -f1-3 /proc/loadavg))"
if command -v cc >/dev/null && cc -O2 -o "$work/ceiling" "$work/ceiling.c" 2>/dev/null; then
  echo "--- C"
  "$work/ceiling"
fi
"$kiv" run "$work/spawn.cjs" > "$work/kiv.txt"
node "$work/spawn.cjs" > "$work/node.txt"
echo "--- kiv"
cat "$work/kiv.txt"
echo "--- node"
cat "$work/node.txt"
figure() { awk -F'\t' -v name="$2" '$1 == name { print $2 }' "$work/$1.txt"; }
for lanes in sequential "64 at a time"; do
  bench_row "Kiv.spawn against child_process.spawn, $lanes" "$(figure kiv "Kiv.spawn $lanes")" "$(figure node "child_process.spawn $lanes")" spawns/s
  bench_row "child_process.spawn, $lanes" "$(figure kiv "child_process.spawn $lanes")" "$(figure node "child_process.spawn $lanes")" spawns/s
done
bench_row "Kiv.spawnSync against child_process.spawnSync" "$(figure kiv "Kiv.spawnSync sequential")" "$(figure node "child_process.spawnSync sequential")" spawns/s
bench_row "child_process.spawnSync" "$(figure kiv "child_process.spawnSync sequential")" "$(figure node "child_process.spawnSync sequential")" spawns/s
pipe=$(awk -F'\t' '/^cat pipe/ { print $1 }' "$work/kiv.txt")
bench_row "${SIZE_MB:-1024} MB through cat" "$(figure kiv "$pipe")" "$(figure node "$pipe")" MB/s
