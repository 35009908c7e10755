# WebAssembly.compileStreaming and instantiateStreaming: whole, chunked and fetched bodies give the
# same module; the response checks and failing bodies or fetches reject (wasm_streaming/streaming.out).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! diff <(timeout 60 "$KIV" "$KIV_TEST_DIR/wasm_streaming/streaming.js" 2>&1 </dev/null) "$KIV_TEST_DIR/wasm_streaming/streaming.out"; then
  echo "WebAssembly streaming: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
exit $((failures > 0))
