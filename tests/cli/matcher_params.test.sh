# A custom matcher's failure line under .resolves/.rejects names the matcher's own parameters, read
# from its source ("...args" for a native function).
source "$(dirname "$0")/check_lib.sh"
project params
cat > m.test.js <<'EOF2'
import { expect, test } from "kiv:test";
expect.extend({
  toBeWithin(received, floor, ceiling) { return { pass: received >= floor && received <= ceiling, message: () => "" }; },
  toBeOdd: received => ({ pass: received % 2 === 1, message: () => "" }),
  toNative: Math.max,
});
test("two parameters", async () => { await expect(Promise.resolve(5)).rejects.toBeWithin(1, 3); });
test("received alone", async () => { await expect(Promise.resolve(1)).rejects.toBeOdd(); });
test("native", async () => { await expect(Promise.resolve(1)).rejects.toNative(); });
EOF2
out=$(NO_COLOR=1 timeout "$check_timeout" "$KIV" test m.test.js 2>&1 </dev/null)
got=$(grep -o '^error: expect(received).*' <<<"$out" | sed 's/^error: //')
want=$'expect(received).rejects.toBeWithin(floor, ceiling)\nexpect(received).rejects.toBeOdd()\nexpect(received).rejects.toNative(...args)'
if [ "$got" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n--- output:\n%s\n' "$got" "$want" "$out"
  failures=$((failures + 1))
fi
exit $((failures > 0))
