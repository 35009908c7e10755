# A typed array length out of range names the length as node's engine words it, from the
# constructor and from optimised code that allocates in a loop; valid lengths and DataView's
# byte length still work.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > lengths.cjs <<'EOF2'
const cases = [
  () => new Uint8Array(2 ** 32 + 1),
  () => new Float64Array(-1),
  () => new Int16Array(2 ** 53),
  () => new Uint8Array(new ArrayBuffer(8), 0, -2),
  () => new Uint8Array(new ArrayBuffer(8), 0, Infinity),
  () => new DataView(new ArrayBuffer(8), 0, 4).byteLength,
  () => new Uint8Array({ valueOf() { return 3; } }).length,
  () => new Uint8Array(1.5).length,
];
for (const make of cases) {
  try { console.log("ok", make()); } catch (e) { console.log(e.name + ": " + e.message); }
}
// Optimised allocation of a length known to be an integer: warmed up on small lengths, then given
// a negative one.
function make(n) { return new Uint8Array(n); }
for (let i = 0; i < 200000; i++) make(i & 7);
let last;
for (let i = 0; i < 1000; i++) {
  try { make(-3); } catch (e) { last = e.message; }
}
console.log(last);
EOF2
check_run lengths 0 "RangeError: Invalid typed array length: 4294967297
RangeError: Invalid typed array length: -1
RangeError: Invalid typed array length: 9007199254740992
RangeError: Invalid typed array length: -2
RangeError: Invalid typed array length: Infinity
ok 4
ok 0
ok 1
Invalid typed array length: -3" "" lengths.cjs

exit $((failures > 0))
