# The internal testing module's small functions, seen from a script (the module needs
# KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1

cat > escapes.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const rows = ["a-b.c", "@scope/*", "$()*+.?[\\]^{|}", "plain", "é-ü"];
for (const text of rows)
  console.log(JSON.stringify(t.jsEscapeRegExp(text)), JSON.stringify(t.jsEscapeRegExpForPackageNameMatching(text)));
console.log(new RegExp("^" + t.jsEscapeRegExpForPackageNameMatching("@types/*") + "$").test("@types/node"));
for (const bad of [undefined, 1, {}]) {
  try { t.jsEscapeRegExp(bad); } catch (e) { console.log(e.constructor.name, e.message); }
}
try { t.jsEscapeRegExp(); } catch (e) { console.log(e.message); }
EOF
check_run escapes 0 '"a\\x2db\\.c" "a\\x2db\\.c"
"@scope/\\*" "@scope/.*"
"\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}" "\\$\\(\\).*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}"
"plain" "plain"
"é\\x2dü" "é\\x2dü"
true
TypeError expected string argument
TypeError expected string argument
TypeError expected string argument
expected string argument' "" escapes.mjs

cat > limits.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const decode = bytes => t.toUTF16AllocSentinel(new Uint8Array(bytes));
console.log(JSON.stringify([decode([]), decode([104, 105]), decode([0xc3, 0xa9]), decode([0xf0, 0x9f, 0x98, 0x80]), decode([0xff, 65])]));
console.log(t.jscInternals.isLatin1String(decode([104, 105])), t.jscInternals.isUTF16String(decode([0xc3, 0xa9, 33])), t.jscInternals.isLatin1String(decode([104, 0xc3, 0xa9])));
for (const bad of [[], [[1, 2]], ["x"]]) {
  try { t.toUTF16AllocSentinel(...bad); } catch (e) { console.log(e.message); }
}
for (const bad of [[], ["10"]]) {
  try { t.setSyntheticAllocationLimitForTesting(...bad); } catch (e) { console.log(e.code ?? "", e.message); }
}
console.log(t.setSyntheticAllocationLimitForTesting(10));
console.log(t.setSyntheticAllocationLimitForTesting(5e6));
const big = new Uint8Array(2 * 1024 * 1024).fill(97);
console.log(decode(big).length);
t.setSyntheticAllocationLimitForTesting(10);
try { decode(big); } catch (e) { console.log(e.code); }
console.log(decode(big.subarray(0, 1048576)).length);
const tasks = t.getActiveTasks();
console.log(Object.keys(tasks).join(), Object.values(tasks).every(n => typeof n === "number"));
EOF
check_run limits 0 '["","hi","é","😀","�A"]
true true false
toUTF16AllocSentinel: expected 1 argument
toUTF16AllocSentinel: expected a Uint8Array
toUTF16AllocSentinel: expected a Uint8Array
ERR_MISSING_ARGS Not enough arguments to '\''setSyntheticAllocationLimitForTesting'\''. Expected 1, got 0.
 setSyntheticAllocationLimitForTesting expects a number
4294967295
1048576
2097152
ERR_STRING_TOO_LONG
1048576
activeTasks,concurrentRef,numPolls true' "" limits.mjs

cat > percent.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const d = t.decodeURIComponentSIMD;
console.log(d.name, d.length);
const rows = ["a%20b", "%41%42", "%2f%2F", "%E2%82%AC", "%C0%80", "100%", "%zz", "a+b", "plain", ""];
console.log(JSON.stringify(rows.map(d)));
const bytes = new Uint8Array([0x78, 0x25, 0x34, 0x31, 0x79]);
const resizable = new ArrayBuffer(4, { maxByteLength: 8 });
new Uint8Array(resizable).set([0x25, 0x34, 0x32, 0x21]);
console.log(d(new Uint8Array([0x25, 0x34, 0x31])), d(bytes.subarray(1, 4)), d(new DataView(bytes.buffer, 1, 3)), d(new Uint8Array(resizable)));
console.log([new ArrayBuffer(3), 5, undefined, null, true, {}, [1]].map(d).every(v => v === undefined), d());
try { d("a\u0101"); } catch (e) { console.log(e.constructor.name, e.message); }
EOF
check_run percent_decoding 0 'jsFunctionDecodeURIComponentSIMD 1
["a b","AB","//","€","�","100�","�","a+b","plain",""]
A A A B!
true undefined
Error Invalid character in input' "" percent.mjs

exit $((failures > 0))
