# The sql interface's PostgreSQL adapter against a real server (started here by
# postgres_server_lib.sh): postgres_sql.js prints what postgres_sql.out holds.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/postgres_server_lib.sh" || exit 1

check_run postgres_sql 0 "$(cat "$KIV_TEST_DIR/postgres_sql.out")" "" "$KIV_TEST_DIR/postgres_sql.js"
exit $((failures > 0))
