# A transpiled module's mappings are printed again from its text when a stack first needs them. The
# stack of an error shows the authored lines whether the module was transpiled in this run (with the
# transpiler cache off or empty) or served by the cache (an entry without the engine's code, then one
# with it), for an ES import, a require() and the entry itself; and a module whose file is rewritten
# after it was transpiled still maps to the text it was loaded from.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Types before the throw move it in the printed text: only the map gives line 6 back. The padding
# makes the files long enough for the transpiler cache.
padding=$(for i in $(seq 120); do printf 'export function pad%s(a: number[]): number { return a.map((x) => x + %s).length; }\n' "$i" "$i"; done)
thrower='type Shape = {
  a: number;
  b: string;
};
export function boom(): never {
  throw new Error("boom " + ({ a: 1, b: "x" } satisfies Shape).a);
}'
printf '%s\n%s\n' "$thrower" "$padding" > es_dep.ts
printf '%s\n%s\n' "$thrower" "$padding" | sed 's/^export function/function/' > cjs_dep.ts
printf 'module.exports = { boom };\n' >> cjs_dep.ts
first_frame='try { boom(); } catch (e) { console.log(e.stack.split("\n")[1].trim()); }'
printf 'import { boom } from "./es_dep.ts";\n%s\n' "$first_frame" > es_entry.mjs
printf 'const { boom } = require("./cjs_dep.ts");\n%s\n' "$first_frame" > cjs_entry.cjs
printf '%s\n%s\n%s\n' "$thrower" "$padding" "$first_frame" > main.ts
# The dependency's file is rewritten (its lines shifted) before the throw.
rewrite='require("fs").writeFileSync(require("path").join(__dirname, "cjs_dep.ts"), "\n\n\n" + require("fs").readFileSync(require("path").join(__dirname, "cjs_dep.ts"), "utf8"));'
printf 'const { boom } = require("./cjs_dep.ts");\n%s\n%s\n' "$rewrite" "$first_frame" > rewrite_entry.cjs
cp cjs_dep.ts cjs_dep.ts.orig

# name | entry | the first frame
cases=(
"es import|es_entry.mjs|at boom ($work/es_dep.ts:6:9)"
"require|cjs_entry.cjs|at boom ($work/cjs_dep.ts:6:9)"
"entry|main.ts|at boom ($work/main.ts:6:9)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name entry want <<<"$row"
  rm -rf "$work/cache"
  # cache off, then an empty cache, an entry without code and one with it
  for run in off cold stored "stored with code"; do
    cache="$work/cache"
    [ "$run" = off ] && cache=0
    got=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH="$cache" timeout 60 "$KIV" run "$entry" 2>&1 </dev/null)
    if [ "$got" != "$want" ]; then
      printf '%s (%s): got\n%s\n--- wanted:\n%s\n' "$name" "$run" "$got" "$want"
      failures=$((failures + 1))
    fi
  done
done

want="at boom ($work/cjs_dep.ts:6:9)"
for cache in 0 "$work/rewrite-cache"; do
  cp cjs_dep.ts.orig cjs_dep.ts
  got=$(KIV_RUNTIME_TRANSPILER_CACHE_PATH="$cache" timeout 60 "$KIV" run rewrite_entry.cjs 2>&1 </dev/null)
  if [ "$got" != "$want" ]; then
    printf 'rewritten after loading (cache %s): got\n%s\n--- wanted:\n%s\n' "$cache" "$got" "$want"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
