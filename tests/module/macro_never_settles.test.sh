# A macro whose promise, or whose module's top-level await, nothing can settle any more fails the
# transpile with a clear error (it once counted as a termination, or the module as loaded).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

echo 'export function never() { return new Promise(() => {}); }' > never_promise.ts
echo 'await new Promise(() => {}); export function val() { return 1; }' > never_module.ts
echo 'import { never } from "./never_promise.ts" with { type: "macro" }; console.log(never());' > use_promise.ts
echo 'import { val } from "./never_module.ts" with { type: "macro" }; console.log(val());' > use_module.ts

check_run promise 1 "" "The macro's promise never settled" use_promise.ts
check_run module 1 "" "The macro module's top-level await never settled" use_module.ts

exit $((failures > 0))
