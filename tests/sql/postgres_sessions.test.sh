# LISTEN/NOTIFY, notices, cancel and pipelining through the sql interface against a real server
# (started here by postgres_server_lib.sh): postgres_sessions.js prints what postgres_sessions.out
# holds; the server's WARNING without an onnotice reaches standard error as a process warning.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/postgres_server_lib.sh" || exit 1

check_run postgres_sessions 0 "$(cat "$KIV_TEST_DIR/postgres_sessions.out")" "PostgresWarning: loud" "$KIV_TEST_DIR/postgres_sessions.js"
exit $((failures > 0))
