# Starts a MariaDB server for the client's tests: in a scratch folder, on a free loopback port and
# a Unix socket, with the native-password user kiv on database kiv and TLS with a certificate made
# here. It exports the MYSQL_TEST_* variables, keeps `work` and `servers` for the caller, and stops
# every server in `servers` when the shell exits.
for tool in /usr/sbin/mariadbd /usr/bin/mariadb-install-db /usr/bin/mariadb openssl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (run scripts/setup)"; exit 77; }
done

# The server refuses to run as root: there it runs as the mysql account, from a folder it owns.
work=$(mktemp -d)
chmod 755 "$work"
servers=()
as() { # seconds, account, command...
  local seconds=$1 account=$2; shift 2
  if [ "$(id -u)" -eq 0 ]; then timeout "$seconds" runuser -u "$account" -- "$@"; else timeout "$seconds" "$@"; fi
}
spawn() { # account, command...: run in the background; $! is then the server itself
  local account=$1; shift
  if [ "$(id -u)" -eq 0 ]; then exec setpriv --reuid="$account" --regid="$account" --init-groups "$@"; else exec "$@"; fi
}
stop() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${servers[@]}"; do timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null; kill -9 "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap stop EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Runs the command every 0.2 s until it succeeds; the time only bounds a fault under load.
until_ready() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ "$SECONDS" -lt "$deadline" ] || return 1; sleep 0.2; done
}

# A certificate authority and a server certificate for 127.0.0.1, made for this run.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kiv-test-ca -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null

export MYSQL_TEST_PORT MYSQL_TEST_PASSWORD MYSQL_TEST_USER=kiv MYSQL_TEST_DATABASE=kiv MYSQL_TEST_CA="$work/ca.pem" MYSQL_TEST_SOCKET="$work/my/mysqld.sock"
MYSQL_TEST_PORT=$(free_port) MYSQL_TEST_PASSWORD=$(openssl rand -hex 16)
data="$work/my"
# A temporary folder of its own: a starting server deletes the temporary-table files it finds in
# its folder, which are another server's when two tests start at once in /tmp.
scratch_tables="$work/my-tmp"
mkdir -p "$data" "$scratch_tables"
account=mysql
[ "$(id -u)" -eq 0 ] || account=$(id -un)
[ "$(id -u)" -eq 0 ] && chown mysql "$data" "$scratch_tables"
cp "$work/server.pem" "$work/my-cert.pem" && cp "$work/server.key" "$work/my-key.pem" && chmod 600 "$work/my-key.pem"
[ "$(id -u)" -eq 0 ] && chown mysql "$work/my-key.pem" "$work/my-cert.pem"
socket_user=$(as 10 "$account" id -un)
if ! as 300 "$account" /usr/bin/mariadb-install-db --no-defaults --datadir="$data" --tmpdir="$scratch_tables" --auth-root-authentication-method=socket \
       --auth-root-socket-user="$socket_user" --skip-test-db >"$work/install.log" 2>&1; then
  echo "mariadb-install-db failed"; head -n 12 "$work/install.log"; exit 1
fi
# The free port was only free when it was chosen: another process may take it while the data
# folder is made. A server that could not bind exits; it is started again on another port.
for attempt in 1 2 3 4 5; do
  rm -f "$data/error.log"
  spawn "$account" /usr/sbin/mariadbd --no-defaults --datadir="$data" --tmpdir="$scratch_tables" --port="$MYSQL_TEST_PORT" --bind-address=127.0.0.1 \
    --socket="$data/mysqld.sock" --pid-file="$data/mysqld.pid" --skip-log-bin --innodb-buffer-pool-size=16M --max-allowed-packet=160M \
    --ssl-cert="$work/my-cert.pem" --ssl-key="$work/my-key.pem" --log-error="$data/error.log" </dev/null >"$work/my.out" 2>&1 &
  server_pid=$!
  servers+=($server_pid)
  until_ready 180 sh -c 'test -S "$1" || ! kill -0 "$2" 2>/dev/null' _ "$data/mysqld.sock" "$server_pid"
  kill -0 "$server_pid" 2>/dev/null && break
  wait "$server_pid" 2>/dev/null || true
  [ "$attempt" -lt 5 ] && grep -q "Address already in use" "$data/error.log" 2>/dev/null || break
  MYSQL_TEST_PORT=$(free_port)
done
# The password stays out of command lines, which every local user can read.
if ! as 120 "$account" /usr/bin/mariadb --no-defaults --socket="$data/mysqld.sock" -u "$socket_user" 2>"$work/user.log" <<SQL
CREATE DATABASE kiv;
CREATE USER 'kiv'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('$MYSQL_TEST_PASSWORD');
GRANT ALL ON kiv.* TO 'kiv'@'127.0.0.1';
CREATE USER 'kiv'@'localhost' IDENTIFIED VIA mysql_native_password USING PASSWORD('$MYSQL_TEST_PASSWORD');
GRANT ALL ON kiv.* TO 'kiv'@'localhost';
GRANT PROCESS, CONNECTION ADMIN ON *.* TO 'kiv'@'127.0.0.1';
SQL
then
  echo "MariaDB did not start"; cat "$work/user.log" "$work/my.out"; tail -n 20 "$data/error.log"; exit 1
fi
