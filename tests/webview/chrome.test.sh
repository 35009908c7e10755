# Kiv.WebView on Debian's chromium (headless): each chrome/*.mjs case against the .out beside it,
# with pages served on a free loopback port. Afterwards no process of the browsers the cases
# launched may be left (their profiles live in a folder of this run, which /proc command lines name).
set -u
chromium=/usr/bin/chromium
[ -x "$chromium" ] || { echo "skip: no $chromium"; exit 77; }
[ -d "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/puppeteer-core" ] || { echo "skip: puppeteer-core is not installed"; exit 77; }
command -v node >/dev/null || { echo "skip: no node"; exit 77; }
export KIV_CHROME_PATH=$chromium
export KIV_TMPDIR=$(mktemp -d)
errors=$(mktemp)
trap 'rm -rf "$KIV_TMPDIR" "$errors"' EXIT

# Live processes whose command line names a profile of this run (a dead one has an empty one).
browser_processes() {
  local count=0 p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    if tr '\0' ' ' 2>/dev/null < "$p/cmdline" | grep -q -- "--user-data-dir=$KIV_TMPDIR/kiv-chrome-"; then
      count=$((count + 1))
    fi
  done
  echo $count
}

status=0
for script in "$KIV_TEST_DIR"/chrome/*.mjs; do
  expected="${script%.mjs}.out"
  [ -f "$expected" ] || continue
  # A case that hangs is named rather than left to the test's own time limit.
  if ! diff -u "$expected" <(cd "$(dirname "$script")" && timeout 60 "$KIV" "$script" 2>"$errors" </dev/null); then
    echo "FAIL: $(basename "$script")"
    cat "$errors"
    status=1
  fi
  # The runtime killed its browser on the way out; the kernel takes a moment to tear it down.
  for round in $(seq 100); do
    [ "$(browser_processes)" = 0 ] && break
    sleep 0.05
  done
  left=$(browser_processes)
  if [ "$left" != 0 ]; then
    echo "FAIL: $(basename "$script") left $left browser processes"
    status=1
  fi
done
exit $status
