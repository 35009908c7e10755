# Bad input to the text codecs, Blob, the bodies and the Web streams (bad_input/inputs.js, one table
# per kind): invalid UTF-8 with and without fatal, byte-order marks (UTF-8, UTF-16LE/BE, ignoreBOM,
# cut across chunks and stream chunks), lone surrogates in encode, encodeInto and TextEncoderStream,
# Blob.slice with negative, out-of-range and fractional offsets and content types, streams errored
# and cancelled while reads wait, locked streams and bodies read twice, a WritableStream aborted
# mid-write, pipeTo into an errored or closed destination. The expected output is node 20's; the
# fractional Blob.slice offsets are the standard's (rounded, halves to even), where node aborts.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! diff <(timeout "$check_timeout" "$KIV" "$KIV_TEST_DIR/bad_input/inputs.js" 2>&1 </dev/null) "$KIV_TEST_DIR/bad_input/inputs.out"; then
  echo "bad input: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
exit $((failures > 0))
