# WebAssembly.compileStreaming and instantiateStreaming: whole, chunked and fetched bodies give the
# same module; the response checks and failing bodies or fetches reject (wasm_streaming/streaming.out).
# Work started in a node:vm context survives collections of it (wasm_streaming/collected_context.out).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! diff <(timeout 60 "$KIV" "$KIV_TEST_DIR/wasm_streaming/streaming.js" 2>&1 </dev/null) "$KIV_TEST_DIR/wasm_streaming/streaming.out"; then
  echo "WebAssembly streaming: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
if ! diff <(timeout 60 "$KIV" --expose-gc "$KIV_TEST_DIR/wasm_streaming/collected_context.js" 2>&1 </dev/null) "$KIV_TEST_DIR/wasm_streaming/collected_context.out"; then
  echo "WebAssembly work in a collected node:vm context: output differs (< kiv, > wanted)"; failures=$((failures + 1))
fi
exit $((failures > 0))
