# A macro that throws, or whose promise rejects, fails the transpile of its caller with one message:
# a caught require() or import() leaves the exit code alone, an uncaught one exits 1. An async
# macro's rejection was also reported as an unhandled rejection (its message printed twice, exit 1
# though the program caught the error).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30

cat > boom.ts <<'JS'
export const sync = () => { throw new Error("macro failed"); };
export const later = async () => { await 0; throw new Error("macro failed"); };
export const at_once = async () => { throw new Error("macro failed"); };
export const rejected_now = () => new Promise((_, reject) => reject(new Error("macro failed")));
export const rejecting = () => new Promise((_, reject) => setTimeout(() => reject(new Error("macro failed")), 1));
JS
for kind in sync later at_once rejected_now rejecting; do
  printf 'import { %s } from "./boom.ts" with { type: "macro" };\nexport const x = %s();\n' "$kind" "$kind" > "uses_$kind.ts"
done

# name | macro | how the caller is loaded | caught | exit | stdout
cases='
require_sync|sync|require|yes|0|caught after
require_later|later|require|yes|0|caught after
require_at_once|at_once|require|yes|0|caught after
require_rejected_now|rejected_now|require|yes|0|caught after
require_rejecting|rejecting|require|yes|0|caught after
import_sync|sync|import|yes|0|caught after
import_later|later|import|yes|0|caught after
import_rejecting|rejecting|import|yes|0|caught after
uncaught_require_sync|sync|require|no|1|
uncaught_require_later|later|require|no|1|
uncaught_import_later|later|import|no|1|
uncaught_import_rejecting|rejecting|import|no|1|
uncaught_import_rejected_now|rejected_now|import|no|1|
'
while IFS='|' read -r name kind how caught code want; do
  [ -n "$name" ] || continue
  if [ "$how" = require ]; then
    load="require(\"./uses_$kind.ts\")"
    ext=cjs
  else
    load="await import(\"./uses_$kind.ts\")"
    ext=mjs
  fi
  if [ "$caught" = yes ]; then
    body="try { $load; console.log(\"loaded\"); } catch { console.log(\"caught\"); }
console.log(\"after\");"
  else
    body="$load;
console.log(\"after\");"
  fi
  printf '%s\n' "$body" > "$name.$ext"
  check_run "$name" "$code" "$(printf '%s' "$want" | tr ' ' '\n')" "error: macro failed" "$name.$ext"
  printed=$(grep -c "^error: macro failed" "$work/$name.err")
  if [ "$printed" != 1 ]; then
    printf '%s: the macro error was printed %s times (want once)\n--- stderr:\n%s\n' "$name" "$printed" "$(cat "$work/$name.err")"
    failures=$((failures + 1))
  fi
done <<< "$cases"

exit $((failures > 0))
