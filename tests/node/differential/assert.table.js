// node:assert: the messages of failed comparisons (deepStrictEqual's diffs above all), the
// AssertionError's fields, throws/rejects with each kind of expectation, and the strict forms.
const assert = require("assert");
const rows = {};
const failure = (call) => {
  try { call(); return "passed"; } catch (error) {
    return { name: error.name, code: error.code, message: error.message, generatedMessage: error.generatedMessage, operator: error.operator };
  }
};
const settle = (promise) => promise.then(() => "passed", (error) => ({ name: error.name, code: error.code, message: error.message, operator: error.operator }));

rows["deepStrictEqual objects"] = () => failure(() => assert.deepStrictEqual({ a: 1, b: [1, 2, 3], c: "x" }, { a: 1, b: [1, 2, 4], c: "x" }));
rows["deepStrictEqual nested"] = () => failure(() => assert.deepStrictEqual({ a: { b: { c: [1, { d: 2 }] } } }, { a: { b: { c: [1, { d: 3 }] } } }));
rows["deepStrictEqual arrays"] = () => failure(() => assert.deepStrictEqual([1, 2, 3, 4, 5], [1, 2, 3, 5, 4]));
rows["deepStrictEqual long arrays"] = () => failure(() => assert.deepStrictEqual(Array.from({ length: 30 }, (_, i) => i), Array.from({ length: 30 }, (_, i) => (i === 15 ? -1 : i))));
rows["deepStrictEqual primitives"] = () => [[1, "1"], [NaN, 0], [-0, 0], ["a\nb", "a\nc"], [null, undefined], [1n, 1]].map(([a, b]) => failure(() => assert.deepStrictEqual(a, b)));
rows["deepStrictEqual types"] = () => [[[], {}], [new Date(0), new Date(1)], [/a/g, /a/i], [new Map([[1, 2]]), new Map([[1, 3]])], [new Set([1]), new Set([2])], [Buffer.from("a"), Buffer.from("b")], [new Error("a"), new Error("b")]].map(([a, b]) => failure(() => assert.deepStrictEqual(a, b)));
rows["deepStrictEqual prototypes"] = () => failure(() => assert.deepStrictEqual(Object.create(null), {}));
rows["deepStrictEqual same text"] = () => failure(() => assert.deepStrictEqual({ a: 1 }, { a: 1, [Symbol("s")]: 1 }));
rows["deepStrictEqual strings"] = () => failure(() => assert.deepStrictEqual("x".repeat(10) + "a" + "y".repeat(10), "x".repeat(10) + "b" + "y".repeat(10)));
rows["deepStrictEqual multiline strings"] = () => failure(() => assert.deepStrictEqual("one\ntwo\nthree\nfour", "one\ntwo\n3\nfour"));
rows["deepStrictEqual{message}"] = () => [failure(() => assert.deepStrictEqual(1, 2, "custom")), failure(() => assert.deepStrictEqual(1, 2, new TypeError("thrown")))];
rows["deepEqual loose"] = () => [failure(() => assert.deepEqual({ a: 1 }, { a: "1" })), failure(() => assert.deepEqual({ a: 1 }, { a: 2 })), failure(() => assert.deepEqual([1, 2], [1, 2, 3]))];
rows["notDeepStrictEqual"] = () => [failure(() => assert.notDeepStrictEqual({ a: 1 }, { a: 1 })), failure(() => assert.notDeepStrictEqual([1], [2])), failure(() => assert.notDeepEqual({ a: 1 }, { a: "1" }))];
rows["strictEqual"] = () => [[1, 2], ["a", "b"], [{}, {}], [[1], [1]], ["a".repeat(20) + "\n" + "b", "a".repeat(20) + "\n" + "c"], [NaN, NaN], [1, 1n], [null, undefined]].map(([a, b]) => failure(() => assert.strictEqual(a, b)));
rows["notStrictEqual"] = () => [[1, 1], ["a", "a"], [NaN, NaN]].map(([a, b]) => failure(() => assert.notStrictEqual(a, b)));
rows["equal notEqual"] = () => [failure(() => assert.equal(1, 2)), failure(() => assert.equal(1, "1")), failure(() => assert.notEqual(1, "1")), failure(() => assert.equal(NaN, NaN))];
rows["ok"] = () => [0, "", null, undefined, false, NaN].map((value) => failure(() => assert.ok(value)));
rows["ok source text"] = () => { const b = 0; const { ok } = assert; return [failure(() => ok(b)), failure(() => assert.strict.ok(`${b}` === "x")), failure(() => {
    assert.ok(
      b &&
        b,
    );
  }), failure(() => assert.ok(")" === "(" /* ) */)), failure(() => assert['ok'](b)), failure(() => assert.ok.call(null, b)), failure(() => eval("assert(b)")), failure(() => new Function("assert", "assert(0)")(assert))]; };
// The quoted text is the whole call, the calls in its callee chain included; the same under
// --frozen-intrinsics, where Error's stack settings cannot change.
rows["ok source text of a chained call"] = () => {
  const script = 'try { require("assert").ok(0); } catch (e) { console.log(JSON.stringify(e.message)); } try { require("assert")["ok"](typeof 1 === "s"); } catch (e) { console.log(JSON.stringify(e.message)); }';
  const { spawnSync } = require("child_process"), fs = require("fs"), os = require("os"), path = require("path");
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-table-"));
  const file = path.join(directory, "call.js");
  fs.writeFileSync(file, script);
  try {
    return [[], ["--frozen-intrinsics"]].map((flags) => spawnSync(process.execPath, [...flags, file], { encoding: "utf8" }).stdout.trim().split("\n"));
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
};
rows["ok no argument"] = () => [failure(() => assert.ok()), failure(() => assert())];
rows["fail"] = () => [failure(() => assert.fail()), failure(() => assert.fail("boom")), failure(() => assert.fail(new RangeError("own")))];
rows["match doesNotMatch"] = () => [failure(() => assert.match("abc", /x/)), failure(() => assert.match(1, /x/)), failure(() => assert.doesNotMatch("abc", /b/)), failure(() => assert.match("abc", "b"))];
rows["throws"] = () => [
  failure(() => assert.throws(() => {})),
  failure(() => assert.throws(() => { throw new TypeError("t"); }, RangeError)),
  failure(() => assert.throws(() => { throw new Error("abc"); }, /x/)),
  failure(() => assert.throws(() => { throw new Error("abc"); }, { message: "abd" })),
  failure(() => assert.throws(() => { throw new Error("abc"); }, { message: /b/, name: "Error" })),
  failure(() => assert.throws(() => { throw new Error("abc"); }, (error) => error.message === "x")),
  failure(() => assert.throws(() => {}, "a message")),
  failure(() => assert.throws(() => { throw new Error("abc"); }, "abc")),
  failure(() => assert.throws("not a function")),
];
rows["doesNotThrow"] = () => [failure(() => assert.doesNotThrow(() => { throw new Error("inner"); })), failure(() => assert.doesNotThrow(() => { throw new Error("inner"); }, "with text")), failure(() => assert.doesNotThrow(() => { throw new TypeError("x"); }, RangeError))];
rows["rejects"] = async () => [await settle(assert.rejects(Promise.resolve(1))), await settle(assert.rejects(Promise.reject(new Error("r")), TypeError)), await settle(assert.rejects(() => Promise.reject(new Error("r")), { message: "s" })), await settle(assert.rejects(() => 1)), await settle(assert.rejects(1))];
rows["doesNotReject"] = async () => [await settle(assert.doesNotReject(Promise.reject(new Error("r")))), await settle(assert.doesNotReject(() => Promise.resolve(1)))];
rows["ifError"] = () => [null, undefined, new Error("e"), "text", 0].map((value) => failure(() => assert.ifError(value)));
rows["AssertionError"] = () => { const error = new assert.AssertionError({ actual: 1, expected: 2, operator: "strictEqual" }); return [error.name, error.code, error.message, error.actual, error.expected, error.operator, error.generatedMessage, error instanceof Error, Object.keys(error).sort()]; };
rows["AssertionError{message}"] = () => { const error = new assert.AssertionError({ message: "given", actual: 1, expected: 2 }); return [error.message, error.generatedMessage, error.operator]; };
rows["AssertionError bad"] = () => [failure(() => new assert.AssertionError()), failure(() => new assert.AssertionError(1))];
rows["strict"] = () => [assert.strict === assert.strict.strict, failure(() => assert.strict.equal(1, "1")), failure(() => assert.strict.deepEqual({ a: 1 }, { a: "1" })), require("assert/strict") === assert.strict];
rows["CallTracker"] = () => { const tracker = new assert.CallTracker(); const fn = tracker.calls(() => 1, 2); fn(); const report = tracker.report(); return [report.length, report[0].message, report[0].actual, report[0].expected, failure(() => tracker.verify())]; };
rows["deepStrictEqual circular"] = () => { const a = { x: 1 }; a.self = a; const b = { x: 2 }; b.self = b; return failure(() => assert.deepStrictEqual(a, b)); };
rows["deepStrictEqual class instances"] = () => { class A { constructor() { this.v = 1; } } class B { constructor() { this.v = 1; } } return failure(() => assert.deepStrictEqual(new A(), new B())); };
rows["deepStrictEqual sparse"] = () => [failure(() => assert.deepStrictEqual([1, , 3], [1, undefined, 3])), failure(() => assert.deepStrictEqual({ a: undefined }, {}))];
// A URL has no own keys: its href decides (node 20.20 as 20.11's successors).
rows["deepStrictEqual URL"] = () => [[new URL("http://a"), new URL("http://b")], [new URL("http://a/"), new URL("http://a")], [{ u: new URL("http://h/x?q") }, { u: new URL("http://h/x?r") }], [new URL("http://a"), {}]]
  .map(([a, b]) => [failure(() => assert.deepStrictEqual(a, b)), failure(() => assert.deepEqual(a, b)), failure(() => assert.notDeepStrictEqual(a, b))]);
const differences = {
  "deepStrictEqual{message}": "a custom message stands alone, as in node 20.11, the release of the shared suites; node 20.18.1 and later append the comparison's diff to it",
};
module.exports = { module: "assert", rows, differences };
