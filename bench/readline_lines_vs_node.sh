#!/usr/bin/env bash
# node:readline reading a 100 MB file of words (2.5 million lines of 1 to 14 words, \n endings)
# from fs.createReadStream, whole runs by kiv and by node in turns (medians): `for_await` iterates
# the interface inside an async function, `for_await_top` in the module's top-level code, `events`
# counts 'line' events. Each run checks the line and character counts.
# Usage: bench/readline_lines_vs_node.sh [path to kiv] [baseline kiv]   (default: build/kiv)
# Environment: RUNS (default 7), ROUNDS (default 1), KEEP=1 keeps the scratch folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node hyperfine python3
bench_kiv "${1:-}" "${2:-}"
bench_work "readline files"

python3 - "$work/lines.txt" <<'PY'
import random, sys
random.seed(1)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split()
lines, size = [], 0
while size < 100 * 1024 * 1024:
    line = " ".join(random.choice(words) for _ in range(random.randint(1, 14)))
    lines.append(line)
    size += len(line) + 1
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
expected=$(python3 -c "import sys; t = open(sys.argv[1]).read().split('\n')[:-1]; print(len(t), sum(map(len, t)))" "$work/lines.txt")

head='import { createReadStream } from "node:fs";
import { createInterface } from "node:readline";
const file = new URL("./lines.txt", import.meta.url).pathname;
const open = () => createInterface({ input: createReadStream(file), crlfDelay: Infinity });'
cat > "$work/for_await.mjs" <<JS
$head
async function count() {
  let lines = 0, chars = 0;
  for await (const line of open()) { lines++; chars += line.length; }
  return lines + " " + chars;
}
console.log(await count());
JS
cat > "$work/for_await_top.mjs" <<JS
$head
let lines = 0, chars = 0;
for await (const line of open()) { lines++; chars += line.length; }
console.log(lines + " " + chars);
JS
cat > "$work/events.mjs" <<JS
$head
let lines = 0, chars = 0;
const rl = open();
rl.on("line", (line) => { lines++; chars += line.length; });
rl.on("close", () => console.log(lines + " " + chars));
JS

for workload in for_await for_await_top events; do
  for runner in "$kiv" ${base:+"$base"} node; do
    got=$("$runner" "$work/$workload.mjs")
    [ "$got" = "$expected" ] || { echo "$workload under $runner counted $got, not $expected" >&2; exit 1; }
  done
done
echo "readline over a 100 MB file, $(echo "$expected" | cut -d' ' -f1) lines (medians of whole runs)"
bench_vs_node 1 7 14 for_await for_await_top events
