#!/bin/bash
# client_live.js against a local moto server and against s3rver under node (each started on a
# free loopback port and stopped after); the output is compared with client_live.out. $1 is kiv.
# Skipped (77) without moto and without s3rver.
set -euo pipefail
kiv=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && { kill $server 2>/dev/null; wait $server 2>/dev/null; }; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() { # url
  for _ in $(seq 150); do
    curl -s -o /dev/null "$1" && return 0
    kill -0 $server 2>/dev/null || { cat "$work/server.log"; exit 1; }
    sleep 0.1
  done
  echo "the server did not start"; cat "$work/server.log"; exit 1
}
run() { # name
  KIV_NO_COLOR=1 S3_TEST_ENDPOINT="http://127.0.0.1:$port" "$kiv" "$here/client_live.js" >"$work/$1.out" 2>&1 || { cat "$work/$1.out"; exit 1; }
  diff -u "$here/client_live.out" "$work/$1.out"
  echo "$1: ok"
  kill $server; wait $server 2>/dev/null || true
  server=
}
ran=0
if python3 -c 'import moto.server' 2>/dev/null; then
  port=$(free_port)
  python3 -m moto.server -H 127.0.0.1 -p "$port" >"$work/server.log" 2>&1 &
  server=$!
  wait_for "http://127.0.0.1:$port/"
  curl -sf -X PUT "http://127.0.0.1:$port/kiv-test" >/dev/null
  run moto
  ran=1
fi
if command -v node >/dev/null && [ -d "${KIV_NPM_S3_DIR:-}/node_modules/s3rver" ]; then
  port=$(free_port)
  mkdir "$work/s3rver"
  # s3rver makes its continuation tokens with a cipher OpenSSL 3 keeps in its legacy provider.
  node --openssl-legacy-provider -e "
    const S3rver = require('$KIV_NPM_S3_DIR/node_modules/s3rver');
    new S3rver({ port: $port, address: '127.0.0.1', silent: true, directory: '$work/s3rver',
      configureBuckets: [{ name: 'kiv-test' }] }).run();" >"$work/server.log" 2>&1 &
  server=$!
  wait_for "http://127.0.0.1:$port/"
  run s3rver
  ran=1
fi
[ $ran = 1 ] || { echo "skipped: neither moto nor s3rver is installed"; exit 77; }
