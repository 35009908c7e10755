# Modules transpiled on the worker pool keep their source maps until the load takes their record;
# the stack of an error they throw still shows the authored lines: an ES import of a TypeScript file
# (transpiled while the entry waits) and a required TypeScript file that the require() look-ahead
# transpiled, each with an empty transpiler cache.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Types before the throw move it in the printed text: only the map gives line 6 back.
thrower='type Shape = {
  a: number;
  b: string;
};
export function boom(): never {
  throw new Error("boom " + ({ a: 1, b: "x" } satisfies Shape).a);
}'
printf '%s\n' "$thrower" > es_dep.ts
printf 'import { boom } from "./es_dep.ts";\ntry { boom(); } catch (e) { console.log(e.stack.split("\\n")[1].trim()); }\n' > es_entry.mjs
printf '%s\n' "$thrower" | sed 's/^export function/function/' > cjs_dep.ts
printf 'module.exports = { boom };\n' >> cjs_dep.ts
printf 'const { boom } = require("./cjs_dep.ts");\ntry { boom(); } catch (e) { console.log(e.stack.split("\\n")[1].trim()); }\n' > cjs_parent.cjs
printf 'require("./" + "cjs_parent.cjs");\n' > cjs_entry.cjs

# name | entry | the first frame
cases=(
"es import|es_entry.mjs|at boom ($work/es_dep.ts:6:9)"
"required, looked ahead|cjs_entry.cjs|at boom ($work/cjs_dep.ts:6:9)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name entry want <<<"$row"
  for pool in on off; do
    rm -rf "$work/cache"
    if [ "$pool" = off ]; then
      got=$(KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER=1 KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache" timeout 60 "$KIV" run "$entry" 2>&1 </dev/null)
    else
      got=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache" timeout 60 "$KIV" run "$entry" 2>&1 </dev/null)
    fi
    if [ "$got" != "$want" ]; then
      printf '%s (pool %s): got\n%s\n--- wanted:\n%s\n' "$name" "$pool" "$got" "$want"
      failures=$((failures + 1))
    fi
  done
done

exit $((failures > 0))
