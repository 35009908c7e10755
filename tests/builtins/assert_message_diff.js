// AssertionError's generated messages: the strict line diff (short forms, caret, shared runs and
// endings, one side longer, the cut past fifty lines) and the other operators' forms.
const { AssertionError } = require("assert");
const count = (n, at = (i) => i) => Array.from({ length: n }, (_, i) => at(i));
const keys = (n, at = (i) => i) => Object.fromEntries(count(n, (i) => ["k" + i, at(i)]));
const pairs = [
  [1, 2], [0, -0], [null, undefined], ["abcdefgh", "abcdefgi"], ["ab", "abc"], [Symbol("a"), Symbol("a")], [{}, {}],
  [count(20), count(20, (i) => (i === 10 ? -1 : i))], [count(3), count(2)], [count(2), count(9)], [count(12), count(8)],
  [count(9, (i) => (i === 0 || i === 8 ? 9 : i)), count(9)], [count(100), count(100, (i) => (i % 7 ? i : -i))],
  [keys(10), keys(12)], [{ a: { b: [1, 2, { d: 4 }] } }, { a: { b: [1, 2, { d: 5 }] } }], [new Error("x"), new TypeError("y")],
  [count(7, (i) => (i === 3 ? 0 : i)), count(7)], [count(16, (i) => (i % 5 ? i : 0)), count(16)],
];
const operators = ["strictEqual", "deepStrictEqual", "notStrictEqual", "notDeepStrictEqual", "deepEqual", "notDeepEqual", "=="];
const show = (operator, pairs) => {
  for (const [actual, expected] of pairs)
    console.log(JSON.stringify(new AssertionError({ actual, expected, operator }).message));
};
for (const operator of operators)
  show(operator, pairs);
// As a colour terminal shows them.
Object.defineProperty(process.stderr, "isTTY", { value: true, configurable: true });
process.stderr.hasColors = () => true;
process.stderr.columns = 90;
show("strictEqual", pairs);
