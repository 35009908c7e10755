#!/usr/bin/env bash
# Spawning /bin/true COUNT times one after another (each exit awaited before the next) and 64 at a
# time, beside the machine's ceiling: the same spawns by posix_spawn and waitpid in C
# (bench/spawn_ceiling.c, built here). Kiv.spawn, Kiv.spawnSync and child_process.spawn in kiv,
# child_process.spawn/spawnSync in node: spawns per second, the median of ROUNDS rounds; then
# SIZE_MB megabytes piped through cat (child_process in both, one run). A spawn waits for the child
# to reach exec, so under load the child's scheduling sets every rate: a round of the C loop runs
# after each round of kiv and of node, and each row's C figure is the median of the rounds that ran
# beside it.
# Usage: bench/spawn_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: COUNT (default 1000), ROUNDS (default 5, at least 5), SIZE_MB (default 1024), ROWS
# (runs only the rows whose name holds this text, e.g. ROWS="spawn sequential"; the pipe row is
# named "cat pipe").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node cc
bench_kiv "${1:-}"
bench_work

cat > "$work/spawn.cjs" <<'JS'
const cp = require("child_process");
const count = Number(process.env.COUNT || 1000);
const rounds = Math.max(5, Number(process.env.ROUNDS || 5));
const sizeMb = Number(process.env.SIZE_MB || 1024);
const only = process.env.ROWS || "";
const ceiling = process.env.CEILING;
const isKiv = typeof Kiv !== "undefined";
const nodeOnce = () => new Promise((resolve) => cp.spawn("/bin/true", { stdio: "ignore" }).on("exit", resolve));
const kivOnce = () => Kiv.spawn(["/bin/true"], { stdout: "ignore" }).exited;
function median(rates) {
  rates.sort((a, b) => a - b);
  return rates[rates.length >> 1];
}
// One round of the C loop of the same width, between two of ours.
function ceilingRound(parallel) {
  const ran = cp.spawnSync(ceiling, { env: { ...process.env, COUNT: String(count), WIDTH: String(parallel) }, encoding: "utf8" });
  if (ran.status !== 0) throw new Error("the C loop failed: " + ran.stderr);
  return Number(ran.stdout.split("\t")[1]);
}
async function rate(once, parallel) {
  const rates = [];
  const ceilingRates = [];
  for (let round = 0; round < rounds; round++) {
    const start = process.hrtime.bigint();
    let started = 0;
    async function lane() {
      while (started < count) {
        started++;
        await once();
      }
    }
    await Promise.all(Array.from({ length: parallel }, lane));
    rates.push(Math.round(count / (Number(process.hrtime.bigint() - start) / 1e9)));
    ceilingRates.push(ceilingRound(parallel));
  }
  return median(rates) + "\t" + median(ceilingRates);
}
function syncRate(once) {
  const rates = [];
  for (let round = 0; round < rounds; round++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; i++) once();
    rates.push(Math.round(count / (Number(process.hrtime.bigint() - start) / 1e9)));
  }
  return median(rates);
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
  const row = async (name, measure) => { if (name.includes(only)) rows.push([name, await measure()]); };
  if (isKiv) {
    await row("Kiv.spawn sequential", () => rate(kivOnce, 1));
    await row("Kiv.spawn 64 at a time", () => rate(kivOnce, 64));
    await row("Kiv.spawnSync sequential", () => syncRate(() => Kiv.spawnSync(["/bin/true"])));
  }
  await row("child_process.spawn sequential", () => rate(nodeOnce, 1));
  await row("child_process.spawn 64 at a time", () => rate(nodeOnce, 64));
  await row("child_process.spawnSync sequential", () => syncRate(() => cp.spawnSync("/bin/true")));
  if ("cat pipe".includes(only)) {
    const [complete, mbPerSecond] = await pipe();
    rows.push([`cat pipe MB/s (${sizeMb} MB, complete ${complete})`, mbPerSecond]);
  }
  for (const [name, value] of rows) console.log(name + "\t" + value);
})();
JS

cc -O2 -o "$work/ceiling" "$bench_root/bench/spawn_ceiling.c"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
CEILING="$work/ceiling" "$kiv" run "$work/spawn.cjs" > "$work/kiv.txt"
CEILING="$work/ceiling" node "$work/spawn.cjs" > "$work/node.txt"
echo "spawns of /bin/true per second, COUNT=${COUNT:-1000}, medians of $(( ${ROUNDS:-5} < 5 ? 5 : ${ROUNDS:-5} )) rounds (load before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg))"
figure() { awk -F'\t' -v name="$2" '$1 == name { print $2 }' "$work/$1.txt"; }
# The C loop's median beside a row.
ceiling_of() { awk -F'\t' -v name="$2" '$1 == name { print $3 }' "$work/$1.txt"; }
printf '%-44s %8s %8s %8s %10s %9s\n' row node "C" kiv "kiv/node" "kiv/C"
table_row() { # name, kiv figure, node figure, C figure
  [ -n "$2" ] || return 0
  awk -v name="$1" -v k="$2" -v n="${3:-}" -v c="${4:-}" 'BEGIN {
    printf "%-44s %8s %8s %8s %10s %9s\n", name, n == "" ? "-" : n, c == "" ? "-" : c, k,
      n == "" ? "-" : sprintf("%.2fx", k / n), c == "" ? "-" : sprintf("%.0f%%", 100 * k / c) }'
}
for lanes in sequential "64 at a time"; do
  c_kiv=$(ceiling_of kiv "Kiv.spawn $lanes")
  c_cp=$(ceiling_of kiv "child_process.spawn $lanes")
  table_row "Kiv.spawn $lanes" "$(figure kiv "Kiv.spawn $lanes")" "$(figure node "child_process.spawn $lanes")" "$c_kiv"
  table_row "child_process.spawn $lanes" "$(figure kiv "child_process.spawn $lanes")" "$(figure node "child_process.spawn $lanes")" "$c_cp"
  bench_row "Kiv.spawn against child_process.spawn, $lanes" "$(figure kiv "Kiv.spawn $lanes")" "$(figure node "child_process.spawn $lanes")" spawns/s
  bench_row "child_process.spawn, $lanes" "$(figure kiv "child_process.spawn $lanes")" "$(figure node "child_process.spawn $lanes")" spawns/s
  bench_row "Kiv.spawn against posix_spawn in C, $lanes" "$(figure kiv "Kiv.spawn $lanes")" "$c_kiv" spawns/s "C posix_spawn"
  bench_row "child_process.spawn against posix_spawn in C, $lanes" "$(figure kiv "child_process.spawn $lanes")" "$c_cp" spawns/s "C posix_spawn"
done
table_row "Kiv.spawnSync sequential" "$(figure kiv "Kiv.spawnSync sequential")" "$(figure node "child_process.spawnSync sequential")"
table_row "child_process.spawnSync sequential" "$(figure kiv "child_process.spawnSync sequential")" "$(figure node "child_process.spawnSync sequential")"
bench_row "Kiv.spawnSync against child_process.spawnSync" "$(figure kiv "Kiv.spawnSync sequential")" "$(figure node "child_process.spawnSync sequential")" spawns/s
bench_row "child_process.spawnSync" "$(figure kiv "child_process.spawnSync sequential")" "$(figure node "child_process.spawnSync sequential")" spawns/s
pipe=$(awk -F'\t' '/^cat pipe/ { print $1 }' "$work/kiv.txt")
if [ -n "$pipe" ]; then
  printf '%-44s %8s %8s %8s   (MB/s)\n' "$pipe" "$(figure node "$pipe")" - "$(figure kiv "$pipe")"
  bench_row "${SIZE_MB:-1024} MB through cat" "$(figure kiv "$pipe")" "$(figure node "$pipe")" MB/s
fi
