# Real npm database clients (pg, postgres, mysql2, ioredis, redis, knex, kysely, and the Sequelize
# and Drizzle ORMs; installed by
# scripts/setup) against real servers: PostgreSQL (password auth by SCRAM and MD5, and TLS with a
# certificate made here), MariaDB and Redis, each started in a scratch folder on a free loopback
# port with a password made here, and stopped at the end. Every script in npm_databases/ runs under
# node and under kiv; both must exit 0 with nothing on standard error and print the same output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

packages=${KIV_NPM_DATABASES_DIR:-}/node_modules
if [ ! -d "$packages" ]; then
  echo "skipped: the npm database clients are not installed (run scripts/setup)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
for tool in "$pg_bin/initdb" "$pg_bin/postgres" "$pg_bin/pg_isready" /usr/sbin/mariadbd /usr/bin/mariadb-install-db /usr/bin/mariadb redis-server redis-cli openssl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (run scripts/setup)"
    exit 77
  fi
done

# Only a machine without the servers skips; servers that are there and do not start fail the test
# with their log, so a broken setup is not mistaken for a missing one.

# The servers refuse to run as root: there each runs as its package's account, from a folder it owns.
data=$(mktemp -d)
chmod 755 "$data"
as() { # seconds, account, command...
  local seconds=$1 account=$2; shift 2
  if [ "$(id -u)" -eq 0 ]; then timeout "$seconds" runuser -u "$account" -- "$@"; else timeout "$seconds" "$@"; fi
}
spawn() { # account, command...: run in the background as `spawn ... &`; $! is then the server itself
  local account=$1; shift
  if [ "$(id -u)" -eq 0 ]; then exec setpriv --reuid="$account" --regid="$account" --init-groups "$@"; else exec "$@"; fi
}
own() { # account, folder
  mkdir -p "$2"
  if [ "$(id -u)" -eq 0 ]; then chown "$1" "$2"; fi
}
stop_servers() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${servers[@]}"; do timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null; kill -9 "$pid" 2>/dev/null; done
  rm -rf "$data" "$work"
}
trap stop_servers EXIT
# until_ready <seconds> <command...>: runs the command every 0.2 s until it succeeds; fails after the time.
# A server started under load takes many times what it takes alone: the time only bounds a fault.
until_ready() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
secret() { openssl rand -hex 16; }

# A certificate authority and a server certificate for 127.0.0.1, made for this run.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kiv-test-ca -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null

# PostgreSQL: the superuser logs in by SCRAM-SHA-256, a second role by MD5; TLS on the same port.
export PGHOST=127.0.0.1 PGPORT PGUSER=kiv PGDATABASE=kiv PGPASSWORD PG_MD5_PASSWORD PG_CA="$work/ca.pem"
PGPORT=$(free_port) PGPASSWORD=$(secret) PG_MD5_PASSWORD=$(secret)
own postgres "$data/pg"
# Passwords stay out of command lines (which every local user can read) and out of readable files.
printf '%s\n' "$PGPASSWORD" >"$data/pg.pw" && chmod 600 "$data/pg.pw"
[ "$(id -u)" -eq 0 ] && chown postgres "$data/pg.pw"
cp "$work/server.pem" "$work/server.key" "$data/" && chmod 600 "$data/server.key"
[ "$(id -u)" -eq 0 ] && chown postgres "$data/server.key" "$data/server.pem"
if ! as 300 postgres "$pg_bin/initdb" -D "$data/pg" -U kiv --pwfile="$data/pg.pw" --auth=scram-sha-256 -E UTF8 --locale=C >"$data/initdb.log" 2>&1; then
  echo "PostgreSQL's initdb failed"; tail -n 20 "$data/initdb.log"; exit 1
fi
rm -f "$data/pg.pw"
cat >>"$data/pg/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $PGPORT
unix_socket_directories = ''
ssl = on
ssl_cert_file = '$data/server.pem'
ssl_key_file = '$data/server.key'
fsync = off
EOF
printf 'host all kiv_md5 127.0.0.1/32 md5\nhost all all 127.0.0.1/32 scram-sha-256\n' >"$data/pg/pg_hba.conf"
# A free port was only free when it was chosen: another process may take it before a server binds
# it. A server that could not bind exits at once; it is started again on another port (a later
# "port" line of the configuration wins).
alive() { kill -0 "$1" 2>/dev/null; }
for attempt in 1 2 3 4 5; do
  spawn postgres "$pg_bin/postgres" -D "$data/pg" </dev/null >"$data/pg.log" 2>&1 &
  pg_pid=$!
  servers+=($pg_pid)
  until_ready 180 sh -c '"$1" -q -h 127.0.0.1 -p "$2" || ! kill -0 "$3" 2>/dev/null' _ "$pg_bin/pg_isready" "$PGPORT" "$pg_pid"
  alive "$pg_pid" && break
  wait "$pg_pid" 2>/dev/null || true
  [ "$attempt" -lt 5 ] && grep -q "Address already in use" "$data/pg.log" || break
  PGPORT=$(free_port)
  echo "port = $PGPORT" >>"$data/pg/postgresql.conf"
done
if ! "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$PGPORT"; then
  echo "PostgreSQL did not start"; tail -n 20 "$data/pg.log"; exit 1
fi
if ! timeout 180 node -e '
const { Client } = require(process.argv[1] + "/pg");
const c = new Client({ database: "postgres" });
c.connect().then(() => c.query("CREATE DATABASE kiv"))
  .then(() => c.query("CREATE DATABASE kiv_knex"))
  .then(() => c.query("CREATE DATABASE kiv_orm"))
  .then(() => c.query("SET password_encryption = md5"))
  .then(() => c.query(`CREATE ROLE kiv_md5 LOGIN PASSWORD ${c.escapeLiteral(process.env.PG_MD5_PASSWORD)}`))
  .then(() => c.query("GRANT ALL ON DATABASE kiv TO kiv_md5"))
  .then(() => c.end()).catch((e) => { console.error(e); process.exit(1); });' "$packages"; then
  echo "PostgreSQL's roles could not be made"; exit 1
fi

# MariaDB: a user with the native password method, reached over TCP only, with TLS on the same port.
export MYSQL_PORT MYSQL_PASSWORD MYSQL_USER=kiv MYSQL_DATABASE=kiv MYSQL_CA="$work/ca.pem"
MYSQL_PORT=$(free_port) MYSQL_PASSWORD=$(secret)
# A temporary folder of its own: a starting server deletes the temporary-table files it finds in
# its folder, which are another server's when two tests start at once in /tmp.
own mysql "$data/my"
own mysql "$data/my-tmp"
my_account=$(as 10 mysql id -un)
cp "$work/server.pem" "$data/my-cert.pem" && cp "$work/server.key" "$data/my-key.pem" && chmod 600 "$data/my-key.pem"
[ "$(id -u)" -eq 0 ] && chown mysql "$data/my-key.pem" "$data/my-cert.pem"
if ! as 300 mysql /usr/bin/mariadb-install-db --no-defaults --datadir="$data/my" --tmpdir="$data/my-tmp" --auth-root-authentication-method=socket \
       --auth-root-socket-user="$my_account" --skip-test-db >"$data/my-install.log" 2>&1; then
  echo "mariadb-install-db failed"; head -n 12 "$data/my-install.log"; exit 1
fi
for attempt in 1 2 3 4 5; do
  rm -f "$data/my/error.log"
  spawn mysql /usr/sbin/mariadbd --no-defaults --datadir="$data/my" --tmpdir="$data/my-tmp" --port="$MYSQL_PORT" --bind-address=127.0.0.1 \
    --socket="$data/my/mysqld.sock" --pid-file="$data/my/mysqld.pid" --skip-log-bin --innodb-buffer-pool-size=16M \
    --ssl-cert="$data/my-cert.pem" --ssl-key="$data/my-key.pem" --log-error="$data/my/error.log" </dev/null >"$data/my.out" 2>&1 &
  my_pid=$!
  servers+=($my_pid)
  until_ready 180 sh -c 'test -S "$1" || ! kill -0 "$2" 2>/dev/null' _ "$data/my/mysqld.sock" "$my_pid"
  alive "$my_pid" && break
  wait "$my_pid" 2>/dev/null || true
  [ "$attempt" -lt 5 ] && grep -q "Address already in use" "$data/my/error.log" 2>/dev/null || break
  MYSQL_PORT=$(free_port)
done
if ! as 120 mysql /usr/bin/mariadb --no-defaults --socket="$data/my/mysqld.sock" -u "$my_account" 2>"$data/my-user.log" <<EOF
CREATE DATABASE kiv;
CREATE USER 'kiv'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('$MYSQL_PASSWORD');
GRANT ALL ON kiv.* TO 'kiv'@'127.0.0.1';
EOF
then
  echo "MariaDB did not start"; cat "$data/my-user.log" "$data/my.out"; tail -n 20 "$data/my/error.log"; exit 1
fi

# Redis, with a password.
export REDIS_PORT REDIS_PASSWORD
REDIS_PORT=$(free_port) REDIS_PASSWORD=$(secret)
own redis "$data/redis"
printf 'requirepass %s\n' "$REDIS_PASSWORD" >"$data/redis/redis.conf" && chmod 600 "$data/redis/redis.conf"
[ "$(id -u)" -eq 0 ] && chown redis "$data/redis/redis.conf"
redis_ready() { REDISCLI_AUTH=$REDIS_PASSWORD timeout 5 redis-cli -p "$REDIS_PORT" ping 2>/dev/null | grep -q PONG; }
for attempt in 1 2 3 4 5; do
  rm -f "$data/redis/server.log"
  spawn redis redis-server "$data/redis/redis.conf" --port "$REDIS_PORT" --bind 127.0.0.1 --dir "$data/redis" --save '' --appendonly no \
    --daemonize no --logfile "$data/redis/server.log" </dev/null >"$data/redis.out" 2>&1 &
  redis_pid=$!
  servers+=($redis_pid)
  until_ready 180 eval 'redis_ready || ! alive "$redis_pid"'
  alive "$redis_pid" && break
  wait "$redis_pid" 2>/dev/null || true
  [ "$attempt" -lt 5 ] && grep -q "Address already in use" "$data/redis/server.log" 2>/dev/null || break
  REDIS_PORT=$(free_port)
done
if ! redis_ready; then
  echo "Redis did not start"; cat "$data/redis.out"; tail -n 20 "$data/redis/server.log" 2>/dev/null; exit 1
fi

cp "$KIV_TEST_DIR"/npm_databases/*.mjs "$work/"
# A few seconds each alone; the time only stops a script that hangs.
script_timeout=180
ln -s "$packages" "$work/node_modules"

for script in "$work"/*.mjs; do
  name=$(basename "$script" .mjs)
  timeout "$script_timeout" node "$script" >"$name.node.out" 2>"$name.node.err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$name.node.err" ] || [ ! -s "$name.node.out" ]; then
    printf '%s: node exits %s (the script itself is wrong)\n--- stderr:\n%s\n' "$name" "$status" "$(cat "$name.node.err")"
    failures=$((failures + 1))
    continue
  fi
  timeout "$script_timeout" "$KIV" run "$script" >"$name.kiv.out" 2>"$name.kiv.err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$name.kiv.err" ] || ! cmp -s "$name.node.out" "$name.kiv.out"; then
    printf '%s: kiv exits %s\n--- stdout (node < > kiv):\n%s\n--- stderr:\n%s\n' "$name" "$status" \
      "$(diff "$name.node.out" "$name.kiv.out")" "$(cat "$name.kiv.err")"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
