/*
 * Checks the loose and strict deep comparisons on pairs of script values. A case is the body of a
 * script function that returns [left, right]; equals evaluates it, unpacks the pair, calls the
 * chosen comparison and also requires that no exception is left pending. One table runs through
 * both modes and both orders. Separate tests hold the pairs whose answer depends on the side, and
 * those with a throwing getter, extreme nesting or empty values, which call the bridge directly.
 */
#include "engine/deep_equality.h"

#include <string>

#include "engine_fixture.h"

namespace kiv {
namespace {

class DeepEqualityTest : public test::EngineTest {
protected:
    // Evaluates `[left, right]` from the two sources (with a shared prelude) and compares.
    bool equals(std::string_view prelude, bool strict)
    {
        // The arrow function gives each source its own scope. Many sources declare the same const
        // or class names, and at the top level of one global object the second declaration would
        // be a syntax error. If the source throws, eval_ok has already recorded a failure, so the
        // early false below cannot pass for an expected inequality.
        EncodedJSValue pair = eval_ok(std::string("(() => { ") + std::string(prelude) + " })()");
        if (!pair)
            return false;
        // getIndexQuickly reads the storage without the checks of a normal property read, so a
        // source must return a real array with both slots filled.
        auto* array = JSC::jsCast<JSC::JSArray*>(bridge::decode(pair));
        EncodedJSValue left = bridge::encode(array->getIndexQuickly(0));
        EncodedJSValue right = bridge::encode(array->getIndexQuickly(1));
        bool result = strict ? JSValue__strictDeepEquals(left, right, global) : JSValue__deepEquals(left, right, global);
        // A comparison that throws also returns false. Without this check, such a throw would pass
        // in every case that expects the pair to be unequal.
        EXPECT_FALSE(JSGlobalObject__hasException(global)) << prelude;
        return result;
    }
};

// Strict mode rejects some pairs that loose mode accepts: a property set to undefined against a
// missing one, a hole against undefined in an array, and instances of different classes with equal
// fields. Neither mode implies the other, though. In floating-point typed arrays, loose mode takes
// 0 and -0 as equal and NaN as different from itself, while strict mode does the reverse. Outside
// typed arrays, both modes match NaN with NaN and keep 0 apart from -0.
struct Case {
    // Statements may come before the return, as the source becomes a function body. It must end by
    // returning an array of two elements.
    const char* source;  // body of a function returning [left, right]
    bool loose;
    bool strict;
};

// Every case is also checked with the two sides swapped, except where the order matters (marked).
const Case cases[] = {
    // primitives
    {"return [NaN, NaN]", true, true},
    {"return [0, -0]", false, false},
    {"return [1, 1.5 - 0.5]", true, true},
    {"return [null, undefined]", false, false},
    {"return ['ab', 'a' + 'b'.repeat(1)]", true, true},
    {"return [10n, 10n]", true, true},
    {"return [10n, 10]", false, false},
    {"return [Symbol('a'), Symbol('a')]", false, false},
    {"return [{x: [NaN]}, {x: [NaN]}]", true, true},
    {"return [{x: [0]}, {x: [-0]}]", false, false},
    // objects
    {"return [{a: undefined}, {}]", true, false},
    {"return [{a: 1, b: {c: 2}}, {b: {c: 2}, a: 1}]", true, true},
    {"return [{a: 1}, {a: 2}]", false, false},
    {"return [{a: 1}, {a: 1, b: 2}]", false, false},
    {"class A { constructor() { this.x = 1 } }; class B { constructor() { this.x = 1 } }; return [new A, new B]", true, false},
    {"class A { constructor() { this.x = 1 } }; return [new A, new A]", true, true},
    {"class A { constructor() { this.x = 1 } }; return [new A, {x: 1}]", true, false},
    {"const s = Symbol('k'); return [{[s]: 1}, {[s]: 1}]", true, true},
    {"const s = Symbol('k'); return [{[s]: 1}, {[s]: 2}]", false, false},
    {"const s = Symbol('k'); return [{[s]: 1}, {}]", false, false},
    {"const o = {}; Object.defineProperty(o, 'h', {value: 1, enumerable: false}); return [o, {}]", true, true},
    {"const s = Symbol(); const o = {}; Object.defineProperty(o, s, {value: 1, enumerable: false}); return [o, {}]", true, true},
    {"return [{get a() { return {n: 1} }}, {a: {n: 1}}]", true, true},
    {"const o = Object.create(null); o.a = 1; return [o, {a: 1}]", true, true},
    // A getter met during the walk changes the outer object: the walk goes on by name.
    {"const a = {x: 1, y: {get z() { for (let i = 0; i < 50; ++i) a['p' + i] = i; return 1 }}, w: 2}; return [a, {x: 1, y: {z: 1}, w: 2}]", false, false},
    {"const a = {x: 1, y: {get z() { delete a.w; return 1 }}, w: 2}; return [a, {x: 1, y: {z: 1}, w: 2}]", false, false},
    {"const a = {x: 1, y: {get z() { a.w = 3; return 1 }}, w: 2}; return [a, {x: 1, y: {z: 1}, w: 3}]", true, true},
    // arrays
    {"return [[1, undefined], [1]]", true, false},
    {"return [[1, , 3], [1, undefined, 3]]", true, false},
    {"return [[1, , 3], [1, , 3]]", true, true},
    {"return [[1, 2], [1, 3]]", false, false},
    // sparse arrays (array storage with a sparse map)
    {"const a = []; a[100000] = 1; const b = []; b[100000] = 1; return [a, b]", true, true},
    {"const a = []; a[100000] = 1; const b = []; b[100000] = 2; return [a, b]", false, false},
    {"const a = []; a[100000] = 1; const b = []; b[99999] = 1; return [a, b]", false, false},
    {"const a = []; a[100000] = undefined; const b = []; b.length = 100001; return [a, b]", true, false},
    {"const a = [1]; Object.defineProperty(a, 5, {get() { return 2 }, enumerable: true}); const b = [1]; b[5] = 2; return [a, b]", true, true},
    {"const a = [1]; a.x = 5; return [a, [1]]", true, true},
    {"const s = Symbol(); const a = [1]; a[s] = 2; return [a, [1]]", false, false},
    {"return [[1], {0: 1}]", false, false},
    // A proxy takes the generic object walk; its calculated class name differs from its target's.
    {"return [new Proxy([1], {}), [1]]", true, false},
    {"return [new Proxy({a: 1}, {}), {a: 2}]", false, false},
    {"return [new Proxy({a: 1}, {get() { return 2 }}), {a: 2}]", true, false},
    // cycles
    {"const a = {}; a.self = a; const b = {}; b.self = b; return [a, b]", true, true},
    {"const a = [1]; a.push(a); const b = [1]; b.push(b); return [a, b]", true, true},
    {"const a = {}; a.self = a; const b = {}; b.self = {self: b}; return [a, b]", false, false},
    // dates, regexps, boxed values
    {"return [new Date(5), new Date(5)]", true, true},
    {"return [new Date(5), new Date(6)]", false, false},
    {"return [new Date(NaN), new Date(NaN)]", false, false},
    {"const d = new Date(5); d.x = 1; return [d, new Date(5)]", true, true},
    {"return [/a/g, /a/i]", false, false},
    {"const r = /a/g; r.lastIndex = 3; return [r, /a/g]", true, true},
    {"return [/a/, /b/]", false, false},
    {"return [new Number(NaN), new Number(NaN)]", true, true},
    {"return [new Number(0), new Number(-0)]", false, false},
    {"const n = new Number(1); n.x = 1; return [n, new Number(1)]", false, false},
    {"return [new Boolean(true), new Boolean(false)]", false, false},
    {"return [new String('ab'), new String('ab')]", true, true},
    {"return [new String('ab'), new String('ac')]", false, false},
    {"return [new Number(1), 1]", false, false},
    {"return [function f() {}, function f() {}]", false, false},
    // typed arrays and buffers
    {"return [new Float64Array([NaN]), new Float64Array([NaN])]", false, true},
    {"return [new Float64Array([0]), new Float64Array([-0])]", true, false},
    {"return [new Float32Array([1, 2]), new Float32Array([1, 2])]", true, true},
    {"return [new Float16Array([0]), new Float16Array([-0])]", true, false},
    {"return [new Float32Array([NaN]), new Float32Array([NaN])]", false, true},
    {"return [new Uint8Array([1, 2]), new Uint8Array([1, 2])]", true, true},
    {"return [new Uint8Array([1, 2]), new Uint8Array([1, 3])]", false, false},
    {"return [new Uint8Array([1]), new Int8Array([1])]", false, false},
    {"return [new Uint8Array([1]), new DataView(new Uint8Array([1]).buffer)]", false, false},
    {"return [new DataView(new Uint8Array([1]).buffer), new DataView(new Uint8Array([2]).buffer)]", true, true},
    {"const b = new ArrayBuffer(8); return [new Uint8Array(b, 0, 4), new Uint8Array(b, 0, 4)]", true, true},
    {"return [new Uint8Array([1, 2]).buffer, new Uint8Array([1, 2]).buffer]", true, true},
    {"return [new Uint8Array([1, 2]).buffer, new Uint8Array([1, 3]).buffer]", false, false},
    {"return [new ArrayBuffer(0), new ArrayBuffer(0)]", true, true},
    {"const b = new Uint8Array([1, 2, 1, 2]); return [b.subarray(0, 2), b.subarray(2)]", true, true},
    {"const b = new Uint8Array([1, 2, 1, 3]); return [b.subarray(0, 2), b.subarray(2)]", false, false},
    {"const b = new ArrayBuffer(2, {maxByteLength: 8}); const v = new Uint8Array(b); b.resize(4); return [v, new Uint8Array(4)]", true, true},
    {"const b = new ArrayBuffer(2, {maxByteLength: 8}); const v = new Uint8Array(b); b.resize(4); return [v, new Uint8Array(2)]", false, false},
    {"return [new BigInt64Array([1n]), new BigInt64Array([1n])]", true, true},
    {"return [new BigInt64Array([1n]), new BigUint64Array([1n])]", false, false},
    // maps and sets
    {"return [new Map([[1, 'a'], [2, 'b']]), new Map([[2, 'b'], [1, 'a']])]", true, true},
    {"return [new Map([[1, 'a']]), new Map([[1, 'b']])]", false, false},
    {"return [new Map([[{}, 1]]), new Map([[{}, 1]])]", true, true},
    {"return [new Map([[{a: 1}, 1]]), new Map([[{a: 2}, 1]])]", false, false},
    {"return [new Map([[1, undefined]]), new Map([[1, undefined]])]", true, true},
    {"return [new Set([1, 2]), new Set([2, 1])]", true, true},
    {"return [new Set([1]), new Set([1, 2])]", false, false},
    {"return [new Set([[1], [2]]), new Set([[2], [1]])]", true, true},
    {"return [new Set([{a: 1}]), new Set([{a: 2}])]", false, false},
    {"return [new Map(), new Set()]", false, false},
    // errors
    {"return [new Error('m'), new Error('m')]", true, true},
    {"return [new Error('m'), new Error('n')]", false, false},
    {"return [new Error('m'), new TypeError('m')]", false, false},
    {"return [new Error('m', {cause: 1}), new Error('m', {cause: 2})]", false, false},
    {"return [new Error('m', {cause: undefined}), new Error('m')]", true, false},
    {"const e = new Error('m'); e.stack = 'other'; return [e, new Error('m')]", true, true},
    {"const e = new Error('m'); e.code = 'X'; return [e, new Error('m')]", false, false},
    {"return [new Error('m'), {message: 'm'}]", false, false},
};

// Each source is evaluated four times, so every comparison gets fresh objects. Cases whose getters
// alter the object being walked depend on this. In one of them, reading y.z sets a.w to 3 before
// the walk reaches w, so a matches a right side with w: 3 although it began with 2. If the getter
// deletes w or adds fifty new names instead, the pair is unequal.
TEST_F(DeepEqualityTest, TableOfValues)
{
    // Containers follow rules of their own in the table. Map and Set entries match in any order,
    // and object keys or members match by content, so {[1], [2]} equals {[2], [1]}. A view without
    // a fixed length counts with its current one: after its buffer grows from 2 to 4 bytes it
    // equals a Uint8Array of 4, not of 2. Cycles must end and still tell shapes apart: two objects
    // that each point to themselves are equal, but one whose loop takes two steps differs from one
    // whose loop takes a single step.
    for (const Case& c : cases) {
        // Both modes pass over some differences: non-enumerable properties, a named extra on an
        // array or a date, the lastIndex of a regular expression and an assigned stack on an
        // error. Others count in both modes: an enumerable symbol property, even on an array, an
        // extra property on a boxed number and a code added to an error.
        EXPECT_EQ(equals(c.source, false), c.loose) << "loose: " << c.source;
        EXPECT_EQ(equals(c.source, true), c.strict) << "strict: " << c.source;
        // Nests the original body in an inner function and returns its pair reversed. equals then
        // wraps this text once more, so the names l and r cannot clash with those the case
        // declares.
        std::string swapped = std::string("const [l, r] = (() => { ") + c.source + " })(); return [r, l]";
        // The swapped pair is held to the same expectations, so a table entry must give one answer
        // whichever side comes first. A pair that does not belongs in OrderSensitiveCases.
        EXPECT_EQ(equals(swapped, false), c.loose) << "loose swapped: " << c.source;
        EXPECT_EQ(equals(swapped, true), c.strict) << "strict swapped: " << c.source;
    }
}

// Cases where the comparison depends on which side is which.
TEST_F(DeepEqualityTest, OrderSensitiveCases)
{
    // The left object meets itself again, paired with a different right object.
    EXPECT_FALSE(equals("const a = {}; a.self = a; const b = {}; const c = {}; b.self = c; c.self = b; return [{x: a, y: a}, {x: b, y: c}]", false));
    // An inherited enumerable property counts only on the slow path (an accessor forces it).
    EXPECT_TRUE(equals("const p = {inherited: 1}; const a = Object.create(p); a.x = 1; return [a, {x: 1}]", false));
    // Here x is an accessor, which is the only change from the pair above. The left side now shows
    // both x and inherited, the right side x alone, and the result turns from equal to unequal.
    EXPECT_FALSE(equals("const p = {inherited: 1}; const a = Object.create(p); Object.defineProperty(a, 'x', {get() { return 1 }, enumerable: true}); return [a, {x: 1}]", false));
    // The slow path checks the right side's extra names by position.
    EXPECT_FALSE(equals("const r = {x: undefined}; Object.defineProperty(r, 'a', {get() { return 1 }, enumerable: true}); return [{a: 1}, r]", false));
    // The same names and values as the pair above, but without an accessor. The extra x holds
    // undefined, which loose mode treats as missing, so its place before a makes no difference.
    EXPECT_TRUE(equals("return [{a: 1}, {x: undefined, a: 1}]", false));
    // One element of the right set serves several elements of the left.
    EXPECT_TRUE(equals("return [new Set([[1], [1]]), new Set([[1], [2]])]", false));
}

// A false result from either mode can mean a difference or a throw. A caller has to look for a
// pending exception before it takes false as an answer.
TEST_F(DeepEqualityTest, ThrowingGetterLeavesItsException)
{
    // The pair is compared directly and not through equals, which would report the pending
    // exception as a failure. Evaluating the literal does not run the getter; only the comparison
    // reads a.
    EncodedJSValue pair = eval_ok("[{a: 1}, {get a() { throw new RangeError('boom') }}]");
    auto* array = JSC::jsCast<JSC::JSArray*>(bridge::decode(pair));
    EncodedJSValue left = bridge::encode(array->getIndexQuickly(0));
    EncodedJSValue right = bridge::encode(array->getIndexQuickly(1));
    for (bool strict : {false, true}) {
        bool result = strict ? JSValue__strictDeepEquals(left, right, global) : JSValue__deepEquals(left, right, global);
        EXPECT_FALSE(result);
        // Taking the exception also removes it from the VM, so the strict pass starts with nothing
        // pending and must raise its own.
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(text_of(Exception__value(exception)), "RangeError: boom");
    }
}

// The nesting is far deeper than the native stack allows for a recursive walk. The comparison has
// to stop with a script exception instead of crashing the process.
TEST_F(DeepEqualityTest, DeepNestingEndsInStackOverflow)
{
    // In a = a.n = {}, the property is set on the old object before a moves on to the new one, so
    // each round adds a level. l and r keep the outermost objects. Both chains have the same
    // shape, so a false result can come only from the depth, not from a difference.
    EncodedJSValue pair = eval_ok("let a = {}, b = {}; const l = a, r = b; for (let i = 0; i < 1e5; ++i) { a = a.n = {}; b = b.n = {} }; [l, r]");
    auto* array = JSC::jsCast<JSC::JSArray*>(bridge::decode(pair));
    EXPECT_FALSE(JSValue__deepEquals(bridge::encode(array->getIndexQuickly(0)), bridge::encode(array->getIndexQuickly(1)), global));
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    // Looks for the error type alone, since the rest of the message is worded by the engine.
    EXPECT_NE(text_of(Exception__value(exception)).find("RangeError"), std::string::npos);
}

// The empty value means that there is no value at all, as when eval reports a throw, and script
// cannot produce it. The constants are therefore passed in directly. Empty equals empty but not
// undefined, and the last two checks place it once on each side.
TEST_F(DeepEqualityTest, EmptyValues)
{
    EXPECT_TRUE(JSValue__deepEquals(js_value::empty, js_value::empty, global));
    EXPECT_FALSE(JSValue__deepEquals(js_value::empty, js_value::undefined, global));
    EXPECT_FALSE(JSValue__strictDeepEquals(js_value::undefined, js_value::empty, global));
}

}  // namespace
}  // namespace kiv
