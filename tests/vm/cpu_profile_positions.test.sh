# --cpu-prof: a function's place in the document is node's (zero-based line, the column of its
# parameter list), in JavaScript and in TypeScript moved through the source map; --cpu-prof-md counts
# a recursive function's total time once per sample (at most the profile's duration).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >spin.js <<'JS'
const limit = 120;
function spin() {
  const start = Date.now();
  let s = 0;
  while (Date.now() - start < limit) s += Math.sqrt(s + 1);
  return s;
}
console.log(spin() > 0);
JS
cat >spin.ts <<'TS'
interface Limit { ms: number }
function spin(limit: Limit): number {
  const start = Date.now();
  let s = 0;
  while (Date.now() - start < limit.ms) s += Math.sqrt(s + 1);
  return s;
}
console.log(spin({ ms: 120 }) > 0);
TS
cat >recursive.js <<'JS'
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
const start = Date.now();
let total = 0;
while (Date.now() - start < 150) total += fib(18);
console.log(total > 0);
JS

cat >places.js <<'JS'
const profile = require(process.argv[2]);
const places = profile.nodes.filter((node) => node.callFrame.functionName === "spin")
  .map((node) => `${node.callFrame.lineNumber}:${node.callFrame.columnNumber}`);
console.log([...new Set(places)].join() || "spin not sampled");
JS
# The summary's text comes as the argument. Times as the summary writes them ("1.23s", "12.3ms", "999us") in microseconds.
cat >totals.js <<'JS'
const text = process.argv[2];
const micros = (t) => parseFloat(t) * (t.endsWith("ms") ? 1e3 : t.endsWith("us") ? 1 : 1e6);
const duration = micros(text.match(/^\| ([0-9.]+(?:ms|us|s)) \| \d+ \|/m)[1]);
const row = text.split("\n").find((line) => line.includes("| `fib` |"));
const total = micros(row.split("|")[4].trim());
console.log("fib total within the duration:", total <= duration, total > duration / 2);
JS

# Rows: name, file, expected place of spin (node: 1:13 for the JavaScript file).
for row in "js:spin.js:1:13" "ts:spin.ts:1:13"; do
  IFS=: read -r name file line column <<<"$row"
  check_kiv "run_$name" 0 "true" "" --cpu-prof --cpu-prof-name="$name.json" --cpu-prof-interval=200 "$file"
  check_kiv "place_$name" 0 "$line:$column" "" places.js "$work/$name.json"
done

check_kiv run_md 0 "true" "" --cpu-prof-md --cpu-prof-name=recursive.md --cpu-prof-interval=200 recursive.js
check_kiv totals 0 "fib total within the duration: true true" "" totals.js "$(cat "$work/recursive.md")"

exit $((failures > 0))
