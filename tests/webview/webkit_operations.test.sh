# The WebKit back end under Xvfb: navigation, evaluation, clicks, typing, key presses, scrolling,
# screenshots in every encoding and console forwarding, against a page the script serves itself.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/webkit_lib.sh" || exit 1

check_run operations 0 "$(cat <<'OUT'
navigated ["/first","Operations",false]
console [["log","loaded",{"path":"/first"},[1,2]],["warn","careful"]]
onNavigated [["/first","Operations"]]
evaluate 1 + 1 2
evaluate ({ a: [1, 'x'], b: null }) {"a":[1,"x"],"b":null}
evaluate undefined undefined
evaluate Promise.resolve('later') "later"
evaluate document.title "Operations"
rejects Promise.reject(new TypeError('bad')) ["Error","bad"]
rejects missing.property ["Error","Can't find variable: missing"]
clicks [2,1]
typed ["héllo wörl!",["Backspace","!","ArrowLeft"]]
scrolled 400
scrolled to 0
click timeout "timeout waiting for '#nothing' to be actionable"
png ["Blob","image/png",[137,80,78,71]]
jpeg [true,255,216]
base64 "PNG"
shmem [["name","size"],true,true,"PNG"]
resized [320,200]
resized shot [320,200]
back "/first"
bad url "invalid URL"
closed [true,"ERR_INVALID_STATE"]
OUT
)" "" "$KIV_TEST_DIR/webkit_operations.js"

exit $((failures > 0))
