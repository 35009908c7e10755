# The sql interface over the MySQL adapter against a real MariaDB: results, a table of column types
# round-tripped, hostile texts, server errors as MySQLErrors, transactions and savepoints, insert ids
# and affected rows, a busy pool, a killed session and a wrong password (mysql_adapter.js prints what
# mysql_adapter.out holds).
source "${KIV_TEST_DIR:?run this through ctest}/../../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/mysql_server_lib.sh" || exit 1

check_run mysql_adapter 0 "$(cat "$KIV_TEST_DIR/mysql_adapter.out")" "" "$KIV_TEST_DIR/mysql_adapter.js"
exit $((failures > 0))
