# Kiv.write: what reaches the file (contents and mode), the results, and the messages of its
# argument, option and system failures (kiv_write/write.out, with the scratch folder as WORK).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
got=$("$KIV" "$KIV_TEST_DIR/kiv_write/write.js" 2>&1 </dev/null | sed "s|$work|WORK|g")
if ! diff <(printf '%s\n' "$got") "$KIV_TEST_DIR/kiv_write/write.out"; then
  echo "Kiv.write: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
exit $((failures > 0))
