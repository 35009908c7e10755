# The MySQL client core against real peers: a MariaDB server (a native-password user, TLS with a
# certificate made here) and the scripted peer of mysql_peer.py (caching_sha2_password, broken
# packets), each on a free loopback port, then the connection tests of sql_mysql_tests.
tests=$(dirname "${KIV:?run this through ctest}")/sql_mysql_tests
[ -x "$tests" ] || { echo "sql_mysql_tests is not built (ninja -C build)"; exit 1; }
command -v python3 >/dev/null || { echo "skipped: python3 is not installed (run scripts/setup)"; exit 77; }
python3 -c 'import cryptography' 2>/dev/null || { echo "skipped: python3's cryptography module is missing"; exit 77; }

source "${KIV_TEST_DIR:?}/mysql_server_lib.sh" || exit 1

export MYSQL_PEER_PASSWORD MYSQL_PEER_PORT MYSQL_PEER_PLAIN_PORT MYSQL_PEER_ODD_PORTS
MYSQL_PEER_PASSWORD=$(openssl rand -hex 12)
python3 "${KIV_TEST_DIR:?}/mysql_peer.py" "$work/server.pem" "$work/server.key" >"$work/peer.ports" 2>"$work/peer.log" &
servers+=($!)
if ! until_ready 60 test -s "$work/peer.ports"; then
  echo "the scripted peer did not start"; cat "$work/peer.log"; exit 1
fi
read -r MYSQL_PEER_PORT MYSQL_PEER_PLAIN_PORT MYSQL_PEER_ODD_PORTS <"$work/peer.ports"

"$tests" --gtest_filter="${MYSQL_TEST_FILTER:-MySQLServer.*:MySQLPeer.*:MySQLConnection.*}" --gtest_brief=1
