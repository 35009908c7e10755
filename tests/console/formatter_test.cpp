// The console formatter's output for each kind of value, plain and coloured, format strings, and the
// inspect options reader.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../engine/engine_fixture.h"
#include "console/formatter.h"

namespace kiv {
namespace {

// Evaluates a script, formats its value into a string and hands that back, so that most tests are
// tables of scripts and expected text.
class FormatterTest : public test::EngineTest {
protected:
    // The script's value printed as console.log prints one value.
    std::string print(std::string_view script, bool colors = false, uint16_t depth = 2)
    {
        EncodedJSValue value = eval_ok(script);
        return print_values({ value }, colors, depth);
    }

    // Level 3 is the ordinary message form; the error-level test passes 2 to get the red one. The
    // status check sits here, so a script that makes formatting throw fails its test even when the
    // text happens to match.
    std::string print_values(const std::vector<EncodedJSValue>& values, bool colors = false, uint16_t depth = 2, uint8_t level = 3)
    {
        ConsoleFormatOptions options;
        options.colors = colors;
        options.max_depth = depth;
        StringFormatWriter writer;
        FormatStatus status = format_values(level, global, values.data(), values.size(), writer, options);
        EXPECT_EQ(status, FormatStatus::done);
        return writer.text;
    }

    // The elements of the script's array, as one list of console values.
    std::string print_list(std::string_view script, bool colors = false, uint8_t level = 3)
    {
        // The cast below needs a real JavaScript array, so the script has to end in one. Each
        // element becomes a separate console value, which lets the first one act as a format text.
        JSC::JSValue array = bridge::decode(eval_ok(script));
        std::vector<EncodedJSValue> values;
        auto* object = JSC::asObject(array);
        unsigned length = JSC::jsCast<JSC::JSArray*>(object)->length();
        for (unsigned i = 0; i < length; i++)
            values.push_back(bridge::encode(object->getIndex(global, i)));
        return print_values(values, colors, 2, level);
    }
};

// A script and the exact text its last expression must print as.
struct Case {
    const char* script;
    const char* text;
};

// Negative zero keeps its sign, alone and inside an array. A string at top level prints bare,
// while the boxed one shows its quotes, and a boxed number of a subclass names the class after the
// kind.
TEST_F(FormatterTest, Primitives)
{
    const Case cases[] = {
        { "42", "42" },
        { "-7", "-7" },
        { "-0", "-0" },
        { "1.5", "1.5" },
        { "1e21", "1e+21" },
        { "0.1 + 0.2", "0.30000000000000004" },
        { "NaN", "NaN" },
        { "-Infinity", "-Infinity" },
        { "123n", "123n" },
        { "-5n", "-5n" },
        { "null", "null" },
        { "undefined", "undefined" },
        { "false", "false" },
        { "Symbol('tag')", "Symbol(tag)" },
        { "Symbol()", "Symbol()" },
        { "Symbol.iterator", "Symbol(Symbol.iterator)" },
        { "'top level'", "top level" },
        { "''", "" },
        { "'caf\\u00e9'", "caf\xc3\xa9" },
        { "new Number(5)", "[Number: 5]" },
        { "class Foo extends Number {}; new Foo(5)", "[Number (Foo): 5]" },
        { "new Boolean(true)", "[Boolean: true]" },
        { "new String('ab')", "[String: \"ab\"]" },
        { "/ab+c/gi", "/ab+c/gi" },
        { "[-0, 0]", "[ -0, 0 ]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

TEST_F(FormatterTest, StringsInsideContainersAreQuotedAndEscaped)
{
    const Case cases[] = {
        { "['a\"b\\tc\\n']", "[ \"a\\\"b\\tc\\n\" ]" },
        { "['']", "[ \"\" ]" },
        { "[\"it's\"]", "[ \"it's\" ]" },
        { "['\\x01']", "[ \"\\u0001\" ]" },
        // Text with characters above U+00FF prints as its JSON text.
        { "['\\u0100\"']", "[ \"\xc4\x80\\\"\" ]" },
        { "({ s: 'str' })", "{\n  s: \"str\",\n}" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

// Neighbouring holes are counted as one item, so [1, , , 4] reports two, while a single hole has
// its own wording without a number. Extra named properties follow the elements of an array but are
// left out for an arguments object. A proxy prints as its target.
TEST_F(FormatterTest, Arrays)
{
    // Scripts that declare a const or a class use names no other row uses, as all rows run on one
    // global. The index 4294967294 is the highest an array can have; with nothing stored below it,
    // the holes before it number exactly 4294967294.
    const Case cases[] = {
        { "[]", "[]" },
        { "[1]", "[ 1 ]" },
        { "[1, 2, 3]", "[ 1, 2, 3 ]" },
        { "[1, , , 4]", "[ 1, 2 x empty items, 4 ]" },
        { "new Array(3)", "[ 3 x empty items ]" },
        { "const a = []; a[1] = 5; a", "[ empty item, 5 ]" },
        { "const b = [1, 2]; b.foo = 1; b", "[ 1, 2, foo: 1 ]" },
        { "(function () { arguments.foo = 1; return arguments })(1, 2)", "[ 1, 2 ]" },
        { "const c = [1]; c.push(c); c", "[ 1, [Circular] ]" },
        { "Array.from({ length: 11 }, (_, i) => i)", "[\n  0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n]" },
        { "[[1, 2], [3]]", "[\n  [ 1, 2 ], [ 3 ]\n]" },
        // An object met twice side by side is printed both times.
        { "const o = { x: 1 }; [o, o]", "[\n  {\n    x: 1,\n  }, {\n    x: 1,\n  }\n]" },
        { "const d = []; d[4294967294] = 1; d", "[\n  4294967294 x empty items, 1\n]" },
        { "new Proxy([1, 2], {})", "[ 1, 2 ]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

TEST_F(FormatterTest, LongArraysStopAfterOneHundredElements)
{
    // One element more than the limit: 0 to 99 print and the last one is only counted.
    std::string text = print("Array.from({ length: 101 }, (_, i) => i)");
    EXPECT_EQ(text.substr(0, 6), "[\n  0,");
    EXPECT_NE(text.find("98, 99,\n  ... 1 more items\n]"), std::string::npos) << text;
    // Lines are packed to about 80 columns.
    EXPECT_NE(text.find("\n  23, 24,"), std::string::npos) << text;
}

// The element count is part of the name even when it is zero. Elements print as the numbers they
// read back as, so 1.1 stored in 32 bits shows its rounding error. An ArrayBuffer and a DataView
// print their bytes.
TEST_F(FormatterTest, TypedArraysAndBuffers)
{
    const Case cases[] = {
        { "new Uint8Array(3)", "Uint8Array(3) [ 0, 0, 0 ]" },
        { "new Float64Array(0)", "Float64Array(0) []" },
        { "new BigInt64Array([5n])", "BigInt64Array(1) [ 5n ]" },
        { "new BigUint64Array([18446744073709551615n])", "BigUint64Array(1) [ 18446744073709551615n ]" },
        { "new Int16Array([-2, 300])", "Int16Array(2) [ -2, 300 ]" },
        { "new Float32Array([0.5, 1.1])", "Float32Array(2) [ 0.5, 1.100000023841858 ]" },
        { "new Float64Array([NaN, -0, Infinity])", "Float64Array(3) [ NaN, -0, Infinity ]" },
        { "new ArrayBuffer(2)", "ArrayBuffer(2) [ 0, 0 ]" },
        { "new DataView(new Uint8Array([1, 2, 3]).buffer)", "DataView(3) [ 1, 2, 3 ]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;

    // Typed arrays have a longer limit than ordinary ones: of 600 elements 513 print and 87 are
    // counted. Comparing just the two ends of the text keeps the expectation short.
    std::string long_array = print("new Uint8Array(600)");
    EXPECT_EQ(long_array.substr(0, 21), "Uint8Array(600) [ 0, ");
    EXPECT_EQ(long_array.substr(long_array.size() - 16), "0, ... 87 more ]");
}

// Accessors are named, not called, so the getter that throws does no harm. Keys that are not plain
// identifiers are quoted, index keys included. Symbol keys come after string keys even when they
// were defined first, as the tagged object shows: its tag serves as the name and is then listed
// again after a.
TEST_F(FormatterTest, Objects)
{
    const Case cases[] = {
        { "({})", "{}" },
        { "Object.create(null)", "[Object: null prototype] {}" },
        { "class Foo {}; new Foo", "Foo {}" },
        { "class Bar { constructor() { this.x = 1 } }; new Bar", "Bar {\n  x: 1,\n}" },
        { "({ a: 1 })", "{\n  a: 1,\n}" },
        { "({ a: 1, 'b-c': 2, $x_1: 3, 'has space': 4 })", "{\n  a: 1,\n  \"b-c\": 2,\n  $x_1: 3,\n  \"has space\": 4,\n}" },
        // Every own enumerable name shows, `length` and `constructor` too.
        { "({ constructor: 1, a: 2 })", "{\n  constructor: 1,\n  a: 2,\n}" },
        { "({ length: 5 })", "{\n  length: 5,\n}" },
        { "({ length: 2, 0: 'a', 1: 'b' })", "{\n  \"0\": \"a\",\n  \"1\": \"b\",\n  length: 2,\n}" },
        { "class Q { length = 3 }; new Q", "Q {\n  length: 3,\n}" },
        { "({ [Symbol('s')]: 1, [Symbol()]: 2 })", "{\n  [Symbol(s)]: 1,\n  [Symbol()]: 2,\n}" },
        { "({ get a() { throw 1 }, set b(v) {}, get c() { return 1 }, set c(v) {} })", "{\n  a: [Getter],\n  b: [Setter],\n  c: [Getter/Setter],\n}" },
        { "const s = {}; s.self = s; s", "{\n  self: [Circular],\n}" },
        { "({ n: null, u: undefined, f() {} })", "{\n  n: null,\n  u: undefined,\n  f: [Function: f],\n}" },
        // Nested containers each open their own lines, every object ending with a comma.
        { "({ list: [{ a: 1 }] })", "{\n  list: [\n    {\n      a: 1,\n    }\n  ],\n}" },
        { "({ m: new Map([[1, 2]]), s: new Set(['x']) })", "{\n  m: Map(1) {\n    1: 2,\n  },\n  s: Set(1) {\n    \"x\",\n  },\n}" },
        { "({ [Symbol.toStringTag]: 'Tagged' , a: 1 })", "Tagged {\n  a: 1,\n  [Symbol(Symbol.toStringTag)]: \"Tagged\",\n}" },
        { "new Date(0)", "1970-01-01T00:00:00.000Z" },
        { "new Date(NaN)", "Invalid Date" },
        { "globalThis", "[Global Object]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

// The outermost object is at depth 0. With the usual limit of 2 the objects under a and b still
// open, at depths 1 and 2, and the one under c at depth 3 shrinks to its class name. With a limit
// of 0 only the outermost opens.
TEST_F(FormatterTest, DepthLimit)
{
    EXPECT_EQ(print("({ a: { b: { c: { d: 1 } } } })"), "{\n  a: {\n    b: {\n      c: [Object ...],\n    },\n  },\n}");
    EXPECT_EQ(print("class Deep {}; ({ a: { b: { c: new Deep } } })"), "{\n  a: {\n    b: {\n      c: [Deep ...],\n    },\n  },\n}");
    EXPECT_EQ(print("({ a: { b: 1 } })", false, 0), "{\n  a: [Object ...],\n}");
    EXPECT_EQ(print("({ a: { b: { c: { d: 1 } } } })", false, ConsoleFormatOptions::unlimited_depth),
        "{\n  a: {\n    b: {\n      c: {\n        d: 1,\n      },\n    },\n  },\n}");
}

// A filled Map or Set shows its size and an empty one does not. A WeakMap cannot be enumerated, so
// it prints as if empty. Map entries read as key and value, but an entries iterator yields pairs,
// which print as arrays. The space after an iterator's opening brace is part of the expected text.
TEST_F(FormatterTest, Collections)
{
    const Case cases[] = {
        { "new Map([[1, 'a'], ['b', {}]])", "Map(2) {\n  1: \"a\",\n  \"b\": {},\n}" },
        { "new Map()", "Map {}" },
        { "new WeakMap()", "WeakMap {}" },
        { "new Set([1, 2])", "Set(2) {\n  1,\n  2,\n}" },
        { "new Set()", "Set {}" },
        { "new Set([1, 2]).values()", "SetIterator { \n  1,\n  2,\n}" },
        { "new Map([[1, 2]]).entries()", "MapIterator { \n  [ 1, 2 ],\n}" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

// Values whose form follows node's: boxed symbols and BigInts, and subclasses of the built-in
// collections, which name their class before the kind.
TEST_F(FormatterTest, BoxedValuesAndSubclassesKeepWhatTheyHold)
{
    // A subclass shows its count even at zero, unlike a plain empty Set, except for the WeakMap,
    // which has no size to show. For arrays the class name and count stand in front without naming
    // the kind. With a null prototype the text says so and still gives the length and the
    // elements.
    const Case cases[] = {
        { "Object(Symbol('a'))", "[Symbol: Symbol(a)]" },
        { "Object(Symbol())", "[Symbol: Symbol()]" },
        { "Object(5n)", "[BigInt: 5n]" },
        { "[Object(-1n)]", "[ [BigInt: -1n] ]" },
        { "class S1 extends Set {}; new S1([1])", "S1(1) [Set] {\n  1,\n}" },
        { "class S2 extends Set {}; new S2()", "S2(0) [Set] {}" },
        { "class M1 extends Map {}; new M1([[1, 2]])", "M1(1) [Map] {\n  1: 2,\n}" },
        { "class W1 extends WeakMap {}; new W1()", "W1 [WeakMap] {}" },
        { "class A1 extends Array {}; A1.from([1, 2])", "A1(2) [ 1, 2 ]" },
        { "class A2 extends Array {}; new A2()", "A2(0) []" },
        { "Object.setPrototypeOf([1, 2], null)", "[Array(2): null prototype] [ 1, 2 ]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

// Holes are skipped at the cost of the elements that exist, sparse arrays included.
TEST_F(FormatterTest, SparseArrays)
{
    // The first row counts five holes before index 5, then 1000000 - 5 - 1 = 999994, then
    // 3000000000 - 1000000 - 1 = 2998999999. In the second row the accessor at index 10 counts as
    // an element and is not called.
    const Case cases[] = {
        { "const s1 = []; s1[5] = 1; s1[1000000] = 2; s1[3000000000] = 3; s1", "[\n  5 x empty items, 1, 999994 x empty items, 2, 2998999999 x empty items, 3\n]" },
        { "const s2 = [1, 2, 3]; Object.defineProperty(s2, 10, { get() { return 9 }, enumerable: true }); s2[2000000] = 4; s2",
            "[\n  1, 2, 3, 7 x empty items, [Getter], 1999989 x empty items, 4\n]" },
        { "const s3 = new Array(1e6); s3[999999] = 1; s3", "[\n  999999 x empty items, 1\n]" },
        { "const s4 = []; s4[2e6] = 1; s4.extra = true; s4", "[\n  2000000 x empty items, 1,\n  extra: true\n]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;

    // 300 elements a thousand indexes apart, stored out of order in the sparse map: the first
    // hundred print in index order, then the count of the rest (the holes before the next element
    // follow it).
    std::string spread = print("const s5 = []; for (let i = 299; i >= 0; i--) s5[i * 1000] = i; s5");
    // The loop stores from the highest index down, so index order in the output cannot come from
    // the order of insertion.
    EXPECT_EQ(spread.substr(0, 27), "[\n  0, 999 x empty items, 1") << spread;
    // The last element printed sits at index 99000 and the next at 100000, which leaves 999 holes
    // between them. The length is 299001, so 299001 - 100000 = 199001 items remain from that next
    // element on, its later holes included.
    EXPECT_NE(spread.find("98, 999 x empty items, 99,\n  ... 199001 more items, 999 x empty items\n]"), std::string::npos) << spread;
}

TEST_F(FormatterTest, PrintingAnIteratorDoesNotAdvanceIt)
{
    // The iterator is kept on the global object so that a second script can reach it after the
    // printing. One value is taken beforehand, so printing starts at 2.
    EncodedJSValue iterator = eval_ok("globalThis.it = new Set([1, 2, 3]).values(); it.next(); it");
    EXPECT_EQ(print_values({ iterator }), "SetIterator { \n  2,\n  3,\n}");
    // Had printing consumed the iterator, this would be undefined instead of 2.
    EXPECT_EQ(text_of(eval_ok("it.next().value")), "2");
}

// The word before the name follows the prototype: an async function set to a null prototype or to
// Function.prototype prints as a plain Function, and one given the prototype of K prints as K. A
// class names its parent only when that parent is itself written as a class, so extending Plain or
// Array adds nothing.
TEST_F(FormatterTest, FunctionsClassesPromisesProxies)
{
    // An own name property wins when it is a non-empty string. An empty one falls back to the name
    // in the source, as with 'named', and a number or a deleted name on a bound function leaves no
    // name at all. Promises show their state but not their value; the rejected one gets a handler
    // so that it does not count as unhandled.
    const Case cases[] = {
        { "(function foo() {})", "[Function: foo]" },
        { "(() => {})", "[Function]" },
        { "(async function bar() {})", "[AsyncFunction: bar]" },
        { "(async () => {})", "[AsyncFunction]" },
        { "(function* gen() {})", "[GeneratorFunction: gen]" },
        { "class A {}; A", "[class A]" },
        { "class A1 {}; class B extends A1 {}; B", "[class B extends A1]" },
        { "class A2 {}; (class extends A2 {})", "[class (anonymous) extends A2]" },
        { "(class {})", "[class (anonymous)]" },
        { "function Plain() {}; class C extends Plain {}; C", "[class C]" },
        { "Object", "[Function: Object]" },
        { "(async function* () {})", "[AsyncGeneratorFunction]" },
        { "const f = function () {}; f.bind(null)", "[Function: bound f]" },
        { "(() => {}).bind(null)", "[Function: bound ]" },
        { "const g = function () {}; g.bind(null).bind(null)", "[Function: bound bound g]" },
        { "const f2 = function () {}; const b = f2.bind(null); b.name; b", "[Function: bound f2]" },
        { "function f4() {}; const c = f4.bind(null); delete c.name; c", "[Function]" },
        { "function f5() {}; const c5 = f5.bind(null); Object.defineProperty(c5, 'name', { value: 5 }); c5", "[Function]" },
        { "function f6() {}; Object.defineProperty(f6.bind(null), 'name', { value: 'renamed' })", "[Function: renamed]" },
        { "Object.defineProperty(function named() {}, 'name', { value: '' })", "[Function: named]" },
        { "Object.setPrototypeOf(function bare() {}, null)", "[Function: bare]" },
        { "class D extends Array {}; D", "[class D]" },
        { "Object.setPrototypeOf(async function a() {}, null)", "[Function: a]" },
        { "Object.setPrototypeOf(function g() {}, {})", "[Object: g]" },
        { "class K {}; Object.setPrototypeOf(function k() {}, K.prototype)", "[K: k]" },
        { "Object.setPrototypeOf(async () => {}, Function.prototype)", "[Function]" },
        { "({ async m() {} }).m", "[AsyncFunction: m]" },
        // Own enumerable properties follow the summary (a class's static fields among them).
        { "Object.assign(function h() {}, { x: 1 })", "[Function: h] {\n  x: 1,\n}" },
        { "class S { static s = 1; static m() {} }; S", "[class S] {\n  s: 1,\n}" },
        { "const fc = () => {}; fc.self = fc; fc", "[Function: fc] {\n  self: [Circular],\n}" },
        { "Promise.resolve(1)", "Promise { <resolved> }" },
        { "new Promise(() => {})", "Promise { <pending> }" },
        { "const p = Promise.reject(1); p.catch(() => {}); p", "Promise { <rejected> }" },
        { "const r = Proxy.revocable({}, {}); r.revoke(); r.proxy", "<Revoked Proxy>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

// A string returned by the method prints without quotes, and any other value is formatted in its
// place. The depth argument is what remains: 2 at top level and 1 for a property of the outer
// object. Returning the receiver prints its own properties instead of calling the method again
// without end.
TEST_F(FormatterTest, CustomInspect)
{
    const Case cases[] = {
        { "({ [Symbol.for('nodejs.util.inspect.custom')]() { return 'custom!' } })", "custom!" },
        { "({ [Symbol.for('nodejs.util.inspect.custom')]() { return { x: 1 } } })", "{\n  x: 1,\n}" },
        { "({ [Symbol.for('nodejs.util.inspect.custom')](depth, options) { return `${depth} ${options.depth} ${options.colors}` } })", "2 2 false" },
        { "({ a: { [Symbol.for('nodejs.util.inspect.custom')](depth) { return 'at ' + depth } } })", "{\n  a: at 1,\n}" },
        // A method that returns its receiver prints the object itself.
        { "({ k: 1, [Symbol.for('nodejs.util.inspect.custom')]() { return this } })", "{\n  k: 1,\n  [Symbol(nodejs.util.inspect.custom)]: [Function: [nodejs.util.inspect.custom]],\n}" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script), c.text) << c.script;
}

// Only the beginning is compared, because stack text follows and depends on where the error was
// made.
TEST_F(FormatterTest, ErrorsStartWithTheirNameAndMessage)
{
    EXPECT_EQ(print("new Error('boom')").substr(0, 11), "Error: boom");
    EXPECT_EQ(print("new TypeError('bad')").substr(0, 14), "TypeError: bad");
    // An aggregate prints each of its errors, not itself.
    std::string aggregate = print("new AggregateError([new RangeError('one'), 'two'], 'many')");
    EXPECT_EQ(aggregate.substr(0, 15), "RangeError: one") << aggregate;
    // The string 'two' comes last because it has no stack of its own; the newline before it shows
    // that it starts a line.
    EXPECT_EQ(aggregate.substr(aggregate.size() - 4), "\ntwo") << aggregate;
    EXPECT_EQ(aggregate.find("many"), std::string::npos) << aggregate;
}

// Most coloured pieces begin with a reset, then their colour, then a reset again; the function
// summary starts directly with its colour. Numbers, booleans and null are yellow, nested strings
// green, and undefined, commas and holes dim. Brackets, plain keys and a string at top level stay
// uncoloured. The bytes are compared exactly, so changing the order of resets breaks these rows.
TEST_F(FormatterTest, ColouredForms)
{
    const Case cases[] = {
        { "[1, 'a', null, undefined, true]",
            "[ \x1b[0m\x1b[33m1\x1b[0m\x1b[0m\x1b[2m,\x1b[0m \x1b[0m\x1b[32m\"a\"\x1b[0m\x1b[0m\x1b[2m,\x1b[0m \x1b[0m\x1b[33mnull\x1b[0m"
            "\x1b[0m\x1b[2m,\x1b[0m \x1b[0m\x1b[2mundefined\x1b[0m\x1b[0m\x1b[2m,\x1b[0m \x1b[0m\x1b[33mtrue\x1b[0m ]" },
        { "({ a: 1n, [Symbol('s')]: Symbol('t') })",
            "{\n  a\x1b[0m\x1b[2m:\x1b[0m \x1b[0m\x1b[33m1n\x1b[0m\x1b[0m\x1b[2m,\x1b[0m\n  \x1b[0m\x1b[2m[\x1b[0m\x1b[34mSymbol(s)\x1b[0m\x1b[2m]:\x1b[0m "
            "\x1b[0m\x1b[34mSymbol(t)\x1b[0m\x1b[0m\x1b[2m,\x1b[0m\n}" },
        { "new Date(0)", "\x1b[0m\x1b[35m1970-01-01T00:00:00.000Z\x1b[0m" },
        { "/x/", "\x1b[0m\x1b[31m/x/\x1b[0m" },
        { "(function foo() {})", "\x1b[36m[Function: foo]\x1b[0m" },
        { "[1, , 3]", "[ \x1b[0m\x1b[33m1\x1b[0m\x1b[0m\x1b[2m,\x1b[0m \x1b[0m\x1b[2mempty item\x1b[0m\x1b[0m\x1b[2m,\x1b[0m \x1b[0m\x1b[33m3\x1b[0m ]" },
        { "Promise.resolve(1)", "Promise { \x1b[0m\x1b[36m<resolved>\x1b[0m }" },
        { "const c = [1]; c.push(c); c", "[ \x1b[0m\x1b[33m1\x1b[0m\x1b[0m\x1b[2m,\x1b[0m \x1b[0m\x1b[36m[Circular]\x1b[0m ]" },
        { "'top level'", "top level" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.script, true), c.text) << c.script;
}

// A doubled percent sign shrinks to one only while values are left: '100%%' alone stays as it is,
// and so does the '%%' that follows the last value. An unknown letter stays in the text and its
// value is appended after a space. %c takes its value and prints nothing for it.
TEST_F(FormatterTest, FormatStrings)
{
    // %d on an ordinary number keeps the leading digits of its text, not its magnitude: 2.5e21
    // gives 2 and 3e-7 gives 3. Values that hold no number, such as an object or a symbol, give
    // NaN.
    const Case cases[] = {
        { "['%s %s', 'a']", "a %s" },
        { "['100%%', 1]", "100% 1" },
        { "['100%%']", "100%%" },
        { "['%s!', 'x', '%%']", "x! %%" },
        { "['%d', 2.5e21]", "2" },
        { "['%d', 3e-7]", "3" },
        { "['%d', -7.9]", "-7" },
        { "['%i', Symbol()]", "NaN" },
        { "['%d', '42']", "42" },
        { "['%d', {}]", "NaN" },
        { "['%f', 1.5]", "1.5" },
        { "['%f', '2.25']", "2.25" },
        { "['%f', Infinity]", "Infinity" },
        { "['%x', 1]", "%x 1" },
        { "['%j', { a: [1] }]", "{\"a\":[1]}" },
        { "['%o', [1]]", "[ 1 ]" },
        { "['%O', { a: 1 }]", "{\n  a: 1,\n}" },
        { "['%cstyled', 'color: red']", "styled" },
        { "['a', 1, 'b']", "a 1 b" },
        { "['%s', Symbol('q')]", "Symbol(q)" },
        { "['%', 1]", "% 1" },
        // A BigInt prints as its integer for %d and %i, and as the number it spells for %f.
        { "['%d %i', 1n, -5n]", "1n -5n" },
        { "['%f', 1n]", "1" },
        { "['%f', 2n ** 70n]", "1.1805916207174113e+21" },
        // Only the first value is a format text; later strings print as they stand.
        { "['id', '%d', 1n]", "id %d 1n" },
        { "['a', '%s', 'b']", "a %s b" },
        { "[1, '%s', 'b']", "1 %s b" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_list(c.script), c.text) << c.script;
}

// One red span covers the whole message, separator included, instead of one per value. Without
// colours the level makes no difference to the text.
TEST_F(FormatterTest, ErrorLevelMessagesAreRedWithColours)
{
    EXPECT_EQ(print_list("['a', 'b']", true, 2), "\x1b[0m\x1b[31ma b\x1b[0m");
    EXPECT_EQ(print_list("['a', 'b']", false, 2), "a b");
}

// A writer that refuses output is not a JavaScript error, so formatting ends with the ordinary
// status and no exception. The caller learns of the failure from the writer, not from the status.
TEST_F(FormatterTest, WriteFailureStopsOutputAndStillSucceeds)
{
    class FailingWriter final : public FormatWriter {
    public:
        bool write(std::string_view bytes) override
        {
            // The count is tested before it goes up, so the first two writes pass and the third
            // and later ones are refused.
            if (writes++ >= 2)
                return false;
            text.append(bytes);
            return true;
        }
        int writes = 0;
        std::string text;
    } writer;
    EncodedJSValue value = eval_ok("({ a: 1, b: 2, c: 3 })");
    ConsoleFormatOptions options;
    EXPECT_EQ(format_values(3, global, &value, 1, writer, options), FormatStatus::done);
    // Two accepted writes reach no further than the opening brace and the indent of the first
    // property.
    EXPECT_EQ(writer.text, "{\n  ");
}

TEST_F(FormatterTest, GetterExceptionsDoNotEscapeAndCustomInspectThrowsAreReported)
{
    EncodedJSValue value = eval_ok("({ [Symbol.for('nodejs.util.inspect.custom')]() { throw new Error('no') } })");
    ConsoleFormatOptions options;
    StringFormatWriter writer;
    // Unlike a refused write, an error thrown by the custom method changes the status, and the
    // exception stays pending on the global for the caller to take.
    EXPECT_EQ(format_values(3, global, &value, 1, writer, options), FormatStatus::exception);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

// 200000 nested arrays with no depth limit exhaust the native stack allowance long before the
// innermost one is reached. What happens then depends on a single switch.
TEST_F(FormatterTest, DeepStructureStopsQuietlyOrThrows)
{
    EncodedJSValue value = eval_ok("let deep = []; for (let i = 0; i < 200000; i++) deep = [deep]; deep");
    {
        // By default the output is cut short without an exception; the failed flag is the one sign
        // that the text is incomplete, since the status still says done.
        Formatter formatter(global);
        formatter.max_depth = ConsoleFormatOptions::unlimited_depth;
        StringFormatWriter writer;
        EXPECT_EQ(formatter.print_value(writer, value, false), FormatStatus::done);
        EXPECT_TRUE(formatter.failed);
        EXPECT_FALSE(JSGlobalObject__hasException(global));
    }
    {
        // A new formatter, so that the failed flag of the first run plays no part. With the switch
        // on, the same value ends in a pending exception and the matching status.
        Formatter formatter(global);
        formatter.max_depth = ConsoleFormatOptions::unlimited_depth;
        formatter.throw_on_stack_overflow = true;
        StringFormatWriter writer;
        EXPECT_EQ(formatter.print_value(writer, value, false), FormatStatus::exception);
        EXPECT_TRUE(JSGlobalObject__hasException(global));
        clear_all();
    }
}

// The flags change the answer for the same value: one ignores the custom inspect method, another
// lets the global object have its own tag. The fragment mark counts only as the registered symbol;
// a fresh symbol with the same description leaves a plain object.
TEST_F(FormatterTest, Classification)
{
    struct TagCase {
        const char* script;
        FormatTag tag;
        uint8_t flags;
    };
    const TagCase cases[] = {
        { "/x/", FormatTag::String, 0 },
        { "new Date()", FormatTag::JsonText, 0 },
        { "(function () { return arguments })()", FormatTag::Array, 0 },
        { "({ $$typeof: Symbol.for('react.fragment') })", FormatTag::JSX, 0 },
        { "({ $$typeof: Symbol('react.fragment') })", FormatTag::Object, 0 },
        { "({ [Symbol.for('nodejs.util.inspect.custom')]() {} })", FormatTag::CustomInspect, 0 },
        { "({ [Symbol.for('nodejs.util.inspect.custom')]() {} })", FormatTag::Object, format_flag_no_custom_inspect },
        { "new Proxy({}, {})", FormatTag::Proxy, 0 },
        { "globalThis", FormatTag::Object, 0 },
        { "globalThis", FormatTag::GlobalObject, format_flag_show_global },
        { "Object", FormatTag::Object, 0 },
        { "new WeakSet()", FormatTag::Set, 0 },
    };
    for (const TagCase& c : cases) {
        FormatTagResult result;
        // Stops the test on failure, since a tag from a failed call says nothing about the value.
        ASSERT_TRUE(Formatter::tag_of_value(eval_ok(c.script), global, c.flags, result)) << c.script;
        EXPECT_EQ(result.tag, c.tag) << c.script;
    }

    // This handler throws on every property read, so a single lookup on the proxy would make the
    // call fail.
    EncodedJSValue throwing = eval_ok("new Proxy({}, { get() { throw new Error('trap') } })");
    FormatTagResult result;
    // A proxy's custom inspect method is never looked up, so its trap does not run.
    EXPECT_TRUE(Formatter::tag_of_value(throwing, global, 0, result));
    EncodedJSValue getter = eval_ok("({ get [Symbol.for('nodejs.util.inspect.custom')]() { throw new Error('lookup') } })");
    EXPECT_FALSE(Formatter::tag_of_value(getter, global, 0, result));
    // The failed call leaves this tag behind although the value is no proxy, so the return value
    // has to be checked before the tag is used.
    EXPECT_EQ(result.tag, FormatTag::RevokedProxy);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

// Reads the options as an inspect call passes them: an object, a bare number for the depth, or a
// depth and a colour flag side by side. A refused value leaves an Error pending and returns false.
TEST_F(FormatterTest, InspectOptions)
{
    struct OptionCase {
        const char* script;
        uint16_t depth;
        const char* error;
    };
    // The depth ends up in 16 bits, so 100000 and both infinities become 65535. 2 ** 31 is refused
    // instead, as it no longer fits a signed 32-bit integer. Null and a string are passed over and
    // the default of 2 stays, whereas console.dir takes null to mean no limit. Rows with an error
    // do not compare the depth.
    const OptionCase cases[] = {
        { "({ depth: 0 })", 0, nullptr },
        { "({ depth: 5 })", 5, nullptr },
        { "({ depth: 100000 })", 65535, nullptr },
        { "({ depth: Infinity })", 65535, nullptr },
        { "({ depth: -Infinity })", 65535, nullptr },
        { "({ depth: null })", 2, nullptr },
        { "({ depth: '3' })", 2, nullptr },
        { "({ depth: -1 })", 2, "expected depth to be greater than or equal to 0, got -1" },
        { "({ depth: 1.5 })", 2, "expected depth to be an integer, got 1.5" },
        { "({ depth: NaN })", 2, "expected depth to be an integer, got NaN" },
        { "({ depth: 2 ** 31 })", 2, "expected depth to be an integer, got 2147483648" },
        { "4", 4, nullptr },
    };
    for (const OptionCase& c : cases) {
        EncodedJSValue argument = eval_ok(c.script);
        ConsoleFormatOptions options;
        bool ok = options.from_inspect_arguments(global, &argument, 1);
        EXPECT_EQ(ok, c.error == nullptr) << c.script;
        if (c.error) {
            // Taking the exception also removes it from the global, so the next row starts with
            // none pending.
            JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
            ASSERT_NE(exception, nullptr) << c.script;
            EXPECT_EQ(text_of(Exception__value(exception)), std::string("Error: ") + c.error) << c.script;
        } else {
            EXPECT_EQ(options.max_depth, c.depth) << c.script;
        }
    }

    // The flags go by JavaScript truthiness, so 1, a non-empty string and an empty object all
    // switch them on.
    EncodedJSValue flags = eval_ok("({ colors: 1, sorted: 'yes', compact: {} })");
    ConsoleFormatOptions options;
    ASSERT_TRUE(options.from_inspect_arguments(global, &flags, 1));
    EXPECT_TRUE(options.colors);
    EXPECT_TRUE(options.sorted);
    EXPECT_TRUE(options.compact);

    // A number in first place is the depth and the second argument then sets the colours.
    EncodedJSValue pair[2] = { eval_ok("3"), eval_ok("true") };
    ConsoleFormatOptions legacy;
    ASSERT_TRUE(legacy.from_inspect_arguments(global, pair, 2));
    EXPECT_EQ(legacy.max_depth, 3);
    EXPECT_TRUE(legacy.colors);
}

// Sorting applies at every level, so c comes before d inside a as well. The compact form puts
// everything on one line and drops the comma after the last property. Here a string at top level
// is quoted, unlike in a console message.
TEST_F(FormatterTest, SortedAndCompactOptions)
{
    EncodedJSValue value = eval_ok("({ b: 1, a: { d: 2, c: 3 } })");
    ConsoleFormatOptions options;
    options.sorted = true;
    EXPECT_EQ(inspect_value(global, value, options), "{\n  a: {\n    c: 3,\n    d: 2,\n  },\n  b: 1,\n}");
    ConsoleFormatOptions compact;
    compact.compact = true;
    EXPECT_EQ(inspect_value(global, value, compact), "{ b: 1, a: { d: 2, c: 3 } }");
    EXPECT_EQ(inspect_value(global, eval_ok("'quoted'"), compact), "\"quoted\"");
}

// Gives the single-line form with quoted strings, without the caller setting up options or a
// writer.
TEST_F(FormatterTest, ValueToText)
{
    EXPECT_EQ(Formatter::value_to_text(global, eval_ok("({ a: [1, 'x'] })")), "{ a: [ 1, \"x\" ] }");
    EXPECT_EQ(Formatter::value_to_text(global, eval_ok("'quoted'")), "\"quoted\"");
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// This second classifier draws its lines elsewhere than the formatter's own: an arguments object
// and a date are Other, a class is told apart from a function, and a boxed number counts as a
// Double. The fragment mark makes a value JSX, but the transitional element mark does not.
TEST_F(FormatterTest, CoarseClassification)
{
    using T = ConsoleFormatter::Tag;
    struct TagCase {
        const char* script;
        T tag;
    };
    const TagCase cases[] = {
        { "undefined", T::Undefined },
        { "3", T::Integer },
        { "3.5", T::Double },
        { "/x/", T::String },
        { "new Number(1)", T::Double },
        { "[1]", T::Array },
        { "(function () { return arguments })()", T::Other },
        { "Object", T::Object },
        { "(() => {})", T::Function },
        { "(class {})", T::Class },
        { "new Error('e')", T::Error },
        { "new DataView(new ArrayBuffer(1))", T::TypedArray },
        { "new WeakMap()", T::Map },
        { "new Set()", T::Set },
        { "Symbol()", T::Symbol },
        { "10n", T::BigInt },
        { "Promise.resolve()", T::Promise },
        { "new Date()", T::Other },
        { "({ $$typeof: Symbol.for('react.fragment') })", T::JSX },
        { "({ $$typeof: Symbol.for('react.transitional.element') })", T::Object },
        { "globalThis", T::Object },
    };
    for (const TagCase& c : cases)
        EXPECT_EQ(ConsoleFormatter::tag_of_value(eval_ok(c.script), global).tag, c.tag) << c.script;
    // Finding out whether a value is JSX reads its $$typeof, which can run a getter. A throw there
    // is reported as a tag of its own, with the exception left pending, so callers have to handle
    // both.
    EncodedJSValue throwing = eval_ok("({ get $$typeof() { throw new Error('no') } })");
    EXPECT_EQ(ConsoleFormatter::tag_of_value(throwing, global).tag, T::Exception);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// In the compact form iterators and maps stay on one line, and a map still shows its size.
TEST_F(FormatterTest, SingleLineIteratorsAndBytesAsText)
{
    ConsoleFormatOptions compact;
    compact.compact = true;
    EXPECT_EQ(inspect_value(global, eval_ok("new Map([[1, 2]]).keys()"), compact), "MapIterator { 1 }");
    EXPECT_EQ(inspect_value(global, eval_ok("new Set([1, 2]).values()"), compact), "SetIterator { 1, 2}");
    EXPECT_EQ(inspect_value(global, eval_ok("new Map([[1, 2], [3, 4]])"), compact), "Map(2) { 1: 2, 3: 4 }");

    // The first array is valid UTF-8: 104 is h, 0xc3 0xa9 is é and 34 is a double quote, which has
    // to come out escaped. The second begins with 0xff, a byte that never occurs in UTF-8.
    EncodedJSValue bytes = eval_ok("new Uint8Array([104, 0xc3, 0xa9, 34])");
    EncodedJSValue invalid = eval_ok("new Uint8Array([0xff, 0x41])");
    // Each setting gets its own formatter. The option changes the valid bytes to text, while the
    // invalid ones print as a list of numbers either way.
    for (bool as_text : { false, true }) {
        Formatter formatter(global);
        formatter.bytes_as_string = as_text;
        StringFormatWriter writer;
        ASSERT_EQ(formatter.print_value(writer, bytes, false), FormatStatus::done);
        EXPECT_EQ(writer.text, as_text ? "\"h\xc3\xa9\\\"\"" : "Uint8Array(4) [ 104, 195, 169, 34 ]");
        // The writer appends, so without this the second value would follow the text of the first.
        writer.text.clear();
        ASSERT_EQ(formatter.print_value(writer, invalid, false), FormatStatus::done);
        EXPECT_EQ(writer.text, "Uint8Array(2) [ 255, 65 ]");
    }
}

}  // namespace
}  // namespace kiv
