#!/usr/bin/env bash
# The main thread's stack bounds (its top, from which the collector scans the stack, and the limit
# below which a call throws RangeError) hold for every stack size limit: deep recursion throws a
# RangeError the script catches, collections scan the whole stack at the deepest point and at the
# top, and objects held only by the stack survive them.
set -euo pipefail
case "$KIV" in /*) ;; *) KIV=$PWD/$KIV ;; esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat > "$scratch/deep.js" <<'JS'
let depth = 0;
let collectedAt = 0;
function down(n) {
  depth = n;
  const held = { n };
  if (n % 2000 === 0 && collectedAt < n) { collectedAt = n; Kiv.gc(true); }
  return down(n + 1) + held.n;
}
let name = "none";
try { down(1); } catch (e) { name = e.constructor.name; }
const kept = [{ a: 1 }, new WeakRef({})];
Kiv.gc(true);
console.log(name, depth > 1000 ? "deep" : `shallow ${depth}`, kept[0].a);
JS

# stack size limit for the run (KB, or unlimited)
for limit in 1024 8192 65536 unlimited; do
  got=$(ulimit -s "$limit" && "$KIV" run "$scratch/deep.js" 2>&1) || { fail "ulimit -s $limit: exit $? ($got)"; continue; }
  [ "$got" = "RangeError deep 1" ] || fail "ulimit -s $limit: got '$got'"
done

exit $((failures > 0))
