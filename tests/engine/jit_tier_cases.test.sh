# The cases of jit_tier_cases.js give node's results (jit_tier_cases.out) when their functions are
# compiled by every tier: with the tier thresholds lowered, compiling on the compiler threads and on
# the main thread, in a worker's VM, and with the default thresholds. The engine's shared stubs are
# made when first needed, so these runs are where a stub made late or on a compiler thread would
# show. When node is here the expected file is checked against it too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cases=$KIV_TEST_DIR/jit_tier_cases.js
expected=$(cat "$KIV_TEST_DIR/jit_tier_cases.out")
tiers=(JSC_thresholdForJITAfterWarmUp=10 JSC_thresholdForJITSoon=10 JSC_thresholdForOptimizeAfterWarmUp=20
       JSC_thresholdForOptimizeAfterLongWarmUp=20 JSC_thresholdForOptimizeSoon=20
       JSC_thresholdForFTLOptimizeAfterWarmUp=40 JSC_thresholdForFTLOptimizeSoon=40)
printf 'const { Worker } = require("worker_threads");\nnew Worker(%s);\n' "\"$cases\"" > worker.js

# name|environment|entry
rows=("lowered tiers|${tiers[*]}|$cases"
      "lowered tiers, main-thread compiles|${tiers[*]} JSC_useConcurrentJIT=false|$cases"
      "lowered tiers in a worker|${tiers[*]}|worker.js"
      "default tiers||$cases")
for row in "${rows[@]}"; do
  IFS='|' read -r name environment entry <<< "$row"
  for setting in $environment; do export "${setting?}"; done
  check_kiv "${name// /_}" 0 "$expected" "" run "$entry"
  for setting in $environment; do unset "${setting%%=*}"; done
done
check_node_output "$cases" "$KIV_TEST_DIR/jit_tier_cases.out"

exit $((failures > 0))
