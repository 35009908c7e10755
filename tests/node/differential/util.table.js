// node:util: format and inspect with their options, types.*, isDeepStrictEqual, parseArgs,
// promisify, callbackify, deprecate, inherits and the text helpers.
const util = require("util");
const rows = {};
const formats = [
  ["%s %d %i %f", "a", 1.5, 2.9, "3.5"], ["%j", { a: [1] }], ["%o", [1, { b: 2 }]], ["%O", { a: { b: { c: {} } } }],
  ["%c%s", "css", "x"], ["100%%", 1], ["%s", 10n], ["%d", 10n], ["%i", "0x10"], ["%s", Symbol("s")], ["%d", {}],
  ["%s", null, undefined, "extra"], ["no args"], [1, 2, "three"], ["%x %s"], ["%s", { toString() { return "custom"; } }],
  ["%s", [1, [2, [3, [4]]]]], ["%s", new Error("e").message], ["%j", (() => { const c = {}; c.c = c; return c; })()],
];
for (const args of formats) rows[`format ${util.inspect(args, { breakLength: Infinity })}`] = () => util.format(...args);
rows["formatWithOptions colors"] = () => util.formatWithOptions({ colors: true }, "%s %o", "a", 1);
rows["formatWithOptions bad"] = () => util.formatWithOptions(1, "x");
const value = { a: 1, s: "str", n: null, u: undefined, arr: [1, 2, 3, 4], nested: { deeper: { deepest: { bottom: 1 } } }, map: new Map([["k", 1]]), set: new Set([1]), sym: Symbol("q"), big: 12n, date: new Date(0), re: /x/g, fn: function named() {}, arrow: () => {}, cls: class K {} };
const inspectOptions = {
  depth: [0, 1, Infinity, null], colors: [true], compact: [false, 1, 3], breakLength: [20, Infinity], maxArrayLength: [0, 2],
  maxStringLength: [2], sorted: [true], getters: [true, "get", "set"], showHidden: [true], customInspect: [false], numericSeparator: [true],
  showProxy: [true],
};
rows["inspect value"] = () => util.inspect(value);
for (const [option, choices] of Object.entries(inspectOptions)) {
  for (const choice of choices) rows[`inspect{${option}} ${choice}`] = () => util.inspect({ ...value, num: 1234567.891, long: "x".repeat(30), get g() { return 1; }, set s2(v) {}, [util.inspect.custom]() { return "CUSTOM"; }, proxy: new Proxy({}, {}), hidden: [1] }, { [option]: choice });
}
const inspectValues = {
  "nested arrays": [[[[[1]]]]], "sparse array": [1, , 3], "array extra keys": Object.assign([1], { k: 2 }), "typed array": new Uint8Array([1, 2]),
  "buffer": Buffer.from("hi"), "arraybuffer": new Uint8Array([1, 2]).buffer, "null prototype": Object.create(null), "boxed": [new Number(1), new String("s"), Object(Symbol("b"))],
  "circular": (() => { const o = { a: 1 }; o.self = o; return o; })(), "getter": { get x() { return 1; } }, "class instance": new (class Point { constructor() { this.x = 1; } })(),
  "symbol keys": { [Symbol("k")]: 1 }, "quotes": ["a'b", 'a"b', "a'b\"c`"], "control chars": "\n\t\u0001", "negative zero": -0, "weakmap": new WeakMap(), "promise": Promise.resolve(4),
  "map iterator": new Map([[1, 2]]).entries(), "long array": Array.from({ length: 120 }, (_, i) => i), "long string": "y".repeat(20000).length,
  "keys needing quotes": { "a-b": 1, "1x": 2, valid_id: 3 }, "function props": Object.assign(function f() {}, { p: 1 }), "dates": [new Date(NaN)],
};
for (const [label, input] of Object.entries(inspectValues)) rows[`inspect ${label}`] = () => util.inspect(input);
// Every built-in type, each with the options that change how it prints. Errors get stacks of
// their own (frames differ between runtimes); functions are strict, whose own keys are the same.
const withProps = (target, props) => Object.assign(target, props);
const frames = (error, ...lines) => { Object.defineProperty(error, "stack", { value: `${error.name}: ${error.message}${lines.map((line) => `\n    at ${line}`).join("")}`, writable: true, configurable: true, enumerable: false }); return error; };
const shared = ["f (/app/a.js:1:1)", "g (/app/node_modules/pkg/b.js:2:2)", "h (/app/node_modules/@scope/pkg/c.js:3:3)", "i (node:internal/main:4:4)", "j (/app/d.js:5:5)"];
const errorWithCause = frames(new Error("outer", { cause: frames(new TypeError("inner"), "inner (/app/x.js:1:1)", ...shared) }), "outer (/app/y.js:9:9)", ...shared);
const errorProps = frames(withProps(new RangeError("ranged"), { code: "E_X", extra: { deep: [1] } }), "r (/app/r.js:1:2)");
const noStack = withProps(new Error("bare"), {}); noStack.stack = undefined;
const renamed = frames(new Error("renamed"), "q (q.js:1:1)"); renamed.name = "CustomThing";
class MyError extends Error {}
const aggregate = frames(new AggregateError([frames(new Error("one"), "one (/o.js:1:1)"), "two"], "many"), "agg (/agg.js:1:1)");
const multilineMessage = frames(new Error("line one\n    at not a frame"), "real (/r.js:1:1)");
const revocable = Proxy.revocable({}, {}); revocable.revoke();
const circularArray = [1]; circularArray.push(circularArray);
const twoCycles = { a: {}, b: {} }; twoCycles.a.self = twoCycles.a; twoCycles.b.root = twoCycles;
const sparse = [1, , , 4]; sparse[10] = 11;
const holes = new Array(5);
const nullProtoArray = Object.setPrototypeOf([1, 2], null);
const nullProtoMap = Object.setPrototypeOf(new Map([[1, 2]]), null);
const regexpProps = withProps(/ab+c/gi, { note: "n" });
const dateProps = withProps(new Date(86400000), { when: 1 });
const taggedObject = { [Symbol.toStringTag]: "Tagged", v: 1 };
class Tagged { get [Symbol.toStringTag]() { return "T"; } }
class Base { constructor() { this.b = 1; } get computed() { return 2; } }
class Derived extends Base { method() {} }
const accessors = { get g() { return { x: 1 }; }, set s(v) {}, get gs() { return "both"; }, set gs(v) {}, get thrower() { throw new Error("no"); }, get nul() { return null; } };
const symbolKeyed = { [Symbol("desc")]: 1, [Symbol()]: 2, [Symbol.iterator]: 3, normal: 4 };
Object.defineProperty(symbolKeyed, Symbol("hidden"), { value: 5, enumerable: false });
Object.defineProperty(symbolKeyed, "hiddenKey", { value: 6, enumerable: false });
const argumentsObject = (function () { "use strict"; return arguments; })(1, "two", [3]);
const boxedWithProps = withProps(new String("str"), { extra: true });
const functionNull = Object.setPrototypeOf(function nullProto() { "use strict"; }, null);
const anonymous = (() => () => {})();
const mapIterators = new Map([["k1", { v: 1 }], ["k2", 2]]);
const setIterators = new Set(["a", "b", "c"]);
const nested = Array.from({ length: 3 }, (_, i) => ({ id: i, tags: ["x", "y"], meta: { deep: { deeper: { deepest: i } } } }));
const strings = { multiline: "line one\nline two\nline three which is long enough to split the string across lines", quotes: ["'", '"', "`", "'\"", "'\"`", "'\"${x}"], escapes: "\x00\x07\b\t\n\x0b\f\r\x1b\x7f\x9f\\", unicode: "caf\u00e9 \u4e2d\u6587 \ud83d\ude00 lone \ud800 end", long: "z".repeat(120) };
const numbers = [0, -0, 1.5, -1234567.891, 1e21, 1e-7, 1.5e-7, NaN, Infinity, -Infinity, 123456789, 2 ** 53, 0.000001234];
const bigints = [0n, -1n, 123456789012345678901234567890n, -1234n];
const typedArrays = [new Int8Array([-1, 2]), new Uint8ClampedArray([300]), new Int16Array(3), new Uint16Array([65535]), new Int32Array([-5]), new Uint32Array([4294967295]), new Float32Array([0.5, -0]), new Float64Array([1.1]), new BigInt64Array([-1n]), new BigUint64Array([2n ** 64n - 1n]), Buffer.from("buf")];
const inspectCases = {
  "boxed primitives": [[new Number(-0), new String(""), new Boolean(true), Object(Symbol("sym")), Object(10n), boxedWithProps], [{}, { showHidden: true }, { colors: true }]],
  "typed arrays": [typedArrays, [{}, { showHidden: true }, { maxArrayLength: 1 }, { numericSeparator: true }]],
  "big typed array": [new Uint16Array(200).map((_, i) => i * 300), [{}, { maxArrayLength: 5 }, { breakLength: 40 }]],
  "array buffers": [[new ArrayBuffer(0), new Uint8Array([1, 255, 16]).buffer, new SharedArrayBuffer(4), new ArrayBuffer(200)], [{}, { maxArrayLength: 2 }, { showHidden: true }]],
  "data view": [new DataView(new ArrayBuffer(4), 1, 2), [{}, { depth: 0 }, { showHidden: true }]],
  "maps and sets": [[new Map(), new Set(), mapIterators, setIterators, nullProtoMap, new Map([[{ a: 1 }, [1, 2]]])], [{}, { maxArrayLength: 1 }, { depth: 0 }, { compact: false }, { sorted: true }]],
  "map and set iterators": [[mapIterators.keys(), mapIterators.values(), mapIterators.entries(), setIterators.values(), setIterators.entries(), (() => { const it = setIterators.values(); it.next(); return it; })()], [{}, { maxArrayLength: 1 }]],
  // Empty: entries whose keys are unreachable go whenever the collector runs.
  "weak collections": [[new WeakMap(), new WeakSet()], [{}, { showHidden: true }]],
  "promises": [[Promise.resolve({ a: [1] }), (() => { const p = Promise.reject(frames(new Error("rej"), "p (/p.js:1:1)")); p.catch(() => {}); return p; })(), new Promise(() => {}), withProps(Promise.resolve(1), { extra: 2 })], [{}, { depth: 0 }]],
  "proxies": [[new Proxy({ target: 1 }, { get() { return "trapped"; } }), new Proxy([1, 2], {}), new Proxy(function proxied() {}, {}), revocable.proxy, new Proxy(new Proxy({}, {}), {})], [{}, { showProxy: true }, { showProxy: true, depth: 0 }]],
  "errors": [[errorWithCause, errorProps, noStack, renamed, frames(new MyError("mine"), "m (/m.js:1:1)"), aggregate, Object.create(Error.prototype), withProps(frames(new Error("with name prop"), "n (/n.js:1:1)"), { name: "Own" }), multilineMessage, Object.setPrototypeOf(frames(new TypeError("orphan"), "o (/o.js:1:1)"), null)], [{}, { depth: 0 }, { showHidden: true }, { compact: false }, { colors: true }]],
  "classes and functions": [[class {}, class Named {}, class extends Base {}, Derived, functionNull, anonymous, async () => {}, async function* agen() {}, function* gen() {}, withProps(function withKeys() { "use strict"; }, { a: 1 }), Math.max, Object.setPrototypeOf(class NoProto {}, null)], [{}, { showHidden: true }, { depth: 0 }]],
  "class instances": [[new Base(), new Derived(), new Tagged(), taggedObject, Object.create(Derived.prototype), Object.create(Object.create(null))], [{}, { showHidden: true }, { getters: true }]],
  "getters and setters": [accessors, [{}, { getters: true }, { getters: "get" }, { getters: "set" }]],
  "symbol keys": [symbolKeyed, [{}, { showHidden: true }, { sorted: true }]],
  "circular references": [[circularArray, twoCycles, (() => { const m = new Map(); m.set("self", m); return m; })()], [{}, { compact: true }, { depth: 0 }]],
  "dates": [[new Date(0), new Date(NaN), dateProps, Object.setPrototypeOf(new Date(0), null)], [{}, { colors: true }]],
  "regexps": [[/x/, regexpProps, Object.setPrototypeOf(/y/m, null), new RegExp("a/b", "s")], [{}, { colors: true }, { depth: -1 }]],
  "arguments objects": [argumentsObject, [{}, { showHidden: true }]],
  "sparse arrays": [[sparse, holes, [, 1], nullProtoArray, withProps([1, 2], { extra: "x", [Symbol("s")]: 1 })], [{}, { maxArrayLength: 2 }, { showHidden: true }]],
  "numbers": [numbers, [{}, { numericSeparator: true }, { colors: true }]],
  "bigints": [bigints, [{}, { numericSeparator: true }]],
  "strings": [strings, [{}, { breakLength: 40 }, { maxStringLength: 5 }, { compact: false }, { compact: true }]],
  "nested objects": [nested, [{}, { depth: Infinity }, { depth: 0 }, { compact: 1 }, { compact: false, breakLength: 60 }, { breakLength: Infinity }]],
  "long array grouping": [Array.from({ length: 40 }, (_, i) => (i % 3 ? "s" + i : i * 1111)), [{}, { compact: 1 }, { breakLength: 50 }, { colors: true }]],
  "mixed array grouping": [Array.from({ length: 27 }, (_, i) => i ** 3), [{}, { breakLength: 200 }, { maxArrayLength: 10 }]],
  "keys needing quotes": [{ "": 1, "a b": 2, "\n": 3, "'": 4, __proto__x: 5, ["__proto__"]: 6, 1: 7, "-1": 8 }, [{}, { sorted: true }]],
  "custom inspect": [[{ [util.inspect.custom]: () => ({ replaced: true }) }, { [util.inspect.custom]: () => "multi\nline" }, { inner: { [util.inspect.custom]: (depth, options) => options.stylize(`d=${depth}`, "special") } }], [{}, { customInspect: false }, { colors: true }]],
};
for (const [label, [input, optionList]] of Object.entries(inspectCases)) {
  for (const options of optionList) rows[`inspect{${Object.keys(options).join(",")}} ${label} ${util.inspect(options, { breakLength: Infinity })}`] = () => util.inspect(input, options);
}
rows["inspect{showHidden} weak collections with live keys"] = () => {
  const keys = [{ k: 1 }, [1]];
  const map = new WeakMap([[keys[0], "one"], [keys[1], { two: [2] }]]), set = Object.assign(new WeakSet(keys), { extra: true });
  const text = [map, set].flatMap((collection) => [{ showHidden: true }, { showHidden: true, maxArrayLength: 0 }, { showHidden: true, sorted: true }, { showHidden: true, depth: 0 }].map((options) => util.inspect(collection, options)));
  return [text, keys.length];
};
rows["inspect{getters} getter returning a function"] = () => util.inspect({ get fn() { return function inner() {}; }, after: { deep: { list: [1, 2, "three".repeat(20)] } } }, { getters: true, breakLength: 40 });
rows["inspect{depth} of a Tracing"] = () => { const trace = require("trace_events").createTracing({ categories: ["fo"] }); return [0, 1].map((depth) => util.inspect({ trace }, { depth })); };
rows["inspect names of objects without a constructor"] = () => [
  Object.assign(Object.create(null), { [Symbol.toStringTag]: "Own", a: 1 }), Object.defineProperty(Object.create(null), Symbol.toStringTag, { value: "Hidden" }),
  Object.create(Object.create(null, { [Symbol.toStringTag]: { value: "Inherited" } })), Object.create(Object.create(null, { constructor: { value: function Named() {} } })),
  Object.create(Object.create(null, { constructor: { get() { return function Getter() {}; } } })), Object.assign(Object.create(null), { [Symbol.toStringTag]: 5 }),
].flatMap((value) => [util.inspect(value), util.inspect(value, { showHidden: true }), util.inspect({ value }, { depth: 0 })]);
rows["inspect typed array with a replaced length"] = () => util.inspect(Object.defineProperty(new Float32Array(2), "length", { value: -1 }));
rows["inspect compact 1 with depth Infinity"] = () => util.inspect({ a: { b: { c: [1, { d: 2 }] } } }, { compact: 1, depth: Infinity, breakLength: 30 });
rows["inspect long string in object"] = () => util.inspect({ key: "word ".repeat(30) });
rows["inspect stylize contract"] = () => util.inspect({ [util.inspect.custom](depth, options, inspect) { return [options.stylize("v", "number"), options.colors, inspect === util.inspect, options.depth]; } }, { colors: true, depth: 5 });
rows["inspect custom passes extra options"] = () => util.inspect({ [util.inspect.custom](depth, options) { return options.userFlag; } }, { userFlag: "kept" });
rows["inspect legacy arguments"] = () => util.inspect({ a: { b: { c: { d: {} } } } }, false, 0, false);
rows["inspect colors styles"] = () => [Object.keys(util.inspect.colors).length, util.inspect.colors.grey, util.inspect.colors.faint, Object.keys(util.inspect.styles)];
rows["inspect.defaultOptions assign"] = () => { const before = { ...util.inspect.defaultOptions }; util.inspect.defaultOptions = { depth: 0 }; const text = util.inspect({ a: { b: 1 } }); util.inspect.defaultOptions = before; return text; };
rows["inspect.defaultOptions bad"] = () => { util.inspect.defaultOptions = null; };
rows["formatWithOptions numbers"] = () => util.formatWithOptions({ numericSeparator: true }, "%d %i %f %s %o", 1234567, 7654321.9, 1234.5678, 9876543, [1000000]);
rows["format %O depth"] = () => util.format("%O", { a: { b: { c: { d: { e: 1 } } } } });
rows["format %o function"] = () => util.format("%o", function named(a) { "use strict"; return a; });
rows["inspect module namespace"] = () => import(require("path").join(__dirname, "util_namespace.mjs")).then((namespace) => [util.inspect(namespace), util.inspect(namespace, { showHidden: true }), util.inspect(namespace, { depth: 0, compact: false })]);
rows["format %s objects"] = () => [util.format("%s", new Date(0)), util.format("%s", new Error("e").message), util.format("%s", { a: { b: 1 } }), util.format("%s", [1, [2, [3]]]), util.format("%s", Object.create(null)), util.format("%s", -0), util.format("%s", new (class Foo { toString() { return "foo!"; } })())];
rows["format extra args"] = () => util.format("%s:%s", "a", "b", "c", { d: 1 }, "%s");
rows["format percent edge"] = () => [util.format("%"), util.format("%%s", 1), util.format("a%", 1), util.format("%z", 1), util.format("%s%%%s", 1, 2)];
rows["inspect.custom symbol"] = () => util.inspect.custom === Symbol.for("nodejs.util.inspect.custom");
rows["inspect.defaultOptions"] = () => util.inspect.defaultOptions;
rows["inspect bad options"] = () => util.inspect({}, 5);
rows["inspect bad depth"] = () => util.inspect({}, { depth: "x" });
rows["inspect custom with options"] = () => util.inspect({ [util.inspect.custom](depth, options, inspect) { return [depth, options.stylize("s", "string"), typeof inspect]; } });
const typeCases = {
  isAnyArrayBuffer: [new ArrayBuffer(1), new SharedArrayBuffer(1), []], isArrayBuffer: [new ArrayBuffer(1), new SharedArrayBuffer(1)],
  isArrayBufferView: [new DataView(new ArrayBuffer(1)), Buffer.alloc(1), []], isArgumentsObject: [(function () { return arguments; })(), []],
  isAsyncFunction: [async () => {}, () => {}], isBigInt64Array: [new BigInt64Array(1), []], isBigUint64Array: [new BigUint64Array(1)],
  isBooleanObject: [new Boolean(false), false], isBoxedPrimitive: [Object(1n), 1], isDataView: [new DataView(new ArrayBuffer(1))],
  isDate: [new Date(), Date.now()], isExternal: [{}], isFloat32Array: [new Float32Array(1)], isFloat64Array: [new Float64Array(1)],
  isGeneratorFunction: [function* () {}, async function* () {}, () => {}], isGeneratorObject: [(function* () {})()], isInt8Array: [new Int8Array(1)],
  isInt16Array: [new Int16Array(1)], isInt32Array: [new Int32Array(1)], isMap: [new Map(), {}], isMapIterator: [new Map().keys(), new Set().keys()],
  isModuleNamespaceObject: [util], isNativeError: [new TypeError(), { name: "Error", message: "" }, Object.create(Error.prototype)],
  isNumberObject: [new Number(1)], isPromise: [Promise.resolve(), { then() {} }], isProxy: [new Proxy({}, {}), {}], isRegExp: [/x/, "x"],
  isSet: [new Set()], isSetIterator: [new Set().values()], isSharedArrayBuffer: [new SharedArrayBuffer(1), new ArrayBuffer(1)],
  isStringObject: [new String("")], isSymbolObject: [Object(Symbol())], isTypedArray: [new Uint8Array(), new DataView(new ArrayBuffer(1))],
  isUint8Array: [Buffer.alloc(1)], isUint8ClampedArray: [new Uint8ClampedArray(1)], isUint16Array: [new Uint16Array(1)], isUint32Array: [new Uint32Array(1)],
  isWeakMap: [new WeakMap()], isWeakSet: [new WeakSet()], isKeyObject: [{}], isCryptoKey: [{}],
};
for (const [name, inputs] of Object.entries(typeCases)) rows[`types.${name}`] = () => inputs.map((input) => util.types[name](input));
rows["types own keys"] = () => Object.keys(util.types).sort();
const deepPairs = {
  "equal objects": [{ a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }], "number and string": [1, "1"], "NaN": [NaN, NaN], "zeros": [0, -0],
  "maps": [new Map([[1, { a: 1 }]]), new Map([[1, { a: 1 }]])], "sets order": [new Set([1, 2]), new Set([2, 1])], "prototypes": [Object.create(null), {}],
  "dates": [new Date(1), new Date(1)], "errors": [new Error("a"), new Error("a")], "symbols keys": [{ [Symbol.for("x")]: 1 }, { [Symbol.for("x")]: 1 }],
  "typed arrays": [new Uint8Array([1]), new Int8Array([1])], "boxed": [new Number(1), new Number(2)], "sparse": [[1, , 3], [1, undefined, 3]],
};
for (const [label, [a, b]] of Object.entries(deepPairs)) rows[`isDeepStrictEqual ${label}`] = () => util.isDeepStrictEqual(a, b);
const parseArgsCases = {
  "short and long": { args: ["-f", "--bar", "b", "pos"], options: { foo: { type: "boolean", short: "f" }, bar: { type: "string" } }, allowPositionals: true },
  "unknown option strict": { args: ["--nope"], options: {} },
  "unknown option loose": { args: ["--nope", "-x", "v"], strict: false },
  "positional not allowed": { args: ["pos"], options: {} },
  "multiple": { args: ["--m", "1", "--m", "2"], options: { m: { type: "string", multiple: true } } },
  "default": { args: [], options: { d: { type: "string", default: "dv" }, b: { type: "boolean", default: false } } },
  "bad default": { args: [], options: { d: { type: "string", default: 1 } } },
  "tokens": { args: ["-ab", "--c=v", "--", "--x"], options: { a: { type: "boolean", short: "a" }, b: { type: "boolean", short: "b" }, c: { type: "string" } }, tokens: true, allowPositionals: true },
  "string missing value": { args: ["--s"], options: { s: { type: "string" } } },
  "boolean with value": { args: ["--b=1"], options: { b: { type: "boolean" } } },
  "negative": { args: ["--no-color"], options: { color: { type: "boolean" } }, allowNegative: true },
  "bad type": { args: [], options: { x: { type: "number" } } },
  "bad short": { args: [], options: { x: { type: "string", short: "xy" } } },
  "args not array": { args: "x" },
  "option dash lookalike": { args: ["--s", "-v"], options: { s: { type: "string" } } },
};
for (const [label, config] of Object.entries(parseArgsCases)) rows[`parseArgs ${label}`] = () => util.parseArgs(config);
rows["promisify resolves"] = () => util.promisify((a, cb) => cb(null, a * 2))(21);
rows["promisify rejects"] = () => util.promisify((cb) => cb(new RangeError("r")))();
rows["promisify custom"] = () => { const f = () => {}; f[util.promisify.custom] = () => Promise.resolve("c"); return [util.promisify(f) === f[util.promisify.custom], util.promisify.custom === Symbol.for("nodejs.util.promisify.custom")]; };
rows["promisify bad"] = () => util.promisify(1);
rows["promisify bad custom"] = () => { const f = () => {}; f[util.promisify.custom] = 1; return util.promisify(f); };
rows["promisify keeps properties"] = () => { const f = function named(cb) { cb(); }; f.extra = 1; const p = util.promisify(f); return [p.name, p.extra, Object.getPrototypeOf(p) === Object.getPrototypeOf(f)]; };
rows["callbackify resolves"] = (record) => new Promise((resolve) => util.callbackify(async (x) => x + 1)(1, (err, v) => { record("cb", err, v); resolve(); }));
rows["callbackify falsy rejection"] = (record) => new Promise((resolve) => util.callbackify(() => Promise.reject(null))((err) => { record("cb", err, err.reason, err.code); resolve(); }));
rows["callbackify rejection"] = (record) => new Promise((resolve) => util.callbackify(() => Promise.reject(new Error("no")))((err) => { record("cb", err); resolve(); }));
rows["callbackify bad"] = () => util.callbackify("x");
rows["callbackify no callback"] = () => util.callbackify(async () => {})();
rows["callbackify name"] = () => [util.callbackify(async function named() {}).name, util.callbackify(async function named(a, b) {}).length];
rows["deprecate warns once"] = (record) => new Promise((resolve) => {
  const onWarning = (w) => { process.removeListener("warning", onWarning); record("warning", w.name, w.message, w.code); resolve(); };
  process.on("warning", onWarning);
  const f = util.deprecate((x) => x * 2, "old thing", "DEP_KIV_TEST");
  record("calls", f(1), f(2));
});
rows["deprecate bad"] = () => util.deprecate("x", "m");
rows["deprecate bad code"] = () => util.deprecate(() => {}, "m", 5);
rows["deprecate keeps the class"] = () => { const C = util.deprecate(class C { constructor() { this.v = 1; } }, "m"); return new C().v; };
rows["inherits"] = () => { function A() {} A.prototype.hi = () => "hi"; function B() {} util.inherits(B, A); return [new B().hi(), B.super_ === A]; };
rows["inherits bad"] = () => util.inherits(function () {}, null);
rows["inherits bad prototype"] = () => util.inherits(function () {}, Object.create(null, { prototype: { value: undefined } }));
rows["isArray"] = () => [util.isArray([]), util.isArray({})];
rows["isDeepStrictEqual arguments"] = () => util.isDeepStrictEqual();
rows["stripVTControlCharacters"] = () => util.stripVTControlCharacters("\u001b[31mred\u001b[39m \u001b]8;;http://x\u0007link\u001b]8;;\u0007");
rows["stripVTControlCharacters bad"] = () => util.stripVTControlCharacters(1);
rows["toUSVString"] = () => util.toUSVString("a\uD800b\uDFFF");
rows["styleText"] = () => util.styleText("red", "x");
rows["styleText many"] = () => util.styleText(["bold", "underline"], "x");
rows["styleText bad format"] = () => util.styleText("nope", "x");
rows["styleText bad text"] = () => util.styleText("red", 1);
rows["getSystemErrorName"] = () => [util.getSystemErrorName(-2), util.getSystemErrorName(-13), util.getSystemErrorName(-99999)];
rows["getSystemErrorName bad"] = () => util.getSystemErrorName(2);
rows["getSystemErrorMap"] = () => [util.getSystemErrorMap().get(-2), util.getSystemErrorMap() instanceof Map];
rows["TextEncoder and TextDecoder"] = () => [util.TextEncoder === TextEncoder, util.TextDecoder === TextDecoder];
rows["types is the same"] = () => util.types === require("util/types");
rows["aborted"] = () => { const c = new AbortController(); const p = util.aborted(c.signal, {}); c.abort(); return p.then((event) => [event.constructor.name, event.type]); };
rows["aborted already"] = () => util.aborted(AbortSignal.abort(), {});
rows["aborted bad resource"] = () => util.aborted(new AbortController().signal, 1);
rows["aborted bad"] = () => util.aborted({}, {});
rows["transferableAbortSignal"] = () => util.transferableAbortSignal(new AbortController().signal).aborted;
rows["transferableAbortController"] = () => util.transferableAbortController().signal.aborted;
// Marked signals through a MessagePort and structuredClone: the receiver's signal is its own and
// aborts with the sender's reason; a marked signal must be in the transfer list.
const { MessageChannel } = require("worker_threads");
const sendSignal = (signal, transfer) => new Promise((resolve, reject) => {
  const { port1, port2 } = new MessageChannel();
  port2.once("message", (received) => { port2.close(); resolve(received); });
  try { port1.postMessage({ signal }, transfer); } catch (error) { port1.close(); port2.close(); reject(error); }
});
// A received signal's channel does not hold the process open (node's as well), so a timer does
// while the row waits for the abort.
const abortReason = (signal) => new Promise((resolve) => {
  const hold = setInterval(() => {}, 1000);
  signal.addEventListener("abort", () => { clearInterval(hold); resolve(signal.reason); }, { once: true });
});
for (const bad of [1, {}, undefined, null, new AbortController()])
  rows[`transferableAbortSignal ${util.inspect(bad, { depth: 0 })}`] = () => util.transferableAbortSignal(bad);
rows["transferableAbortSignal is a new AbortSignal"] = () => {
  const signal = new AbortController().signal, marked = util.transferableAbortSignal(signal);
  return [marked instanceof AbortSignal, marked === signal, marked.aborted];
};
rows["transferableAbortSignal of an aborted signal"] = () => {
  const marked = util.transferableAbortSignal(AbortSignal.abort("why"));
  return [marked.aborted, marked.reason];
};
rows["transferableAbortSignal follows the signal"] = () => {
  const controller = new AbortController(), marked = util.transferableAbortSignal(controller.signal);
  controller.abort("later");
  return [marked.aborted, marked.reason];
};
rows["transferableAbortController's own"] = () => {
  const controller = util.transferableAbortController();
  return [Object.getPrototypeOf(controller) === AbortController.prototype, controller.signal instanceof AbortSignal, util.transferableAbortSignal(controller.signal) === controller.signal];
};
rows["transferableAbortController posted, then aborted"] = async (record) => {
  const controller = util.transferableAbortController();
  const { signal } = await sendSignal(controller.signal, [controller.signal]);
  record("received", signal instanceof AbortSignal, signal === controller.signal, signal.aborted);
  const reason = abortReason(signal);
  controller.abort(new RangeError("stop"));
  record("aborted", await reason, signal.aborted, controller.signal.aborted);
};
rows["transferableAbortController posted with the default reason"] = async () => {
  const controller = util.transferableAbortController();
  const { signal } = await sendSignal(controller.signal, [controller.signal]);
  const reason = abortReason(signal);
  controller.abort();
  const got = await reason;
  return [got.name, got.message, got instanceof DOMException];
};
rows["transferableAbortSignal posted once aborted"] = async () => {
  const marked = util.transferableAbortSignal(AbortSignal.abort({ why: [1] }));
  const { signal } = await sendSignal(marked, [marked]);
  return [signal.aborted, signal.reason];
};
rows["transferableAbortSignal posted twice"] = async () => {
  const controller = util.transferableAbortController();
  const first = (await sendSignal(controller.signal, [controller.signal])).signal;
  const second = (await sendSignal(controller.signal, [controller.signal])).signal;
  const reasons = Promise.all([abortReason(first), abortReason(second)]);
  controller.abort("both");
  return [first === second, await reasons];
};
rows["transferableAbortController posted without the transfer list"] = () => sendSignal(util.transferableAbortController().signal);
rows["postMessage of an unmarked AbortSignal"] = async () => {
  const { signal } = await sendSignal(new AbortController().signal);
  return [signal instanceof AbortSignal, signal];
};
rows["postMessage of an unmarked AbortSignal in the transfer list"] = () => {
  const signal = new AbortController().signal;
  return sendSignal(signal, [signal]);
};
rows["structuredClone of a marked signal"] = () => structuredClone(util.transferableAbortController().signal);
rows["structuredClone of a marked signal, transferred"] = () => {
  const signal = util.transferableAbortController().signal;
  const copy = structuredClone(signal, { transfer: [signal] });
  return [copy instanceof AbortSignal, copy === signal, copy.aborted];
};
rows["MIMEType"] = () => { const m = new util.MIMEType("text/html; charset=UTF-8; q=\"a b\""); return [m.type, m.subtype, m.essence, m.params.get("charset"), String(m), [...m.params.keys()]]; };
rows["MIMEType bad"] = () => new util.MIMEType("nope");
rows["MIMEParams"] = () => { const p = new util.MIMEParams(); p.set("a", "b"); return [p.has("a"), p.get("a"), String(p)]; };
rows["parseEnv"] = () => util.parseEnv("A=1\nB=\"two words\"\n# c\nC='x'\nexport D=4");
rows["debuglog"] = () => { const d = util.debuglog("kivdifftable"); return [typeof d, d.enabled]; };
rows["debug is debuglog"] = () => util.debug === util.debuglog;
// parseArgs, more inspect options and forms, the type checks, styleText's options.
const { parseArgs, inspect } = util;
const attemptMore = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const pa = (config) => attemptMore(() => { const r = parseArgs(config); return { values: { ...r.values }, positionals: r.positionals, tokens: r.tokens }; });
rows["parseArgs{options}"] = () => pa({ args: ["-f", "--bar", "b", "x"], options: { foo: { type: "boolean", short: "f" }, bar: { type: "string" } }, allowPositionals: true });
rows["parseArgs{strict}"] = () => [pa({ args: ["--unknown"], options: {} }), pa({ args: ["--unknown"], options: {}, strict: false }), pa({ args: ["pos"], options: {} }), pa({ args: ["--s"], options: { s: { type: "string" } } }), pa({ args: ["--b=1"], options: { b: { type: "boolean" } } })];
rows["parseArgs{tokens}"] = () => pa({ args: ["-ab", "--c=3", "--", "--d"], options: { a: { type: "boolean", short: "a" }, b: { type: "boolean", short: "b" }, c: { type: "string" } }, tokens: true, allowPositionals: true });
rows["parseArgs{multiple}{default}"] = () => [pa({ args: ["--m", "1", "--m", "2"], options: { m: { type: "string", multiple: true } } }), pa({ args: [], options: { d: { type: "string", default: "x" }, e: { type: "boolean", default: true }, f: { type: "string", multiple: true, default: ["a"] } } })];
rows["parseArgs{allowNegative}"] = () => [pa({ args: ["--no-color"], options: { color: { type: "boolean" } }, allowNegative: true }), pa({ args: ["--no-color"], options: { color: { type: "boolean" } } })];
rows["parseArgs bad"] = () => [pa({ args: "x" }), pa({ options: { a: { type: "number" } }, args: [] }), pa({ options: { a: { type: "string", short: "ab" } }, args: [] }), pa({ options: { a: { type: "string", default: 1 } }, args: [] }), pa({ args: ["-x"], options: { a: { type: "string", short: "a" } } }), pa({ args: ["--a"], options: { a: { type: "boolean", multiple: "x" } } }), pa({ args: ["-a", "-b"], options: { a: { type: "string", short: "a" }, b: { type: "boolean", short: "b" } } })];
rows["parseArgs short groups"] = () => [pa({ args: ["-abc"], options: { a: { type: "boolean", short: "a" }, b: { type: "boolean", short: "b" }, c: { type: "string", short: "c" } } }), pa({ args: ["-cfoo"], options: { c: { type: "string", short: "c" } } }), pa({ args: ["-"], options: {}, allowPositionals: true })];
const optionSample = { a: [1, 2, { b: new Map([[1, { c: new Set([1, 2]) }]]) }], s: "x".repeat(30), n: 1234567.891, big: 12345678901234567890n, f() {}, sym: Symbol("q"), [Symbol("k")]: 1, d: new Date(0), r: /x/g, e: null, u: undefined };
for (const [label, options] of Object.entries({
  "breakLength": { breakLength: 20 }, "compact false": { compact: false }, "compact 1": { compact: 1 }, "sorted": { sorted: true }, "depth 0": { depth: 0 },
  "maxArrayLength": { maxArrayLength: 1 }, "maxStringLength": { maxStringLength: 5 }, "numericSeparator": { numericSeparator: true }, "showHidden": { showHidden: true },
  "colors": { colors: true }, "getters": { getters: true }, "sorted fn": { sorted: (a, b) => (a < b ? 1 : -1) }, "breakLength Infinity": { breakLength: Infinity, compact: 3 },
})) rows[`inspect{${Object.keys(options)[0]}} ${label}`] = () => inspect(optionSample, options);
rows["inspect{showProxy}"] = () => { const p = new Proxy({ a: 1 }, { get: () => 5 }); return [inspect(p), inspect(p, { showProxy: true }), inspect(new Proxy(function f() {}, {}), { showProxy: true })]; };
rows["inspect classes"] = () => [inspect(class A {}), inspect(class B extends Array {}), inspect(new (class C { #p = 1; x = 2; })()), inspect(Object.create(null)), inspect(new (class D extends Map {})()), inspect(function* g() {}), inspect(async () => {}), inspect(async function* ag() {})];
rows["inspect special"] = () => [inspect(new Error("e").name), inspect(Object.assign(new Error("m"), { code: "X" })).split("\n")[0], inspect([, 1, , ]), inspect(new Array(5)), inspect(-0), inspect([new WeakMap(), new WeakSet()]), inspect(new ArrayBuffer(3)), inspect(new DataView(new ArrayBuffer(2))), inspect(Promise.resolve(3)), inspect(Promise.reject(3).catch(() => {}) && 1), inspect(new Uint8Array([1, 2])), inspect(Buffer.from("ab")), inspect(new URL("http://a/b")), inspect(globalThis.process.env.NOPE)];
rows["inspect strings"] = () => [inspect("a'b"), inspect("a'b\"c"), inspect("a'b\"c`d"), inspect("\n\t\u0001"), inspect("x".repeat(100)), inspect(["a\nb".repeat(3)]), inspect("é☃💩"), inspect("\ud800")];
rows["inspect numbers"] = () => [inspect(1e21), inspect(123456789.123, { numericSeparator: true }), inspect(-1234n, { numericSeparator: true }), inspect(0.0000001), inspect([1.5, -0, NaN, Infinity])];
rows["inspect circular"] = () => { const a = { b: {} }; a.b.a = a; a.self = a; const arr = [1]; arr.push(arr); return [inspect(a), inspect(arr), inspect(new Map([[1, a]]))]; };
rows["inspect getters"] = () => { const o = { get a() { return 1; }, set b(v) {}, get c() { return 1; }, set c(v) {} }; return [inspect(o), inspect(o, { getters: true }), inspect(o, { getters: "get" }), inspect(o, { getters: "set" }), inspect({ get t() { throw new Error("no"); } }, { getters: true })]; };
const typeNames = ["isAnyArrayBuffer", "isArrayBuffer", "isArrayBufferView", "isArgumentsObject", "isAsyncFunction", "isBigInt64Array", "isBigIntObject", "isBooleanObject", "isBoxedPrimitive", "isDataView", "isDate", "isExternal", "isFloat32Array", "isGeneratorFunction", "isGeneratorObject", "isInt8Array", "isMap", "isMapIterator", "isModuleNamespaceObject", "isNativeError", "isNumberObject", "isPromise", "isProxy", "isRegExp", "isSet", "isSetIterator", "isSharedArrayBuffer", "isStringObject", "isSymbolObject", "isTypedArray", "isUint8Array", "isUint8ClampedArray", "isWeakMap", "isWeakSet", "isKeyObject", "isCryptoKey"];
const samples = [new ArrayBuffer(1), new SharedArrayBuffer(1), new Uint8Array(1), new DataView(new ArrayBuffer(1)), (function () { return arguments; })(), async () => {}, function* () {}, (function* () {})(), Object(1n), Object(true), Object(1), Object("s"), Object(Symbol()), new Date(), new Map(), new Map().keys(), new Set(), new Set().values(), new Error(), Promise.resolve(), new Proxy({}, {}), /x/, new WeakMap(), new WeakSet(), new Float32Array(1), new BigInt64Array(1), new Uint8ClampedArray(1), {}, Object.create(Error.prototype)];
rows["types"] = () => typeNames.map((name) => [name, samples.map((sample) => (util.types[name](sample) ? 1 : 0)).join("")]);
rows["types bad"] = () => [attemptMore(() => util.types.isDate()), attemptMore(() => util.types.isKeyObject(1)), typeof util.types.isExternal];
rows["styleText forms"] = () => [attemptMore(() => util.styleText("red", "x")), attemptMore(() => util.styleText("nope", "x")), attemptMore(() => util.styleText("red", 1)), attemptMore(() => util.styleText([], "x")), attemptMore(() => util.styleText("none", "x")), attemptMore(() => util.styleText("red", "x", { validateStream: false })), attemptMore(() => util.styleText("red", "x", { stream: 1 }))];
rows["format"] = () => [util.format("%d %i %f %j %s %o %O %c %%", 1.5, 2.7, "3.1", { a: 1 }, "s", [1], { b: 2 }, "css"), util.format("%s", Symbol("x")), util.format("%d", 10n), util.format("%i", "abc"), util.format(1, 2), util.format("%s %s", "only"), util.format("%j", (() => { const c = {}; c.c = c; return c; })()), util.format("%s", { toString() { return "custom"; } }), util.format("%s", new Error("err")).split("\n")[0], util.format("%s", -0), util.format("%d", -0), util.format("%s", [1, [2, [3, [4]]]]), util.format("%s", null, undefined)];
rows["isDeepStrictEqual"] = () => [[{ a: 1 }, { a: 1 }], [[1], ["1"]], [new Set([{}]), new Set([{}])], [NaN, NaN], [0, -0], [new Date(1), new Date(1)], [Object.create(null), {}]].map(([a, b]) => util.isDeepStrictEqual(a, b));
rows["inspect Symbol.toStringTag"] = () => [inspect({ [Symbol.toStringTag]: "Tag" }), inspect(new (class X { get [Symbol.toStringTag]() { return "Y"; } })()), inspect(Object.create(null, { [Symbol.toStringTag]: { value: "Z" } }))];
rows["isDeepStrictEqual URL"] = () => [[new URL("http://a"), new URL("http://b")], [new URL("http://a/"), new URL("http://a")], [[new URL("file:///x")], [new URL("file:///y")]]].map(([a, b]) => util.isDeepStrictEqual(a, b));
// %s calls the toString of the runtime's own classes (Buffer, URL, URLSearchParams), which node
// does not count among the language's built-ins; a language built-in or a plain object is inspected.
rows["format %s runtime classes"] = () => [Buffer.from("hi"), new URL("http://a/b?c"), new URLSearchParams("a=1&b=2"), new Map([[1, 2]]), new Date(0), [1, [2]], { a: 1 }, new (class K { toString() { return "own"; } })(),
  Object.assign(Object.create(null), { x: 1 }), new Uint8Array([1])].map((value) => util.format("%s", value));
const differences = {
  "postMessage of an unmarked AbortSignal in the transfer list": "an object that cannot be transferred fails with a DataCloneError, as the Web's structured clone says; node throws TypeError ERR_INVALID_TRANSFER_OBJECT",
  "styleText many": "a list of formats is coloured only where the stream takes colours, as a single format is; node 20 colours a list always, a fault node 22 mends",
  "inspect{showHidden} array buffers { showHidden: true }": "the engine orders SharedArrayBuffer.prototype's getters growable before maxByteLength",
  "deprecate bad": "the engine's own message for a prototype that is not an object",
  "MIMEType bad": "the MIME syntax error writes the input without quotes",
  "types own keys": "util.types also has isEventTarget and isFloat16Array",
  "transferableAbortController posted with the default reason": "the receiver gets the AbortError DOMException; node 20 clones its DOMException as an empty object",
  "transferableAbortSignal follows the signal": "kiv's marked signal follows the one given; node's is a copy taken at the call that never aborts",
};
const knownDifferences = {
};
// What counts as a URL for inspect: a URL or a subclass's instance, not an object with an href.
rows["inspect URLs and href holders"] = () => {
  class Link extends URL {}
  const hrefGetter = { get href() { return "http://a/"; } };
  return [inspect(new URL("http://a/b?c#d")).split("\n")[0], inspect(new Link("http://a/")).split("\n")[0], inspect({ href: "http://a/" }),
    inspect(hrefGetter), inspect([new URL("file:///x")], { depth: 0 })];
};
module.exports = { module: "util", rows, differences, knownDifferences };
