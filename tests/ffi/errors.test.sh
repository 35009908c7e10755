# Wrong declarations, arguments, paths and C sources (errors.js): each gives its error text, thrown
# or returned as errors.expected lists, and nothing crashes.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export TMPDIR_FOR_TEST=$work
check 0 "$(cat "$KIV_TEST_DIR/errors.expected")" "$KIV_TEST_DIR/errors.js"
exit $((failures > 0))
