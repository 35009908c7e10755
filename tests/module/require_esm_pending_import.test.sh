# require() of an ES module while import() loads are still being transpiled on the worker pool: the
# required graph waits only for the sources it needs; an unrelated import() moves on from the event
# loop afterwards, so none of its modules runs inside the require. Orders are Node's
# (--experimental-require-module).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > other.mjs <<'EOF2'
console.log("other evaluated");
export const o = 1;
EOF2
cat > dep.mjs <<'EOF2'
console.log("dep evaluated");
export const v = 1;
EOF2
cat > shared.mjs <<'EOF2'
console.log("shared evaluated");
export const d = 1;
EOF2
cat > needs.mjs <<'EOF2'
import { d } from "./shared.mjs";
console.log("needs evaluated");
export const n = d + 1;
EOF2
# The busy wait gives the pool time to finish every job before the require.
spin='const spin = (ms) => { const end = Date.now() + ms; while (Date.now() < end); };'

# name | entry body (after the busy-wait helper) | expected output
cases=(
"same_module|import(\"./other.mjs\").then(() => console.log(\"other imported\"));
const pending = import(\"./dep.mjs\");
spin(300);
console.log(\"before require\");
const m = require(\"./dep.mjs\");
console.log(\"after require\", m.v);
pending.then((ns) => console.log(\"dep imported\", ns === m));|before require
dep evaluated
after require 1
dep imported true
other evaluated
other imported"
"dependency_in_flight|import(\"./other.mjs\").then(() => console.log(\"other imported\"));
import(\"./shared.mjs\").then(() => console.log(\"shared imported\"));
spin(300);
console.log(\"before require\");
console.log(\"needs\", require(\"./needs.mjs\").n);
console.log(\"after require\");|before require
shared evaluated
needs evaluated
needs 2
after require
shared imported
other evaluated
other imported"
"only_unrelated_pending|import(\"./other.mjs\").then(() => console.log(\"other imported\"));
spin(300);
console.log(\"before require\");
console.log(\"needs\", require(\"./needs.mjs\").n);
console.log(\"after require\");|before require
shared evaluated
needs evaluated
needs 2
after require
other evaluated
other imported"
)

for row in "${cases[@]}"; do
  name=${row%%|*}
  rest=${row#*|}
  body=${rest%%|*}
  want=${rest#*|}
  printf '%s\n%s\n' "$spin" "$body" > "$name.cjs"
  check_run "$name" 0 "$want" "" "$name.cjs"
done

exit $((failures > 0))
