# The PostgreSQL client's core against a real server: one started here in a scratch folder on a
# free loopback port, with a SCRAM superuser, an MD5 role, a clear-text role and a trusted role, and
# TLS with a certificate made here; the PostgresServer tests of sql_tests then run against it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
tests=$(dirname "$KIV")/sql_tests
[ -x "$tests" ] || { echo "skipped: sql_tests is not built (run a plain ninja first)"; exit 77; }

source "$KIV_TEST_DIR/postgres_server_lib.sh" || exit 1
"$tests" --gtest_filter='PostgresServer.*' --gtest_brief=1
