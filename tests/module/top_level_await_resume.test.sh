# A module body resumed after a top-level await (from script, straight into the body's code when
# the JIT can, through the host function otherwise) sees what it would see when entered afresh:
# its bindings, their temporal dead zone, `this`, caught rejections, its own stack frames, a stack
# overflow, live exports read by an importer, two bodies resumed in turn, errors settled with their
# stack text and node's words. The awaits are many, so the body runs in every tier; the table runs
# again with the JIT off, with baseline code only and with every tier reached early. The
# expectations are node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/../cli/module_case_table.sh" || exit 1

read_module_cases <<'EOF_CASES'
== hot_loop | 100000 true undefined
main.mjs	let count = 0; for (let i = 0; i < 100000; i++) { await undefined; count++; if (i % 25000 === 0) globalThis.Kiv?.gc(true); } console.log(count, this === undefined, typeof arguments);
== bindings | 50000 ReferenceError;set
main.mjs	let seen = 0; const read = () => seen; function probe() { try { return later; } catch (e) { return e.name; } } for (let i = 0; i < 50000; i++) { await null; seen += read() === i ? 1 : 0; } console.log(seen, probe()); await null; let later = "set"; console.log(probe());
== rejections | 449985000
main.mjs	let sum = 0; for (let i = 0; i < 30000; i++) { try { await Promise.reject(i); } catch (e) { sum += e; } } console.log(sum);
== own_frame | true
main.mjs	for (let i = 0; i < 20000; i++) await null; const line = new Error("x").stack.split("\n")[1]; console.log(/main\.mjs:1:\d+/.test(line));
== stack_overflow | true;after
main.mjs	for (let i = 0; i < 20000; i++) await null; const deep = (n) => deep(n + 1) + 1; try { deep(0); } catch (e) { console.log(e instanceof RangeError); } await null; console.log("after");
== live_export | 30000 true
main.mjs	import { n, done } from "./dep.mjs"; console.log(n, done);
dep.mjs	export let n = 0; export let done = false; for (let i = 0; i < 30000; i++) { await null; n++; } done = true;
== interleaved | 30000 30000 15001
main.mjs	import { a } from "./a.mjs"; import { b, aMid } from "./b.mjs"; console.log(a, b, aMid);
a.mjs	export let a = 0; for (let i = 0; i < 30000; i++) { await null; a++; globalThis.aCount = a; }
b.mjs	export let b = 0; export let aMid = -1; for (let i = 0; i < 30000; i++) { await null; b++; if (i === 15000) aMid = globalThis.aCount; }
EOF_CASES

settings=("" "JSC_useJIT=false" "JSC_useDFGJIT=false"
  "JSC_useConcurrentJIT=false JSC_thresholdForJITAfterWarmUp=1 JSC_thresholdForJITSoon=1 JSC_thresholdForOptimizeAfterWarmUp=20 JSC_thresholdForOptimizeSoon=20 JSC_thresholdForFTLOptimizeAfterWarmUp=40 JSC_thresholdForFTLOptimizeSoon=40")
mkdir -p thrown commonjs_name
printf '%s\n' 'for (let i = 0; i < 20000; i++) await null; console.log("before"); function fail() { throw new Error("late failure"); } fail();' > thrown/main.mjs
printf '%s\n' 'for (let i = 0; i < 20000; i++) await null; exports.x = 1;' > commonjs_name/main.mjs
for index in "${!settings[@]}"; do
  setting=${settings[$index]}
  for assignment in $setting; do export "${assignment?}"; done
  for row in "${cases[@]}"; do
    IFS='|' read -r name want <<<"$row"
    check_run "$name.$index" 0 "${want//;/$'\n'}" "" "$name/main.mjs"
  done
  # Errors thrown after the awaits end the program with their stack text and node's words.
  check_run "thrown.$index" 1 "before" "at fail (" thrown/main.mjs
  grep -qF "late failure" "$work/thrown.$index.err" || { echo "thrown.$index: no message"; failures=$((failures + 1)); }
  check_run "commonjs_name.$index" 1 "" "exports is not defined in ES module scope" commonjs_name/main.mjs
  for assignment in $setting; do unset "${assignment%%=*}"; done
done
[ "$failures" -eq 0 ] || echo "(settings by index: ${settings[*]@Q})"

if command -v node >/dev/null; then
  for row in "${cases[@]}"; do
    IFS='|' read -r name want <<<"$row"
    got=$(cd "$name" && node main.mjs 2>&1 | paste -sd';')
    [ "$got" = "$want" ] || { echo "$name: node prints $got"; failures=$((failures + 1)); }
  done
fi

exit $((failures > 0))
