# The engine's deferred work on the event loop: work the engine finishes later on the script thread
# (asynchronous WebAssembly compilation and instantiation) keeps the process alive until it is done.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

# (module (func (export "answer") (result i32) i32.const 42))
cat > module_bytes.mjs <<'EOF2'
export const bytes = new Uint8Array([0,97,115,109,1,0,0,0,1,5,1,96,0,1,127,3,2,1,0,7,10,1,6,97,110,115,119,101,114,0,0,10,6,1,4,0,65,42,11]);
EOF2

cat > instantiate.mjs <<'EOF2'
import { bytes } from "./module_bytes.mjs";
WebAssembly.instantiate(bytes).then(({ instance }) => console.log("answer", instance.exports.answer()));
EOF2
check_run instantiate 0 "answer 42" "" instantiate.mjs

cat > compile_many.mjs <<'EOF2'
import { bytes } from "./module_bytes.mjs";
const results = await Promise.all([1, 2, 3].map(() => WebAssembly.compile(bytes)));
console.log(results.length, results.every(m => m instanceof WebAssembly.Module));
EOF2
check_run compile_many 0 "3 true" "" compile_many.mjs

cat > invalid.mjs <<'EOF2'
WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 9, 9, 9, 9])).then(
  () => console.log("compiled"),
  error => console.log("rejected", error instanceof WebAssembly.CompileError));
EOF2
check_run invalid 0 "rejected true" "" invalid.mjs

[ "$failures" -eq 0 ]
