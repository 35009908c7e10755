#!/usr/bin/env bash
# Promise reactions against node, one hyperfine run per workload: `then_chain` registers 300,000
# reactions on pending promises and settles them one after another (each reaction is registered
# before its promise settles), `fan_out` puts 100 reactions on each of 3,000 pending promises,
# `awaits` awaits 300,000 pending promises from one async function, and `awaits_in_context` does
# the same inside an AsyncLocalStorage run (the reactions keep the context). The first three never
# use async-local storage: with a baseline kiv their figures say what keeping contexts costs
# programs that do not use it. The microtask loop itself: `await_undefined` and `await_settled`
# await 10M times in one async function (a plain value; one settled promise), `settled_chains`
# builds 1M chains of `then` on settled promises; each job there is one microtask, so these rows
# are the per-job cost of the queue.
# Usage: bench/promise_chains_vs_node.sh [path to kiv] [baseline kiv]
#   (default: build/kiv; RUNS, ROUNDS and WORKLOADS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need hyperfine node
bench_kiv "${1:-}" "${2:-}"
bench_work

cat >"$work/then_chain.mjs" <<'JS'
let count = 0;
let resolveFirst;
let promise = new Promise((resolve) => { resolveFirst = resolve; });
const first = promise;
for (let i = 0; i < 300_000; i++) promise = promise.then(() => { count++; });
promise.then(() => { if (count !== 300_000) throw new Error('reactions missed'); });
resolveFirst();
JS
cat >"$work/fan_out.mjs" <<'JS'
let count = 0;
const settle = [];
for (let i = 0; i < 3_000; i++) {
  const promise = new Promise((resolve) => settle.push(resolve));
  for (let j = 0; j < 100; j++) promise.then(() => { count++; });
}
for (const resolve of settle) resolve();
setTimeout(() => { if (count !== 300_000) throw new Error('reactions missed'); });
JS
cat >"$work/awaits.mjs" <<'JS'
async function main() {
  let count = 0;
  for (let i = 0; i < 300_000; i++) {
    await new Promise((resolve) => queueMicrotask(resolve));
    count++;
  }
  if (count !== 300_000) throw new Error('awaits missed');
}
main();
JS
cat >"$work/awaits_in_context.mjs" <<'JS'
import { AsyncLocalStorage } from 'node:async_hooks';
const als = new AsyncLocalStorage();
async function main() {
  for (let i = 0; i < 300_000; i++) {
    await new Promise((resolve) => queueMicrotask(resolve));
    if (als.getStore() !== 'store') throw new Error('context lost');
  }
}
als.run('store', main);
JS

cat >"$work/await_undefined.mjs" <<'JS'
async function main() {
  let count = 0;
  for (let i = 0; i < 10_000_000; i++) {
    await undefined;
    count++;
  }
  if (count !== 10_000_000) throw new Error('awaits missed');
}
main();
JS
cat >"$work/await_settled.mjs" <<'JS'
const settled = Promise.resolve(1);
async function main() {
  let sum = 0;
  for (let i = 0; i < 10_000_000; i++) sum += await settled;
  if (sum !== 10_000_000) throw new Error('awaits missed');
}
main();
JS
cat >"$work/settled_chains.mjs" <<'JS'
let count = 0;
for (let i = 0; i < 1_000_000; i++) Promise.resolve(i).then((v) => v + 1).then(() => { count++; });
setTimeout(() => { if (count !== 1_000_000) throw new Error('reactions missed'); });
JS

bench_vs_node 2 10 18 ${WORKLOADS:-then_chain fan_out awaits awaits_in_context await_undefined await_settled settled_chains}
