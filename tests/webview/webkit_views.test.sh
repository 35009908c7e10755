# Several WebKit views of one host: console forwarding to the runtime's console, shared and
# ephemeral data stores, failed navigations.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/webkit_lib.sh" || exit 1

check_run views 0 "$(cat <<'OUT'
page says {
  n: 1,
}
stores ["shared",null]
failed navigation [true,[true]]
OUT
)" 'page warns [ 2 ]' "$KIV_TEST_DIR/webkit_views.js"

exit $((failures > 0))
