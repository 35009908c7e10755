# node:assert and node:assert/strict: the loose and strict deep verdicts, the failures' codes,
# operators and messages (those that print no object), AssertionError's shape, CallTracker and
# the promise forms, compared with what node prints.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > api.cjs <<'EOF2'
const assert = require("assert");
// Verdicts of the loose and strict deep comparisons: "<loose><strict>", 1 for equal.
const cases = [
  [{ a: 1 }, { a: "1" }], [[1, 2], ["1", "2"]], [new Set([1, "2"]), new Set(["1", 2])], [new Map([[1, "a"]]), new Map([["1", "a"]])],
  [null, undefined], [new Date(0), new Date(0)], [new Date(0), new Date(1)], [/a/g, /a/g], [/a/g, /a/i], [new Error("x"), new Error("x")],
  [[1, , 3], [1, undefined, 3]], [new Uint8Array([1]), new Uint8Array([1])], [new Number(1), new Number(2)],
  [{ a: { b: [1, { c: new Set([{ d: 1 }]) }] } }, { a: { b: [1, { c: new Set([{ d: "1" }]) }] } }], [NaN, NaN], [0, -0], [[0], [-0]], [1, true],
  [{ a: undefined }, {}], [new Set([{ a: 1 }, { a: 2 }]), new Set([{ a: 2 }, { a: 1 }])],
  // Prototypes, boxed primitives, symbol keys and error fields count in strict mode.
  [Object.create(null), {}], [new (class A {})(), {}], [Object(Symbol()), Object(Symbol())], [Object(1n), Object(2n)], [Object(true), Object(true)],
  [{ [Symbol.for("s")]: 1 }, {}], [Object.defineProperty({}, Symbol.for("s"), { value: 1 }), {}],
  [new Error("a", { cause: 1 }), new Error("a", { cause: 2 })], [new TypeError("a"), new Error("a")],
  [new Map([[{ k: 1 }, "v"]]), new Map([[{ k: 1 }, "v"]])], [new Map([[1, "v"]]), new Map([[1, "w"]])], [[1, 2, 3, 4], [1, 2, 3, 4]],
  [new Uint8Array([1, 2]), new Int8Array([1, 2])], [new Float64Array([0]), new Float64Array([-0])],
  // A typed array's own keys beside its elements (the elements are never listed as keys).
  [Object.assign(new Uint8Array([1]), { x: 1 }), new Uint8Array([1])], [Object.assign(new Uint8Array([1]), { x: 1 }), Object.assign(new Uint8Array([1]), { x: 1 })],
  [Object.assign(new Uint8Array([1]), { x: 1 }), Object.assign(new Uint8Array([1]), { x: "1" })], [Object.assign(new Uint8Array([1]), { [Symbol.for("v")]: 1 }), new Uint8Array([1])],
  [Object.defineProperty(new Uint8Array([1]), "h", { value: 1 }), new Uint8Array([1])], [new Uint8Array(1 << 22).fill(7), new Uint8Array(1 << 22).fill(7)],
];
const cyc1 = { a: 1 }; cyc1.self = cyc1; const cyc2 = { a: 1 }; cyc2.self = cyc2; cases.push([cyc1, cyc2]);
const verdicts = [];
for (const [a, b] of cases) {
  let loose = 1, strict = 1;
  try { assert.deepEqual(a, b); } catch { loose = 0; }
  try { assert.deepStrictEqual(a, b); } catch { strict = 0; }
  verdicts.push(`${loose}${strict}`);
}
console.log(verdicts.join(" "));
// Failures: name, code, generatedMessage, operator and the messages that print no object.
const tries = [
  () => assert.ok(), () => assert.equal(1, 2), () => assert.strictEqual(1, 2), () => assert.notStrictEqual(1, 1), () => assert.equal(1),
  () => assert.throws(() => {}), () => assert.throws(() => {}, TypeError, "needs one"), () => assert.throws(() => { throw new TypeError("x"); }, RangeError),
  () => assert.throws(() => { throw new Error("e"); }, (e) => false), () => assert.doesNotThrow(() => { throw new Error("abc"); }),
  () => assert.doesNotThrow(() => { throw new Error("abc"); }, RangeError), () => assert.ifError(new Error("bad")), () => assert.ifError(null),
  () => assert.fail(), () => assert.fail("boom"), () => assert.fail(new TypeError("own")), () => assert.ok(0, new RangeError("mine")),
  () => assert.strict.equal(1, 1), () => assert.throws(() => { throw new Error("e"); }, "e"), () => assert.throws(1),
  () => assert.throws(() => { throw new Error("e"); }, 5), () => assert.match(1, /x/), () => assert.throws(() => { throw new TypeError("xyz"); }, { name: "TypeError", message: /y/ }),
  () => assert.throws(() => { throw new TypeError("x"); }, TypeError), () => assert.equal(NaN, NaN),
];
for (const t of tries) {
  try { t(); console.log("passed"); } catch (e) { console.log(`${e.name} ${e.code} ${e.generatedMessage} ${e.operator} | ${e.message}`); }
}
const e = new assert.AssertionError({ actual: 1, expected: 2, operator: "strictEqual" });
console.log(e instanceof Error, e.name, e.code, e.actual, e.expected, `${e}`.split("\n")[0], Object.keys(e).join());
console.log(require("assert/strict") === assert.strict, assert.strict.strict === assert.strict, assert.strict.equal === assert.strictEqual, assert.ok === assert.ok);
console.log(Object.keys(assert).join());
const tracker = new assert.CallTracker();
const f = tracker.calls(function named(x) { return x * 2; }, 2);
console.log(f(3), tracker.report().length, tracker.report()[0].message, tracker.getCalls(f).length, tracker.getCalls(f)[0].arguments[0]);
f(1);
tracker.verify();
try { tracker.getCalls(() => {}); } catch (err) { console.log(err.code); }
const g = tracker.calls(1);
try { tracker.verify(); } catch (err) { console.log(err.message, err["message 0"]); }
tracker.reset(g);
assert.rejects(Promise.reject(new Error("r")), /r/).then(() => console.log("rejects ok"));
assert.rejects(Promise.resolve(1)).catch((err) => console.log("rejects:", err.message, err.operator));
assert.rejects(() => 1).catch((err) => console.log("rejects:", err.code, err.message));
assert.doesNotReject(async () => { throw new Error("no"); }).catch((err) => console.log("doesNotReject:", err.message.split("\n").join(" / ")));
EOF2
check_run api 0 $'10 10 10 10 10 11 00 11 00 11 00 11 00 10 11 10 10 10 00 11 10 10 00 00 11 10 11 00 00 11 00 11 00 10 00 11 10 10 11 11 11\nAssertionError ERR_ASSERTION true == | No value argument passed to `assert.ok()`\nAssertionError ERR_ASSERTION true == | 1 == 2\nAssertionError ERR_ASSERTION true strictEqual | Expected values to be strictly equal:\n\n1 !== 2\n\nAssertionError ERR_ASSERTION true notStrictEqual | Expected "actual" to be strictly unequal to: 1\nTypeError ERR_MISSING_ARGS undefined undefined | The "actual" and "expected" arguments must be specified\nAssertionError ERR_ASSERTION false throws | Missing expected exception.\nAssertionError ERR_ASSERTION false throws | Missing expected exception (TypeError): needs one\nAssertionError ERR_ASSERTION true throws | The error is expected to be an instance of "RangeError". Received "TypeError"\n\nError message:\n\nx\nAssertionError ERR_ASSERTION true throws | The validation function is expected to return "true". Received false\n\nCaught error:\n\nError: e\nAssertionError ERR_ASSERTION false doesNotThrow | Got unwanted exception.\nActual message: "abc"\nError undefined undefined undefined | abc\nAssertionError ERR_ASSERTION false ifError | ifError got unwanted exception: bad\npassed\nAssertionError ERR_ASSERTION true fail | Failed\nAssertionError ERR_ASSERTION false fail | boom\nTypeError undefined undefined undefined | own\nRangeError undefined undefined undefined | mine\npassed\nTypeError ERR_AMBIGUOUS_ARGUMENT undefined undefined | The "error/message" argument is ambiguous. The error message "e" is identical to the message.\nTypeError ERR_INVALID_ARG_TYPE undefined undefined | The "fn" argument must be of type function. Received type number (1)\nTypeError ERR_INVALID_ARG_TYPE undefined undefined | The "error" argument must be of type function or an instance of Error, RegExp, or Object. Received type number (5)\nAssertionError ERR_ASSERTION true match | The "string" argument must be of type string. Received type number (1)\npassed\npassed\npassed\ntrue AssertionError ERR_ASSERTION 1 2 AssertionError [ERR_ASSERTION]: Expected values to be strictly equal: generatedMessage,code,actual,expected,operator\ntrue true true true\nfail,AssertionError,ok,equal,notEqual,deepEqual,notDeepEqual,deepStrictEqual,notDeepStrictEqual,strictEqual,notStrictEqual,throws,rejects,doesNotThrow,doesNotReject,ifError,match,doesNotMatch,CallTracker,strict\n6 1 Expected the named function to be executed 2 time(s) but was executed 1 time(s). 1 3\nERR_INVALID_ARG_VALUE\nExpected the calls function to be executed 1 time(s) but was executed 0 time(s). Expected the calls function to be executed 1 time(s) but was executed 0 time(s).\nrejects: ERR_INVALID_RETURN_VALUE Expected instance of Promise to be returned from the "promiseFn" function but got type number (1).\nrejects ok\nrejects: Missing expected rejection. rejects\ndoesNotReject: Got unwanted rejection. / Actual message: "no"' "[DEP0173] DeprecationWarning: assert.CallTracker is deprecated." api.cjs

# A polluted Object.prototype (a getter named `get`) does not reach the descriptors the modules
# define; CallTracker refuses new functions while the process exits.
cat > polluted.cjs <<'EOF2'
const assert = require("assert");
const util = require("util");
Object.prototype.get = () => { throw new Error("inherited get was read"); };
assert.throws(() => assert.fail(""), { code: "ERR_ASSERTION" });
const p = util.promisify((cb) => cb(null, 1));
delete Object.prototype.get;
p().then((v) => console.log("promisified", v));
process.on("exit", () => {
  try { new assert.CallTracker().calls(() => {}, 1); } catch (e) { console.log(e.code, e.message); }
});
EOF2
check_run polluted 0 "promisified 1
ERR_UNAVAILABLE_DURING_EXIT Cannot call function in process exit handler" "" polluted.cjs
cat > keys.cjs <<'EOF2'
const assert = require("assert");
// Key lists of objects built alike or not: the same keys in another order, a key swapped for
// another, one made hidden, arrays with own keys and symbols beside their elements, and a wide
// object. "<loose><strict>", 1 for equal.
const hidden = (o, k) => Object.defineProperty(o, k, { enumerable: false });
const wide = (n, last) => { const o = {}; for (let i = 0; i < n; i++) o["k" + i] = i; o.last = last; return o; };
const cases = [
  [{ a: 1, b: 2 }, { b: 2, a: 1 }], [{ a: 1, b: 2 }, { a: 1, c: 2 }], [{ a: 1, b: 2 }, hidden({ a: 1, b: 2, c: 3 }, "c")],
  [hidden({ a: 1, b: 2 }, "b"), { a: 1, b: 2 }], [{ a: 1, b: 2 }, hidden({ a: 1, b: 2 }, "b")], [hidden({ a: 1, b: 2 }, "b"), hidden({ a: 1, b: 3 }, "b")],
  [Object.assign([1, 2], { x: 1 }), Object.assign([1, 2], { x: 1 })], [Object.assign([1, 2], { x: 1 }), [1, 2]], [Object.assign([1, 2], { x: 1 }), Object.assign([1, 2], { y: 1 })],
  [hidden(Object.assign([1], { x: 1 }), "x"), [1]], [Object.assign([1], { [Symbol.for("s")]: 1 }), [1]], [Object.assign([1], { [Symbol.for("s")]: 1 }), Object.assign([1], { [Symbol.for("s")]: 2 })],
  [wide(1000, 1), wide(1000, 1)], [wide(1000, 1), wide(1000, 2)], [Object.assign({ z: 1 }, wide(10, 1)), Object.assign(wide(10, 1), { z: 1 })],
  // A proxy of an array lists its keys through its traps.
  [new Proxy(Object.assign([1, 2], { x: 1 }), {}), Object.assign([1, 2], { x: 1 })], [new Proxy(Object.assign([1, 2], { x: 1 }), {}), [1, 2]],
  [new Proxy([1, 2], {}), [1, 2]], [new Proxy([1, 2], { ownKeys: (t) => [...Reflect.ownKeys(t), "y"], getOwnPropertyDescriptor: (t, k) => k === "y" ? { value: 1, enumerable: true, configurable: true } : Reflect.getOwnPropertyDescriptor(t, k) }), [1, 2]],
];
console.log(cases.map(([a, b]) => {
  let loose = 1, strict = 1;
  try { assert.deepEqual(a, b); } catch { loose = 0; }
  try { assert.deepStrictEqual(a, b); } catch { strict = 0; }
  return `${loose}${strict}`;
}).join(" "));
EOF2
check_run keys 0 "11 00 11 00 00 11 11 00 00 11 10 10 11 00 11 11 00 11 00" "" keys.cjs

cat > elements.cjs <<'EOF2'
const assert = require("assert");
// Array elements: dense ints, doubles with NaN, holes against undefined, a getter slot, a sparse
// array, one element borrowed from the prototype, subclasses. "<loose><strict>", 1 for equal.
const getter = (v) => Object.defineProperty([1, 2], 1, { get: () => v, enumerable: true });
const sparse = (v) => { const s = [1]; s[100000] = v; return s; };
class List extends Array {}
const cases = [
  [[1, 2, 3], [1, 2, 3]], [[1, 2, 3], [1, 2, 4]], [[1.5, NaN], [1.5, NaN]], [[0.5, -0], [0.5, 0]], [[1, , 3], [1, undefined, 3]],
  [[1, , 3], [1, , 3]], [getter(2), [1, 2]], [getter(2), getter(3)], [sparse(1), sparse(1)], [sparse(1), sparse(2)],
  [["a", { b: [1, [2]] }], ["a", { b: [1, [2]] }]], [["a", { b: [1, [2]] }], ["a", { b: [1, ["2"]] }]],
  [List.from([1, 2]), List.from([1, 2])], [List.from([1, 2]), [1, 2]], [new Array(3), new Array(3)], [new Array(3), [undefined, undefined, undefined]],
];
Array.prototype[1] = 2;
cases.push([[1, , 3], [1, 2, 3]]);
const verdicts = cases.map(([a, b]) => {
  let loose = 1, strict = 1;
  try { assert.deepEqual(a, b); } catch { loose = 0; }
  try { assert.deepStrictEqual(a, b); } catch { strict = 0; }
  return `${loose}${strict}`;
});
delete Array.prototype[1];
console.log(verdicts.join(" "));
EOF2
check_run elements 0 "11 00 11 10 00 11 11 00 11 00 11 10 11 10 11 00 00" "" elements.cjs

exit $((failures > 0))
