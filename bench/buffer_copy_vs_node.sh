#!/usr/bin/env bash
# Buffer copies of 64 KB against node, with the source at several positions in its cache line
# (bench/buffer/copy_offsets.mjs: Buffer.from(buffer), copyBytesFrom, copy, toString and write in
# latin1, the median of 7 batches each). The two runtimes take turns ROUNDS times (default 3);
# each row prints the best of the rounds' medians. Goal: node / kiv >= 1 on every row, at every
# position.
# Usage: bench/buffer_copy_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
bench_rows_vs_node "$bench_root/bench/buffer/copy_offsets.mjs" "Buffer copies of 64 KB" us 1e3
