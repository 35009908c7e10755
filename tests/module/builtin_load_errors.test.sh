# A global made on first use from a built-in module whose load throws (the program took away what
# the load uses, or the stack is at its end) throws that error instead of stopping the process, and
# stays unmade, so a later read makes it. builtin_load_errors.out is node's output; when node is
# here the file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/builtin_load_errors.js
expected=$KIV_TEST_DIR/builtin_load_errors.out
check_kiv results 0 "$(cat "$expected")" "" run "$cases"
check_node_output "$cases" "$expected"

# The same loads from the runtime's own roads, each a plain exception of the script's.
while IFS='|' read -r name code; do
  check_kiv "$name" 0 "TypeError" "" -e "delete Array.prototype[Symbol.iterator]; try { $code; console.log('made') } catch (e) { console.log(e.constructor.name) }"
done <<'EOF_CASES'
kiv_fetch|Kiv.fetch
node_fetch|require("node-fetch")
request_class|new Request("http://localhost/")
EOF_CASES

# The other globals made from built-in modules (node's snapshot has most of them made already, so
# node throws only for the crypto classes): the read throws the load's error, the global stays
# unmade, and once the iterator is back the read makes it.
while IFS='|' read -r name code kind; do
  check_kiv "$name" 0 "TypeError $kind" "" -e "const it = Array.prototype[Symbol.iterator]; delete Array.prototype[Symbol.iterator]; let first = 'made'; try { globalThis.read = $code; } catch (e) { first = e.constructor.name; } Array.prototype[Symbol.iterator] = it; console.log(first, typeof $code)"
done <<'EOF_CASES'
performance|performance|object
performance_observer|PerformanceObserver|function
performance_timing|PerformanceTiming|function
message_channel|MessageChannel|function
broadcast_channel|BroadcastChannel|function
message_event|MessageEvent|function
crypto|crypto|object
crypto_key|CryptoKey|function
subtle_crypto|SubtleCrypto|function
console_class|console.Console|function
kiv_hasher|Kiv.CryptoHasher|function
EOF_CASES
check_kiv message_channel_made 0 "hi" "" -e 'const it = Array.prototype[Symbol.iterator]; delete Array.prototype[Symbol.iterator]; try { new MessageChannel(); } catch {} Array.prototype[Symbol.iterator] = it; const { port1, port2 } = new MessageChannel(); port2.onmessage = (e) => { console.log(e.data); port2.close(); }; port1.postMessage("hi")'

# An uncaught error prints as any other with the iterator gone (the printer loads no module that
# needs it), and the run ends with 1.
check_kiv uncaught_error 1 "" "error: x" -e 'delete Array.prototype[Symbol.iterator]; throw new Error("x")'

exit $((failures > 0))
