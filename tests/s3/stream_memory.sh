#!/bin/bash
# stream_memory.js for each large transfer, each in a process of its own, against s3rver under node
# (started on a free loopback port, stopped after); every line must say ok. $1 is kiv.
# Skipped (77) without node or s3rver.
set -euo pipefail
kiv=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null && [ -d "${KIV_NPM_S3_DIR:-}/node_modules/s3rver" ] || { echo "skipped: s3rver is not installed"; exit 77; }
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && { kill $server 2>/dev/null; wait $server 2>/dev/null || true; }; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir "$work/s3rver"
# s3rver makes its continuation tokens with a cipher OpenSSL 3 keeps in its legacy provider.
(exec node --openssl-legacy-provider -e "
  const S3rver = require('$KIV_NPM_S3_DIR/node_modules/s3rver');
  new S3rver({ port: $port, address: '127.0.0.1', silent: true, directory: '$work/s3rver',
    configureBuckets: [{ name: 'kiv-test' }] }).run();") >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 150); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  kill -0 $server 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
failed=0
export S3_TEST_BYTES=${S3_TEST_BYTES:-1073741824}
for transfer in "Kiv.write stream" "S3File.write stream" "Response body" "writer from stream" \
    "object to file" "file to object" "object to object"; do
  S3_TEST_ENDPOINT="http://127.0.0.1:$port" S3_TEST_FILE="$work/local.bin" KIV_NO_COLOR=1 \
    "$kiv" "$here/stream_memory.js" "$transfer" >"$work/out" 2>&1 || true
  cat "$work/out"
  [ "$(cat "$work/out")" = "$transfer: ok" ] || failed=1
done
exit $failed
