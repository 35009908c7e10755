# kiv:jsc's memory figures: heapStats' keys in their order with the type counts most numerous first,
# the five memoryUsage figures (the allocator's commit within its peak), protected objects as an
# array, and a value's shallow size (0 for what is no cell).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >stats.js <<'JS'
import { heapStats, memoryUsage, getProtectedObjects, estimateShallowMemoryUsageOf, heapSize } from "kiv:jsc";
const stats = heapStats();
console.log(Object.keys(stats).join());
const sorted = (counts) => Object.entries(counts).every(([name, count], i, all) =>
  i === 0 || all[i - 1][1] > count || (all[i - 1][1] === count && all[i - 1][0] < name));
console.log(sorted(stats.objectTypeCounts), sorted(stats.protectedObjectTypeCounts), stats.objectTypeCounts.Structure > 0);
console.log(stats.heapSize > 0 && stats.heapSize <= stats.heapCapacity, heapSize() > 0, stats.globalObjectCount >= 1);
const usage = memoryUsage();
console.log(Object.keys(usage).join(), usage.current > 0, usage.peak >= usage.current / 2,
  usage.currentCommit > 0 && usage.currentCommit <= usage.peakCommit, Number.isInteger(usage.pageFaults));
console.log(Array.isArray(getProtectedObjects()), [undefined, 1, true, null].map(estimateShallowMemoryUsageOf).join(),
  estimateShallowMemoryUsageOf({ a: 1 }) > 0, estimateShallowMemoryUsageOf("x".repeat(1000)) >= 1000);
JS
check_kiv stats 0 "objectTypeCounts,protectedObjectTypeCounts,heapSize,heapCapacity,extraMemorySize,objectCount,protectedObjectCount,globalObjectCount,protectedGlobalObjectCount
true true true
true true true
current,peak,currentCommit,peakCommit,pageFaults true true true true
true 0,0,0,0 true true" "" stats.js

exit $((failures > 0))
