#!/usr/bin/env bash
# Buffer against node, in-process timings of each operation (bench/buffer/buffer_ops.mjs: the median
# of 7 batches, each at least 20 ms): Buffer.from(string, enc) and buf.toString(enc) for utf8,
# latin1, base64 and hex on 1 KB and 1 MB, Buffer.concat of 16 parts, indexOf (a 10-byte needle at
# the end, and one byte), Buffer.compare of equal buffers, UTF-8 of non-ASCII text, the numeric
# readers and writers, Buffer.from of a 16-byte string and array, a species map of 16 bytes,
# alloc and allocUnsafe. The two runtimes take turns ROUNDS times (default 3);
# each row prints the best of the rounds' medians. Goal: node / kiv >= 1 on every row, >= 2 on the
# encodings.
# Usage: bench/buffer_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
bench_rows_vs_node "$bench_root/bench/buffer/buffer_ops.mjs" "Buffer operations" us 1e3
