#!/usr/bin/env bash
# node:zlib against node, in-process timings (bench/zlib/zlib_ops.mjs: the median of 5 runs after a
# warm-up): gzipSync/gunzipSync, inflateSync/inflateRawSync, deflate at levels 1 and 6, brotli at quality 4
# both ways and the callback forms on 10 MB of text, gzipSync/gunzipSync of 1 KB, the stream classes
# (gzip of 100 MB in 64 KiB chunks through a pipeline, gunzip of 10 MB) and options that skip the
# whole-buffer paths (1 MB), crc32 of 10 MB.
# The two runtimes take turns ROUNDS times (default 3); each row prints the best of the rounds. Goal: node / kiv >= 1.
# Usage: bench/zlib_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
bench_rows_vs_node "$bench_root/bench/zlib/zlib_ops.mjs" "node:zlib" ms 1e6
