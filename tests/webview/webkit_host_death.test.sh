# The WebKit host's death: SIGKILL in the middle of operations rejects what was pending, the
# next view starts a new host, WebView.closeAll() kills it, and no process is left behind.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/webkit_lib.sh" || exit 1

check_run host_death 0 "$(cat <<'OUT'
one host 1
pending evaluate ["rejected","WebView host process <killed>"]
pending screenshot ["rejected","WebView host process <killed>"]
after the death ["rejected","WebView host process is not running"]
new host ["resolved",null]
another pid true
evaluates ["resolved",42]
closeAll undefined
pending at closeAll ["rejected","WebView host process <killed>"]
left behind 0
after closeAll ["resolved","again"]
OUT
)" "" "$KIV_TEST_DIR/webkit_host_death.js"

exit $((failures > 0))
