# Several WebKit views of one host: console forwarding to the runtime's console, shared and
# ephemeral data stores, failed navigations; views collected without close().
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

# A collected view gives the process back: the script ends by itself.
check_run collected 0 "$(cat <<'OUT'
pending evaluation settled late
idle view about:blank
end of script
OUT
)" "" "$KIV_TEST_DIR/webkit_collected.js"

exit $((failures > 0))
