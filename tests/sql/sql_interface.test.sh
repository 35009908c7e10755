# The sql interface without a server: connection options from URLs, options and the environment
# (sql_options.js), Query objects, template translation and identifier quoting (sql_queries.js),
# transactions, savepoints and reservations over a recording adapter (sql_transactions.js), rows
# from cells, parameter values and the error classes (sql_rows_errors.js); each prints what
# its .out file holds.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1

for cases in sql_options sql_queries sql_transactions sql_rows_errors; do
  check_run "$cases" 0 "$(cat "$KIV_TEST_DIR/$cases.out")" "" "$KIV_TEST_DIR/$cases.js"
done

exit $((failures > 0))
