# Kiv.ArrayBufferSink: what end() and flush() hand out, the write argument rules and their codes,
# the closed and wrong-receiver errors (array_buffer_sink/sink.out).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! diff <("$KIV" "$KIV_TEST_DIR/array_buffer_sink/sink.js" 2>&1 </dev/null) "$KIV_TEST_DIR/array_buffer_sink/sink.out"; then
  echo "ArrayBufferSink: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
exit $((failures > 0))
