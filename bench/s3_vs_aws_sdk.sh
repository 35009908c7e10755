#!/usr/bin/env bash
# The S3 client against @aws-sdk/client-s3 under node (scripts/setup installs it with the s3 test
# packages), both on one local S3 server started here on a loopback port (moto, or s3rver with
# S3_BENCH_SERVER=s3rver): 200 objects of 100 KB put, then got, 10 at a time. Each process times
# each workload five times and reports the median; prints milliseconds and SDK / kiv.
#   bench/s3_vs_aws_sdk.sh [kiv]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need node curl python3
bench_kiv "${1:-}"
bench_work
source "$bench_root/bench/s3/server.sh"

cp "$bench_root/bench/s3/workload.mjs" "$work/s3_bench.mjs"
cd "$work"
ROUNDS=${ROUNDS:-3} bench_rows_vs_node "$work/s3_bench.mjs" "S3 client against @aws-sdk/client-s3 on ${S3_BENCH_SERVER:-moto} (median of 5 in one process)" ms 1e6
