# The operations of a view while a navigation is in flight (navigation_queue.mjs, one row per
# case) on each back end this machine has: Debian's chromium, and WebKitGTK under Xvfb. Both give
# the same rows.
set -u
export KIV_TMPDIR=$(mktemp -d)
trap 'rm -rf "$KIV_TMPDIR"' EXIT
expected="$KIV_TEST_DIR/navigation_queue.out"
ran=0 status=0

run_rows() {
  local backend=$1
  shift
  ran=$((ran + 1))
  # A row that hangs is named by its missing line rather than left to the test's time limit.
  if ! diff -u "$expected" <(cd "$KIV_TMPDIR" && timeout 60 "$@" "$KIV" "$KIV_TEST_DIR/navigation_queue.mjs" "$backend" </dev/null); then
    echo "FAIL: the $backend back end"
    status=1
  fi
}

if [ -x /usr/bin/chromium ]; then
  KIV_CHROME_PATH=/usr/bin/chromium run_rows chrome env
fi
if command -v xvfb-run >/dev/null && case "$(ldconfig -p 2>/dev/null)" in *libwebkit2gtk-4.1.so.0*) true ;; *) false ;; esac; then
  run_rows webkit xvfb-run -a -s "-nolisten tcp -screen 0 1280x1024x24"
fi
[ "$ran" -gt 0 ] || { echo "skip: neither chromium nor WebKitGTK with Xvfb"; exit 77; }
exit $status
