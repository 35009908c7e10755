# RedisClient against real redis-server instances started here on free loopback ports (plain TCP,
# TLS with a certificate made here, a Unix socket, an ACL user; a second one with a password, killed
# and restarted mid-burst): every command family's table under kiv and under node with ioredis
# must print the same replies; then the scenarios of scripts/scenarios.mjs must print scenarios.out.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
packages=$(ls -d "${KIV_NPM_DATABASES_DIR:-/nonexistent}/node_modules" "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-databases/*/node_modules 2>/dev/null | head -n 1)
for tool in redis-server redis-cli openssl python3 node; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (run scripts/setup)"; exit 77; }
done
[ -n "$packages" ] && [ -d "$packages/ioredis" ] || { echo "skipped: ioredis is not installed (run scripts/setup)"; exit 77; }

data=$(mktemp -d)
chmod 755 "$data"
work=$(mktemp -d)
servers=()
stop_servers() {
  for pid in "${servers[@]}" $(cat "$data/auth.pid" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  for pid in "${servers[@]}" $(cat "$data/auth.pid" 2>/dev/null); do timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null; kill -9 "$pid" 2>/dev/null; done
  rm -rf "$data" "$work"
}
trap stop_servers EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
secret() { openssl rand -hex 16; }
# The server refuses to run as root: there it runs as the package's account.
as_redis=()
[ "$(id -u)" -eq 0 ] && as_redis=(setpriv --reuid=redis --regid=redis --init-groups)
ready() { timeout 5 redis-cli "$@" ping 2>/dev/null | grep -q PONG; }
until_ready() {
  local deadline=$((SECONDS + 120))
  until ready "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kiv-test-ca -keyout "$data/ca.key" -out "$data/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$data/server.key" -out "$data/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$data/san.ext"
openssl x509 -req -in "$data/server.csr" -CA "$data/ca.pem" -CAkey "$data/ca.key" -CAcreateserial -days 2 \
  -extfile "$data/san.ext" -out "$data/server.pem" 2>/dev/null
[ "$(id -u)" -eq 0 ] && chown redis "$data/server.key" "$data/server.pem"

export REDIS_PORT REDIS_TLS_PORT REDIS_AUTH_PORT CLOSED_PORT REDIS_PASSWORD REDIS_USER_PASSWORD
REDIS_PORT=$(free_port) REDIS_TLS_PORT=$(free_port) REDIS_AUTH_PORT=$(free_port) CLOSED_PORT=$(free_port)
REDIS_PASSWORD=$(secret) REDIS_USER_PASSWORD="p@ss:$(secret)"
export REDIS_SOCKET=$data/redis.sock REDIS_CA=$data/ca.pem
mkdir -p "$data/main" "$data/auth"
# Passwords stay out of command lines: they go in configuration files only the server reads.
printf 'user kivuser on >%s ~* &* +@all\n' "$REDIS_USER_PASSWORD" >"$data/main/redis.conf"
printf 'requirepass %s\n' "$REDIS_PASSWORD" >"$data/auth/redis.conf"
chmod 600 "$data/main/redis.conf" "$data/auth/redis.conf"
[ "$(id -u)" -eq 0 ] && chown -R redis "$data/main" "$data/auth" && chown redis "$data"
"${as_redis[@]}" redis-server "$data/main/redis.conf" --port "$REDIS_PORT" --bind 127.0.0.1 --dir "$data/main" --save '' --appendonly no \
  --unixsocket "$REDIS_SOCKET" --unixsocketperm 777 --tls-port "$REDIS_TLS_PORT" --tls-cert-file "$data/server.pem" \
  --tls-key-file "$data/server.key" --tls-ca-cert-file "$data/ca.pem" --tls-auth-clients no \
  --daemonize no --logfile "$data/main/server.log" </dev/null >"$data/main.out" 2>&1 &
servers+=($!)
cat >"$data/start_auth.sh" <<SH
"\${@}" redis-server "$data/auth/redis.conf" --port "$REDIS_AUTH_PORT" --bind 127.0.0.1 --dir "$data/auth" --save '' --appendonly no \
  --daemonize no --logfile "$data/auth/server.log" </dev/null >>"$data/auth.out" 2>&1 &
echo \$! >"$data/auth.pid"
SH
bash "$data/start_auth.sh" "${as_redis[@]}"
# Kills the password server at once and starts it again on its port, ready before returning.
cat >"$data/restart.sh" <<SH
kill -9 \$(cat "$data/auth.pid")
tail --pid=\$(cat "$data/auth.pid") -f /dev/null
bash "$data/start_auth.sh" ${as_redis[*]}
for _ in \$(seq 1200); do REDISCLI_AUTH=$REDIS_PASSWORD redis-cli -p $REDIS_AUTH_PORT ping 2>/dev/null | grep -q PONG && exit 0; sleep 0.1; done
exit 1
SH
export RESTART_SCRIPT=$data/restart.sh
if ! until_ready -p "$REDIS_PORT" || ! REDISCLI_AUTH=$REDIS_PASSWORD until_ready -p "$REDIS_AUTH_PORT"; then
  echo "redis-server did not start"; cat "$data/main.out" "$data/auth.out"; tail -n 20 "$data"/*/server.log; exit 1
fi

cp "$KIV_TEST_DIR"/scripts/*.mjs "$work/"
ln -s "$packages" "$work/node_modules"
cd "$work" || exit 1

timeout 120 node families_ioredis.mjs >node.out 2>node.err || { echo "node failed"; cat node.err; exit 1; }
timeout 120 "$KIV" families_kiv.mjs >kiv.out 2>kiv.err || { echo "kiv failed"; cat kiv.err; exit 1; }
[ -s kiv.err ] && { echo "kiv wrote to standard error:"; cat kiv.err; exit 1; }
if ! diff node.out kiv.out; then
  echo "the command tables differ between ioredis (<) and kiv (>)"
  exit 1
fi
echo "$(wc -l <kiv.out) command replies as ioredis gives them"

timeout 240 "$KIV" scenarios.mjs >scenarios.out 2>scenarios.err || { echo "kiv failed on the scenarios"; cat scenarios.out scenarios.err; exit 1; }
if ! diff "$KIV_TEST_DIR/scripts/scenarios.out" scenarios.out; then
  echo "the scenarios differ from scripts/scenarios.out (<)"
  cat scenarios.err
  exit 1
fi
echo "scenarios as expected"
