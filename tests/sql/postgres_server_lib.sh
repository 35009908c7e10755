# Starts a PostgreSQL server for the client's tests and benchmarks: in a scratch folder, on a free
# loopback port and a Unix socket, with a SCRAM superuser kiv, an MD5 role, a clear-text role, a
# trusted role, and TLS with a certificate made here. It exports PG_TEST_PORT, PG_TEST_SOCKET,
# PG_TEST_CA and the PG_TEST_*PASSWORD variables and stops the server when the shell exits.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
for tool in "$pg_bin/initdb" "$pg_bin/postgres" "$pg_bin/pg_isready" "$pg_bin/psql" openssl python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (run scripts/setup)"; exit 77; }
done

data=$(mktemp -d)
chmod 755 "$data"
server=
stop_server() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && timeout 10 tail --pid="$server" -f /dev/null 2>/dev/null
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null
  rm -rf "$data"
}
trap stop_server EXIT
# The server refuses to run as root: there it runs as the package's account.
as_postgres=()
[ "$(id -u)" -eq 0 ] && as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
secret() { openssl rand -hex 16; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kiv-test-ca -keyout "$data/ca.key" -out "$data/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$data/server.key" -out "$data/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$data/san.ext"
openssl x509 -req -in "$data/server.csr" -CA "$data/ca.pem" -CAkey "$data/ca.key" -CAcreateserial -days 2 \
  -extfile "$data/san.ext" -out "$data/server.pem" 2>/dev/null
chmod 600 "$data/server.key"

export PG_TEST_PORT PG_TEST_PASSWORD PG_TEST_MD5_PASSWORD PG_TEST_CLEAR_PASSWORD PG_TEST_CA="$data/ca.pem"
PG_TEST_PORT=$(free_port) PG_TEST_PASSWORD=$(secret) PG_TEST_MD5_PASSWORD=$(secret) PG_TEST_CLEAR_PASSWORD=$(secret)
mkdir -p "$data/pg" "$data/socket"
export PG_TEST_SOCKET="$data/socket/.s.PGSQL.$PG_TEST_PORT"
# Passwords stay out of command lines (which every local user can read) and out of readable files.
printf '%s\n' "$PG_TEST_PASSWORD" >"$data/pg.pw" && chmod 600 "$data/pg.pw"
[ "$(id -u)" -eq 0 ] && chown postgres "$data/pg" "$data/socket" "$data/pg.pw" "$data/server.key" "$data/server.pem"
if ! timeout 300 "${as_postgres[@]}" "$pg_bin/initdb" -D "$data/pg" -U kiv --pwfile="$data/pg.pw" --auth=scram-sha-256 -E UTF8 --locale=C >"$data/initdb.log" 2>&1; then
  echo "initdb failed"; tail -n 20 "$data/initdb.log"; exit 1
fi
rm -f "$data/pg.pw"
cat >>"$data/pg/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $PG_TEST_PORT
unix_socket_directories = '$data/socket'
ssl = on
ssl_cert_file = '$data/server.pem'
ssl_key_file = '$data/server.key'
fsync = off
CONF
cat >"$data/pg/pg_hba.conf" <<HBA
local all all trust
host all kiv_md5 127.0.0.1/32 md5
host all kiv_clear 127.0.0.1/32 password
host all kiv_trust 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
HBA
# The free port was only free when it was chosen: another process may take it before the server
# binds it (initdb takes seconds). A server that could not bind then exits at once; it is started
# again on another port (a later "port" line of the configuration wins).
for attempt in 1 2 3 4 5; do
  "${as_postgres[@]}" "$pg_bin/postgres" -D "$data/pg" </dev/null >"$data/pg.log" 2>&1 &
  server=$!
  deadline=$((SECONDS + 180))
  until "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$PG_TEST_PORT"; do
    kill -0 "$server" 2>/dev/null || break
    [ "$SECONDS" -lt "$deadline" ] || { echo "PostgreSQL did not start"; tail -n 20 "$data/pg.log"; exit 1; }
    sleep 0.2
  done
  kill -0 "$server" 2>/dev/null && break
  wait "$server" 2>/dev/null || true
  server=
  if [ "$attempt" -eq 5 ] || ! grep -q "Address already in use" "$data/pg.log"; then
    echo "PostgreSQL did not start"; tail -n 20 "$data/pg.log"; exit 1
  fi
  PG_TEST_PORT=$(free_port)
  PG_TEST_SOCKET="$data/socket/.s.PGSQL.$PG_TEST_PORT"
  echo "port = $PG_TEST_PORT" >>"$data/pg/postgresql.conf"
done
if ! PGPASSWORD=$PG_TEST_PASSWORD timeout 120 "$pg_bin/psql" -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_TEST_PORT" -U kiv -d postgres \
    -v md5="$PG_TEST_MD5_PASSWORD" -v clear="$PG_TEST_CLEAR_PASSWORD" >"$data/roles.log" 2>&1 <<'SQL'
CREATE DATABASE kiv;
SET password_encryption = md5;
CREATE ROLE kiv_md5 LOGIN PASSWORD :'md5';
RESET password_encryption;
CREATE ROLE kiv_clear LOGIN PASSWORD :'clear';
CREATE ROLE kiv_trust LOGIN;
GRANT ALL ON DATABASE kiv TO kiv_md5, kiv_clear, kiv_trust;
SQL
then
  echo "the roles could not be made"; cat "$data/roles.log"; exit 1
fi
