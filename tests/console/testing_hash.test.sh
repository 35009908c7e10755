# xxHash3ForTesting of the internal testing module: XXH3-64 of a view's bytes with a seed as a BigInt
# (the published empty-input vector), the seed rules (number through ToInt32 as unsigned 32 bits,
# BigInt modulo 2^64) and the three TypeErrors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > hash.mjs <<'END'
import { xxHash3ForTesting as h } from "kiv:internal-for-testing";
const bytes = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]);
const rows = [
  h(new Uint8Array(0)).toString(16), h(new Uint8Array(0), 0).toString(16), typeof h(bytes), h.name, h.length,
  h(bytes, 5) === h(bytes, 5n), h(bytes, -1) === h(bytes, 4294967295n), h(bytes, -1n) === h(bytes, 18446744073709551615n),
  h(bytes, 2 ** 32 + 5) === h(bytes, 5), h(bytes, NaN) === h(bytes), h(bytes, undefined) === h(bytes, 0n),
  h(bytes, 1) !== h(bytes, 2),
  h(new Uint16Array([0x0201, 0x0403, 0x0605])) === h(new Uint8Array([1, 2, 3, 4, 5, 6])),
  h(new DataView(bytes.buffer, 2, 3)) === h(new Uint8Array([3, 4, 5])),
];
console.log(rows.join(" "));
const detached = new Uint8Array(new ArrayBuffer(4));
detached.buffer.transfer();
for (const args of [[], ["x"], [bytes.buffer], [bytes, "1"], [bytes, null], [detached]]) {
  try { h(...args); console.log("no error"); } catch (e) { console.log(`${e.name}: ${e.message}`); }
}
END
KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 check_run hash 0 "2d06800538d394c2 2d06800538d394c2 bigint forTesting 2 true true true true true true true true true
TypeError: expected an ArrayBufferView
TypeError: expected an ArrayBufferView
TypeError: expected an ArrayBufferView
TypeError: seed must be a number or bigint
TypeError: seed must be a number or bigint
TypeError: ArrayBufferView is detached" "" hash.mjs

exit $((failures > 0))
