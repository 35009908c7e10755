# Standard output and error on a non-blocking pipe or terminal with a slow reader (full_output.py):
# 10 MB of console output and stream writes arrive whole and in order, the exit included, where a
# write meeting EAGAIN lost the rest.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
for kind in pipe pty; do
  for stream in stdout stderr; do
    got=$(FULL_OUTPUT_STREAM=$stream timeout 120 python3 "$KIV_TEST_DIR/full_output.py" "$KIV" "$KIV_TEST_DIR/full_output.js" "$kind" "$stream" 2>&1)
    want="$kind $stream exit 0 bytes 10000000 of 10000000 same"
    [ "$got" = "$want" ] || { printf 'got:  %s\nwant: %s\n' "$got" "$want"; failures=$((failures + 1)); }
  done
done
exit $((failures > 0))
