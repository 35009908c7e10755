# node:assert's native diff: the edit scripts of the cases that pin its order and kinds, the comma
# rule of the line mode, the argument errors and the trace budget; then random pairs whose script
# must rebuild both texts with as few changes as a longest-common-subsequence count allows.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > diff.js <<'EOF'
const { myersDiff } = require("kiv:internal-for-testing");
const show = (r) => JSON.stringify(r.map((e) => [e.kind, e.value]));
const attempt = (f) => { try { return show(f()); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const big = (p) => Array.from({ length: 2000 }, (_, i) => p + i).join("\n");
const rows = [
  () => myersDiff("abc", "abc", false, false),
  () => myersDiff("a", "b", false, false),
  () => myersDiff("x,\ny", "x\ny", true, true),
  () => myersDiff("x\ny", "x,\ny", true, true),
  () => myersDiff("x,\ny", "x\ny", false, true),
  () => myersDiff("", ""),
  () => myersDiff("", "a"),
  () => myersDiff("a\n", "a", false, true),
  () => myersDiff(new String("ab"), "b"),
  () => myersDiff("h\u00e9", "h\u20ac", false, false),
  () => myersDiff("a"),
  () => myersDiff(1, "a"),
  () => myersDiff("a", {}),
  () => myersDiff(big("a"), big("b"), false, true),
];
for (const row of rows) console.log(attempt(row));
console.log(myersDiff.length, myersDiff.name);

// Random pairs over a small alphabet, both storage widths, both modes.
let seed = 7;
const random = (n) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
const lcs = (a, b) => {
  const row = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    let diagonal = 0;
    for (let j = 1; j <= b.length; j++) {
      const above = row[j];
      row[j] = a[i - 1] === b[j - 1] ? diagonal + 1 : Math.max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.length];
};
let bad = 0;
for (let round = 0; round < 300; round++) {
  const alphabet = round % 3 === 0 ? "ab\u20ac\n" : "abc\n";
  const text = () => Array.from({ length: random(12) }, () => alphabet[random(alphabet.length)]).join("");
  const actual = text(), expected = text(), lines = round % 2 === 1;
  const script = myersDiff(actual, expected, false, lines).reverse();
  const unit = (v) => (lines ? v : String.fromCharCode(v));
  const join = (kinds) => script.filter((e) => kinds.includes(e.kind)).map((e) => unit(e.value)).join(lines ? "\n" : "");
  const a = lines ? actual.split("\n") : [...actual], b = lines ? expected.split("\n") : [...expected];
  const changes = script.filter((e) => e.kind !== 2).length;
  if ((actual || expected) && (join([0, 2]) !== actual || join([1, 2]) !== expected || changes !== a.length + b.length - 2 * lcs(a, b))) {
    if (bad++ < 3) console.log("wrong script", JSON.stringify([actual, expected, lines]), show(script));
  }
}
console.log("random pairs wrong:", bad);
EOF

want='[[2,99],[2,98],[2,97]]
[[1,98],[0,97]]
[[2,"y"],[2,"x,"]]
[[2,"y"],[2,"x,"]]
[[2,"y"],[1,"x"],[0,"x,"]]
[]
[[1,97]]
[[0,""],[2,"a"]]
[[2,98],[0,97]]
[[1,8364],[0,233],[2,104]]
TypeError ERR_MISSING_ARGS: Not enough arguments to '"'"'printMyersDiff'"'"'. Expected 2, got 1.
TypeError ERR_INVALID_ARG_TYPE: The "actual" argument must be of type string. Received type number (1)
TypeError ERR_INVALID_ARG_TYPE: The "expected" argument must be of type string. Received an instance of Object
TypeError ERR_INVALID_ARG_TYPE: Diffing these two values would create a string that is too large. If this was intentional, please open a bug report on GitHub.
2 myersDiff
random pairs wrong: 0'
KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 check 0 "$want" diff.js
exit $((failures > 0))
