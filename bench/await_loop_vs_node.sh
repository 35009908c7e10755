#!/usr/bin/env bash
# Plain awaits against node, whole runs (medians): `top_level` awaits a value 3,000,000 times in a
# module's top-level code, `in_function` does the same in an async function. The two differ only in
# how the await resumes: the module body through the module loader, the function through its own
# generator; each is one microtask a step.
# Usage: bench/await_loop_vs_node.sh [path to kiv] [baseline kiv]
#   (default: build/kiv; RUNS (default 7), ROUNDS and ROWS="top_level in_function" choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}" "${2:-}"
bench_work

cat >"$work/top_level.mjs" <<'JS'
let count = 0;
for (let i = 0; i < 3_000_000; i++) {
  await undefined;
  count++;
}
if (count !== 3_000_000) throw new Error('awaits missed');
JS
cat >"$work/in_function.mjs" <<'JS'
async function main() {
  let count = 0;
  for (let i = 0; i < 3_000_000; i++) {
    await undefined;
    count++;
  }
  if (count !== 3_000_000) throw new Error('awaits missed');
}
main();
JS

bench_vs_node 1 7 12 ${ROWS:-top_level in_function}
