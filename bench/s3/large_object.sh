#!/usr/bin/env bash
# A one-off run (minutes, and twice the object's size in scratch space: not for CI): an object of
# S3_LARGE_BYTES (5.5 GiB unless set, over the 5 GiB a single PUT may carry) uploaded from a stream
# through Kiv.S3Client to a local s3rver and read back through Kiv.s3, checked by size and SHA-256,
# with the upload's and the whole run's peak memory and times; then the same from a file of that
# size (Kiv.s3.write of Kiv.file: three times the size in scratch space). The server's data and the
# file sit in a scratch folder under TMPDIR, removed at exit.
#   bench/s3/large_object.sh [path to kiv]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_kiv "${1:-}"
bench_need node
bench_work
S3_BENCH_SERVER=s3rver source "$bench_root/bench/s3/server.sh"
export S3_LARGE_BYTES=${S3_LARGE_BYTES:-5905580032} S3_ENDPOINT="http://127.0.0.1:$port" S3_BUCKET=bench \
  S3_ACCESS_KEY_ID=S3RVER S3_SECRET_ACCESS_KEY=S3RVER S3_REGION=us-east-1
for from in stream file; do
  file=
  [ "$from" = file ] && file="$work/large.bin"
  S3_LARGE_FILE=$file /usr/bin/time -f '%e s wall, %M KiB peak (kiv)' "$kiv" "$bench_root/bench/s3/large_object.mjs"
  rm -f "$work/large.bin"
  echo "server data left after the object's deletion: $(du -sh "$work/data" | cut -f1)"
done
