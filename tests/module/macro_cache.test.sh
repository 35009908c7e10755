# The transpiler cache and macros: an output is stored only when it depends on the file's text alone.
# Each case runs a first program that fills the cache, then a second whose result the stored output
# must not change.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache"

# Comment lines so a file is long enough to be stored.
pad() { for _ in $(seq 60); do echo "// padding so the file is long enough for the transpiler cache ....................."; done; }

# A file loaded while a macro runs keeps its own macro calls (they are not taken there); that output
# must not be served to the program that imports the file later.
echo 'export function two() { return 2; }' > two.ts
{ echo 'import { two } from "./two.ts" with { type: "macro" };'; echo 'export const v = two();'; pad; } > helper.ts
echo 'import { v } from "./helper.ts"; export function get() { return v; }' > uses_helper.ts
echo 'import { get } from "./uses_helper.ts" with { type: "macro" }; console.log(get());' > first.ts
echo 'import { v } from "./helper.ts"; console.log(v);' > second.ts
timeout "$check_timeout" "$KIV" run first.ts >/dev/null 2>&1 </dev/null
check_run helper_after_macro_load 0 "2" "" second.ts

# kivfig.toml's remap table makes a macro import of a plain one: adding it must reach a file stored
# before, and removing it again must not serve the remapped output.
mkdir -p remap && cd remap
echo 'export function str(s: string) { return s.toUpperCase() + "!"; }' > m.ts
{ echo 'import { str } from "my-queries";'; echo 'console.log(str("remapped"));'; pad; } > remapped.ts
check_run remap_absent 1 "" "Cannot find package 'my-queries'" remapped.ts
printf '[macros]\n"my-queries" = { str = "%s/m.ts" }\n' "$PWD" > kivfig.toml
check_run remap_added 0 "REMAPPED!" "" remapped.ts
rm kivfig.toml
check_run remap_removed 1 "" "Cannot find package 'my-queries'" remapped.ts
cd "$work"

exit $((failures > 0))
