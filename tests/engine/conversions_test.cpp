/*
 * Checks the bridge calls that turn script values into native ones or read parts of them, from
 * integers, BigInts and names to properties, array elements and maps. Most tests evaluate a short
 * source, pass the encoded result to one bridge call and compare the native answer or its text.
 * Where a call is expected to throw, the test confirms the pending exception and then calls
 * clear_all, because a leftover one would be blamed on the next eval_ok.
 */
#include "engine_fixture.h"

#include <cmath>
#include <string>

#include "engine/conversions.h"
#include "engine/property_readers.h"

namespace kiv::test {
namespace {

// Copies the viewed characters into an owned string. 16-bit units are cut down to one char each,
// so the result is faithful only for narrow text such as the ASCII names expected in this file.
std::string text_of_view(const HostString& view)
{
    if (view.is_empty())
        return {};
    if (view.is_utf16()) {
        std::string out;
        const char16_t* units = static_cast<const char16_t*>(view.address());
        for (size_t i = 0; i < view.len; i++)
            out.push_back(static_cast<char>(units[i]));
        return out;
    }
    return std::string(static_cast<const char*>(view.address()), view.len);
}

class ConversionsTest : public EngineTest {};

TEST_F(ConversionsTest, CoerceToInt32)
{
    // Numbers and BigInts both wrap modulo 2^32: 2 ** 32 + 5 leaves 5, and -(2n ** 32n + 3n)
    // leaves -3. Fractions are cut toward zero, so -1.5 gives -1.
    struct Case {
        const char* source;
        int32_t expected;
    } cases[] = {
        { "2 ** 32 + 5", 5 }, { "-1.5", -1 }, { "2n ** 64n + 7n", 7 }, { "-(2n ** 32n + 3n)", -3 },
        { "true", 1 }, { "null", 0 }, { "undefined", 0 }, { "NaN", 0 }, { "'12'", 12 }, { "0n", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSValue__coerceToInt32(eval_ok(c.source), global), c.expected) << c.source;

    // A Symbol has no numeric value. The returned 0 looks like an ordinary result, so a caller can
    // recognise the failure only by the pending exception.
    EXPECT_EQ(JSValue__coerceToInt32(eval_ok("Symbol()"), global), 0);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

TEST_F(ConversionsTest, BigIntRanges)
{
    // Both bounds are inclusive: -(2n ** 63n) equals INT64_MIN and passes, while 2n ** 63n is one
    // above INT64_MAX and fails.
    int64_t min64 = INT64_MIN, max64 = INT64_MAX;
    EXPECT_TRUE(JSValue__isBigIntInInt64Range(eval_ok("5n"), min64, max64));
    EXPECT_FALSE(JSValue__isBigIntInInt64Range(eval_ok("2n ** 63n"), min64, max64));
    EXPECT_TRUE(JSValue__isBigIntInInt64Range(eval_ok("-(2n ** 63n)"), min64, max64));
    EXPECT_TRUE(JSValue__isBigIntInUInt64Range(eval_ok("2n ** 63n"), 0, UINT64_MAX));
    EXPECT_FALSE(JSValue__isBigIntInUInt64Range(eval_ok("-1n"), 0, UINT64_MAX));
    EXPECT_FALSE(JSValue__isBigIntInUInt64Range(eval_ok("2n ** 64n"), 0, UINT64_MAX));
    // A plain number is not a BigInt, so the answer is false even though 5 lies within the range.
    EXPECT_FALSE(JSValue__isBigIntInUInt64Range(eval_ok("5"), 0, UINT64_MAX));
    EXPECT_FALSE(JSValue__isBigIntInInt64Range(eval_ok("5"), min64, max64));
}

// Uses no fixture: the function takes and returns plain doubles, so no VM or global object is
// involved.
TEST(MathPow, EngineRules)
{
    EXPECT_EQ(JSC__operationMathPow(2, 10), 1024);
    EXPECT_EQ(JSC__operationMathPow(2, 0.5), std::sqrt(2.0));
    // ECMAScript departs from C here: std::pow gives 1 for a base of 1 with any exponent, and for
    // -1 with an infinite one, whereas script expects NaN.
    EXPECT_TRUE(std::isnan(JSC__operationMathPow(1, INFINITY)));
    EXPECT_TRUE(std::isnan(JSC__operationMathPow(-1, -INFINITY)));
    EXPECT_TRUE(std::isnan(JSC__operationMathPow(3, NAN)));
    // A square root alone would not do for an exponent of 0.5, since the root of -INFINITY is NaN
    // while the power is INFINITY.
    EXPECT_EQ(JSC__operationMathPow(-INFINITY, 0.5), INFINITY);
    EXPECT_EQ(JSC__operationMathPow(0, -0.5), INFINITY);
    EXPECT_EQ(JSC__operationMathPow(-INFINITY, -0.5), 0);
    EXPECT_EQ(JSC__operationMathPow(2, 1001), std::pow(2.0, 1001.0));
    EXPECT_EQ(JSC__operationMathPow(5, 0), 1);
}

TEST_F(ConversionsTest, ClassAndFunctionNames)
{
    // A function's own Symbol.toStringTag wins over its name, giving Tag rather than f. A tag on
    // the object that merely holds a method does not affect that method, so call keeps its name. A
    // primitive gives an empty name.
    struct Case {
        const char* source;
        const char* class_name;
    } cases[] = {
        { "({})", "Object" },
        { "new (class Point {})", "Point" },
        { "(function named() {})", "named" },
        { "(() => { const inferred = () => {}; return inferred; })()", "inferred" },
        { "({ [Symbol.toStringTag]: 'Tagged', call() {} }).call", "call" },
        { "Object.assign(function f() {}, { [Symbol.toStringTag]: 'Tag' })", "Tag" },
        { "[]", "Array" },
        { "5", "" },
    };
    for (const Case& c : cases) {
        HostString name;
        JSValue__getClassName(eval_ok(c.source), global, &name);
        EXPECT_EQ(text_of_view(name), c.class_name) << c.source;
    }

    KivString name_or_tag;
    JSValue__getNameOrTag(eval_ok("Object.assign(function f() {}, { displayName: 'Shown' })"), global, &name_or_tag);
    // The length shows which name was chosen: displayName 'Shown' has five characters, the
    // function name f only one.
    EXPECT_EQ(name_or_tag.length(), 5u);
    // The string comes back with a reference that the caller must release.
    name_or_tag.deref();

    const char* info_name = nullptr;
    size_t info_length = 0;
    ASSERT_TRUE(JSValue__getClassInfoName(eval_ok("[]"), &info_name, &info_length));
    EXPECT_EQ(std::string(info_name, info_length), "Array");
    EXPECT_FALSE(JSValue__getClassInfoName(eval_ok("1"), &info_name, &info_length));
}

TEST_F(ConversionsTest, TestsOnValues)
{
    EXPECT_TRUE(JSValue__stringIncludes(eval_ok("'abc'"), global, eval_ok("'bc'")));
    // The searched value need not be a string: 123 is turned into text first, and that contains
    // '2'.
    EXPECT_TRUE(JSValue__stringIncludes(eval_ok("123"), global, eval_ok("'2'")));
    EXPECT_FALSE(JSValue__stringIncludes(eval_ok("'abc'"), global, eval_ok("'x'")));

    EncodedJSValue regexp = eval_ok("globalThis.re = /b+/g");
    // With the g flag a match moves lastIndex: in 'abbc' the run of b covers indexes 1 and 2, so
    // the next search would start at 3.
    EXPECT_TRUE(JSRegExp__matchesString(regexp, global, eval_ok("'abbc'")));
    EXPECT_EQ(text_of(eval_ok("re.lastIndex")), "3");
    EXPECT_FALSE(JSRegExp__matchesString(regexp, global, eval_ok("5")));

    EXPECT_TRUE(JSValue__isInstanceOf(eval_ok("[]"), global, eval_ok("Array")));
    EXPECT_FALSE(JSValue__isInstanceOf(eval_ok("[]"), global, eval_ok("({})")));
    // Only constructors take part; their Symbol.hasInstance is honoured.
    EXPECT_FALSE(JSValue__isInstanceOf(eval_ok("1"), global, eval_ok("({ [Symbol.hasInstance]: () => true })")));
    // Function.prototype has a read-only Symbol.hasInstance, so plain assignment would not create
    // an own one; defineProperty does. The hook then decides alone, and even the primitive 1
    // counts as an instance.
    EXPECT_TRUE(JSValue__isInstanceOf(eval_ok("1"), global, eval_ok("Object.defineProperty(function () {}, Symbol.hasInstance, { value: () => true })")));
    // A throwing hook also gives false, so only the pending exception separates it from a real no.
    EXPECT_FALSE(JSValue__isInstanceOf(eval_ok("1"), global, eval_ok("Object.defineProperty(function () {}, Symbol.hasInstance, { value() { throw 1 } })")));
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();

    // null has no object form. The call returns the empty value and leaves an exception pending.
    EXPECT_EQ(JSValue__toObject(eval_ok("null"), global), js_value::empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
    EXPECT_EQ(text_of(JSValue__toObject(eval_ok("'s'"), global)), "s");
    EXPECT_EQ(text_of(bridge::encode(JSValue__toJSString(eval_ok("[1, 2]"), global))), "1,2");
}

TEST_F(ConversionsTest, StringIterationSeesSlices)
{
    struct Seen {
        std::string latin1;
        size_t utf16 = 0;
    } seen;
    // The callbacks are lambdas without captures, so the target travels as the void* context. The
    // string's character width decides which of the two receives it.
    StringVisitor visitor { &seen,
        [](void* context, const uint8_t* chars, size_t length) { static_cast<Seen*>(context)->latin1.assign(reinterpret_cast<const char*>(chars), length); },
        [](void* context, const char16_t*, size_t length) { static_cast<Seen*>(context)->utf16 = length; } };
    // Math.random() makes the long string at run time. The visitor must receive just the four
    // characters of the slice, not the string it was cut from.
    JSString__iterate(JSValue__toJSString(eval_ok("('abcdefghijklmnopqrstuvwxyz' + Math.random()).substring(2, 6)"), global), global, &visitor);
    EXPECT_EQ(seen.latin1, "cdef");
    // One character above 0xFF makes the whole string 16-bit: U+2603 plus the seven letters of
    // snowman is 8 units.
    JSString__iterate(JSValue__toJSString(eval_ok("'\\u2603' + 'snowman'"), global), global, &visitor);
    EXPECT_EQ(seen.utf16, 8u);
}

TEST_F(ConversionsTest, BuiltinPropertyReads)
{
    EXPECT_EQ(text_of(JSValue__fastGetBuiltinProperty(eval_ok("new Error('boom')"), global, BuiltinName::message)), "boom");
    // Absence and failure have separate markers: a missing property gives js_value::deleted, while
    // a getter that throws gives js_value::empty with the exception pending.
    EXPECT_EQ(JSValue__fastGetBuiltinProperty(eval_ok("({})"), global, BuiltinName::url), js_value::deleted);
    EXPECT_EQ(JSValue__fastGetBuiltinProperty(eval_ok("({ get type() { throw 1 } })"), global, BuiltinName::type), js_value::empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();

    // The symbol comes from the registry through Symbol.for, so script and native code reach the
    // same key. The function's name proves that the right property was read.
    EncodedJSValue inspect = JSValue__fastGetBuiltinProperty(eval_ok("({ [Symbol.for('nodejs.util.inspect.custom')]: function custom() {} })"), global, BuiltinName::inspectCustom);
    HostString name;
    JSValue__getTagOrFunctionName(inspect, global, &name);
    EXPECT_EQ(text_of_view(name), "custom");
    EXPECT_EQ(text_of(JSValue__fastGetBuiltinProperty(eval_ok("({ default: 7 })"), global, BuiltinName::default_)), "7");
    EXPECT_EQ(text_of(JSValue__fastGetBuiltinProperty(eval_ok("Object.create({ path: 'inherited' })"), global, BuiltinName::path)), "inherited");
}

TEST_F(ConversionsTest, OwnAndSideEffectFreeReads)
{
    EncodedJSValue object = eval_ok("Object.assign(Object.create({ inherited: 1 }), { 1: 'one' })");
    // The number 1.0 and the string '1' are the same property key, so both find the indexed entry.
    // The inherited name gives the empty value, as only own properties count.
    EXPECT_EQ(text_of(JSValue__getOwnByValue(object, global, eval_ok("1.0"))), "one");
    EXPECT_EQ(text_of(JSValue__getOwnByValue(object, global, eval_ok("'1'"))), "one");
    EXPECT_EQ(JSValue__getOwnByValue(object, global, eval_ok("'inherited'")), js_value::empty);

    EXPECT_EQ(text_of(JSObject__getCodeWithoutSideEffects(global, eval_ok("({ code: 'E1' })"))), "E1");
    eval_ok("globalThis.called = false");
    // Reading an accessor would run script, so it is reported as absent; called staying false
    // proves the getter never ran. A proxy is refused for the same reason, even one with no traps.
    EXPECT_EQ(JSObject__getCodeWithoutSideEffects(global, eval_ok("({ get code() { globalThis.called = true; return 1 } })")), js_value::empty);
    EXPECT_EQ(text_of(eval_ok("called")), "false");
    EXPECT_EQ(JSObject__getCodeWithoutSideEffects(global, eval_ok("new Proxy({ code: 1 }, {})")), js_value::empty);

    EXPECT_EQ(text_of(JSValue__getOwnErrorsProperty(eval_ok("new AggregateError([1, 2])"), global)), "1,2");
    // An errors accessor is not run either, and null is returned for it just as for a value that
    // is not an object.
    EXPECT_EQ(text_of(JSValue__getOwnErrorsProperty(eval_ok("({ get errors() { return 1 } })"), global)), "null");
    EXPECT_EQ(text_of(JSValue__getOwnErrorsProperty(eval_ok("3"), global)), "null");
}

TEST_F(ConversionsTest, FastArrayElements)
{
    uint32_t length = 0;
    EncodedJSValue array = eval_ok("globalThis.a = [1, 2, 3]");
    // The pointer leads straight into the array's storage, so it may be used only while the array
    // keeps that storage. JSArray__fastElementsStillValid has to be asked again after script has
    // run.
    const EncodedJSValue* elements = JSArray__fastElements(array, &length);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(text_of(elements[2]), "3");
    EXPECT_TRUE(JSArray__fastElementsStillValid(array, elements, length));
    // The pushes raise the length from 3 to 103 and outgrow the old storage, so the remembered
    // pointer and length no longer describe the array.
    eval_ok("for (let i = 0; i < 100; i++) a.push({})");
    EXPECT_FALSE(JSArray__fastElementsStillValid(array, elements, length));

    // The engine keeps an array of fractions as raw doubles, not as encoded values, so there is no
    // element block to hand out in the expected form.
    EXPECT_EQ(JSArray__fastElements(eval_ok("[1.5]"), &length), nullptr);
    EXPECT_EQ(JSArray__fastElements(eval_ok("Object.setPrototypeOf([1], {})"), &length), nullptr);

    EncodedJSValue values[] = { eval_ok("'x'"), eval_ok("2") };
    EXPECT_EQ(text_of(JSArray__fromValues(global, values, 2)), "x,2");
}

// Index properties on Array.prototype show through holes in arrays, so raw elements might not
// match what script sees. The refusal covers every array tried here, even one without holes.
TEST_F(ConversionsTest, FastElementsRefusedOncePrototypeHasIndexes)
{
    // Its own test: the change to Array.prototype lasts for the global object.
    eval_ok("Array.prototype[0] = 'proto'");
    uint32_t length = 0;
    EXPECT_EQ(JSArray__fastElements(eval_ok("[1, 2]"), &length), nullptr);
}

TEST_F(ConversionsTest, MapsAndByteArrays)
{
    EncodedJSValue map = JSMap__create(global);
    JSMap__set(map, global, eval_ok("'k'"), eval_ok("42"));
    EXPECT_EQ(JSMap__size(map), 1u);
    EXPECT_EQ(text_of(JSMap__get(map, global, eval_ok("'k'"))), "42");
    // A missing key reads as undefined, the same as a key stored with that value.
    EXPECT_EQ(text_of(JSMap__get(map, global, eval_ok("'missing'"))), "undefined");
    JSMap__clear(map, global);
    EXPECT_EQ(JSMap__size(map), 0u);

    EncodedJSValue bytes = JSUint8Array__createUninitialized(global, 16);
    ASSERT_NE(bytes, js_value::empty);
    ArrayBufferViewRecord record;
    ASSERT_TRUE(JSValue__asArrayBuffer(bytes, global, &record));
    EXPECT_EQ(record.byte_len, 16u);
}

}
}  // namespace kiv::test
