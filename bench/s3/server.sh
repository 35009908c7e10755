# The S3 benches' server: source after bench_work. Links the S3 npm packages that scripts/setup
# installs into $work/node_modules and starts moto (or s3rver with S3_BENCH_SERVER=s3rver) on a
# free loopback port with the bucket "bench"; $port and $server (its pid) are set, and it stops at
# exit.
packages=$(find "${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-s3" -maxdepth 8 -type d -path "*/node_modules/@aws-sdk/client-s3" 2>/dev/null | head -n 1 || true)
packages=${packages%/@aws-sdk/client-s3}
[ -n "$packages" ] && [ -d "$packages/@aws-sdk/client-s3" ] || { echo "@aws-sdk/client-s3 is missing (scripts/setup installs tests/s3/npm-s3.txt)" >&2; exit 1; }
ln -s "$packages" "$work/node_modules"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
if [ "${S3_BENCH_SERVER:-moto}" = s3rver ]; then
  mkdir "$work/data"
  node --openssl-legacy-provider -e "
    const S3rver = require('$packages/s3rver');
    new S3rver({ port: $port, address: '127.0.0.1', silent: true, directory: '$work/data', configureBuckets: [{ name: 'bench' }] }).run();" \
    >"$work/server.log" 2>&1 &
else
  python3 -m moto.server -H 127.0.0.1 -p "$port" >"$work/server.log" 2>&1 &
fi
server=$!
# (under set -e a failing command in the trap would become the script's status)
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 150); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
[ "${S3_BENCH_SERVER:-moto}" = s3rver ] || curl -sf -X PUT "http://127.0.0.1:$port/bench" >/dev/null
export S3_BENCH_PORT=$port
