#include "engine_fixture.h"

#include <cmath>

#include "engine/calls.h"
#include "engine/functions.h"
#include "engine/objects.h"
#include "engine/values.h"

namespace kiv {
namespace {

using test::EngineTest;

class ValuesTest : public EngineTest {};

TEST_F(ValuesTest, KindsOfEveryValue)
{
    struct Case {
        const char* source;
        const char* type;
        bool callable, primitive, symbol, bigint;
    } cases[] = {
        {"undefined", "undefined", false, true, false, false},
        {"null", "object", false, true, false, false},
        {"true", "boolean", false, true, false, false},
        {"42", "number", false, true, false, false},
        {"1.5", "number", false, true, false, false},
        {"'text'", "string", false, true, false, false},
        {"10n", "bigint", false, true, false, true},
        {"Symbol('d')", "symbol", false, true, true, false},
        {"({})", "object", false, false, false, false},
        {"[]", "object", false, false, false, false},
        {"(function () {})", "function", true, false, false, false},
        {"(class A {})", "function", true, false, false, false},
        {"Math.max", "function", true, false, false, false},
        {"new Proxy(function () {}, {})", "function", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EncodedJSValue v = eval_ok(c.source);
        EXPECT_EQ(text_of(JSValue__typeOfString(global, v)), c.type);
        EXPECT_EQ(JSValue__isCallable(v), c.callable);
        EXPECT_EQ(JSValue__isPrimitive(v), c.primitive);
        EXPECT_EQ(JSValue__isSymbol(v), c.symbol);
        EXPECT_EQ(JSValue__isBigInt(v), c.bigint);
    }
    EXPECT_TRUE(JSValue__isConstructor(eval_ok("(class {})"), global));
    EXPECT_FALSE(JSValue__isConstructor(eval_ok("(() => 1)"), global));
    EXPECT_TRUE(JSValue__isAggregateError(eval_ok("new (class E extends AggregateError {})([])"), global));
    EXPECT_FALSE(JSValue__isAggregateError(eval_ok("new Error()"), global));
    EXPECT_TRUE(JSValue__isError(eval_ok("new RangeError()")));
    EXPECT_FALSE(JSValue__isIterable(eval_ok("'str'"), global));
    EXPECT_TRUE(JSValue__isIterable(eval_ok("[]"), global));
    EXPECT_FALSE(JSValue__isIterable(eval_ok("({ [Symbol.iterator]: 1 })"), global));
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    JSGlobalObject__clearException(global);
}

TEST_F(ValuesTest, IntegerTests)
{
    EXPECT_TRUE(JSValue__isAnyInt(JSValue__jsNumber(2251799813685247.0)));
    EXPECT_FALSE(JSValue__isAnyInt(JSValue__jsNumber(2251799813685248.0)));
    EXPECT_TRUE(JSValue__isAnyInt(JSValue__jsNumber(-2251799813685248.0)));
    EXPECT_FALSE(JSValue__isAnyInt(JSValue__jsNumber(-0.0)));
    EXPECT_FALSE(JSValue__isAnyInt(JSValue__jsNumber(0.5)));
    EXPECT_TRUE(JSValue__isUInt32AsAnyInt(JSValue__jsNumber(4294967295.0)));
    EXPECT_FALSE(JSValue__isUInt32AsAnyInt(JSValue__jsNumber(4294967296.0)));
    EXPECT_FALSE(JSValue__isUInt32AsAnyInt(js_value::from_int32(-1)));
}

TEST_F(ValuesTest, Comparisons)
{
    EXPECT_TRUE(JSValue__isStrictEqual(js_value::from_int32(1), js_value::from_double_bits(1.0), global));
    EncodedJSValue nan = JSValue__jsNumber(NAN);
    EXPECT_FALSE(JSValue__isStrictEqual(nan, nan, global));
    EXPECT_TRUE(JSValue__isSameValue(nan, nan, global));
    EXPECT_TRUE(JSValue__isStrictEqual(js_value::from_int32(0), JSValue__jsNumber(-0.0), global));
    EXPECT_FALSE(JSValue__isSameValue(js_value::from_int32(0), JSValue__jsNumber(-0.0), global));
    EXPECT_FALSE(JSValue__isStrictEqual(eval_ok("({})"), eval_ok("({})"), global));
    EXPECT_TRUE(JSValue__isStrictEqual(eval_ok("'ab'.repeat(20)"), eval_ok("'abab'.repeat(10)"), global));
    EXPECT_TRUE(JSValue__isStrictEqual(eval_ok("10n"), eval_ok("10n"), global));
    EXPECT_TRUE(JSString__eql(eval_ok("'x'.repeat(30)"), global, eval_ok("'xx'.repeat(15)")));
    EXPECT_EQ(JSValue__compareBigInt(eval_ok("-5n"), global, eval_ok("3n")), BigIntComparison::LessThan);
    EXPECT_EQ(JSValue__compareBigInt(eval_ok("5n"), global, js_value::from_int32(3)), BigIntComparison::GreaterThan);
    EXPECT_EQ(JSValue__compareBigInt(eval_ok("5n"), global, nan), BigIntComparison::Undefined);
    EXPECT_EQ(JSValue__compareBigInt(eval_ok("5n"), global, eval_ok("'5'")), BigIntComparison::Undefined);
}

TEST_F(ValuesTest, NumericConversions)
{
    struct Int32Case {
        const char* source;
        int32_t expected;
    } int32_cases[] = {{"2**32 + 5", 5}, {"-1.9", -1}, {"2**31", INT32_MIN}, {"2n**40n + 7n", 7}, {"-1n", -1}, {"'12'", 12}, {"NaN", 0}, {"true", 1}};
    for (const Int32Case& c : int32_cases)
        EXPECT_EQ(JSValue__toInt32(eval_ok(c.source), global), c.expected) << c.source;
    struct Int64Case {
        const char* source;
        int64_t expected;
    } int64_cases[] = {{"1e300", INT64_MAX}, {"-1e300", INT64_MIN}, {"NaN", 0}, {"undefined", 0}, {"2n**64n + 3n", 3}, {"-7", -7}};
    for (const Int64Case& c : int64_cases)
        EXPECT_EQ(JSValue__toInt64(eval_ok(c.source)), c.expected) << c.source;
    EXPECT_EQ(JSValue__toUInt64NoTruncate(js_value::from_int32(-1)), UINT64_MAX);
    EXPECT_EQ(JSValue__toUInt64NoTruncate(JSValue__jsNumber(-1.5)), 0u);
    EXPECT_EQ(JSValue__toUInt64NoTruncate(JSValue__jsNumber(2251799813685248.0)), 0u);
    EXPECT_EQ(JSValue__toUInt64NoTruncate(JSValue__jsNumber(2251799813685247.0)), 2251799813685247u);
    EXPECT_TRUE(std::isnan(JSValue__toNumber(eval_ok("Symbol()"), global)));
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    JSGlobalObject__clearException(global);
    EXPECT_EQ(JSValue__toNumber(eval_ok("' 2.5 '"), global), 2.5);
}

TEST_F(ValuesTest, BigIntsAndSymbols)
{
    EXPECT_EQ(text_of(JSValue__bigIntFromMicros(global, 250000, 3)), "3250000");
    EXPECT_EQ(text_of(JSValue__bigIntFromMicros(global, -1, 0)), "-1");
    EXPECT_EQ(text_of(JSValue__fromInt64(global, INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(text_of(JSValue__fromUInt64(global, UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(text_of(JSValue__bigIntAdd(global, eval_ok("2n**64n"), eval_ok("-1n"))), "18446744073709551615");
    HostString key = HostString::latin1("app.key");
    EncodedJSValue first = JSValue__symbolFor(global, &key);
    EXPECT_EQ(first, JSValue__symbolFor(global, &key));
    EXPECT_EQ(first, eval_ok("Symbol.for('app.key')"));
    HostString description = HostString::latin1("unchanged");
    JSValue__getSymbolDescription(js_value::from_int32(1), global, &description);
    EXPECT_EQ(description.len, 9u);
    JSValue__getSymbolDescription(eval_ok("Symbol()"), global, &description);
    EXPECT_EQ(description.len, 0u);
    JSValue__getSymbolDescription(first, global, &description);
    EXPECT_EQ(std::string_view(static_cast<const char*>(description.address()), description.len), "app.key");
}

EncodedJSValue add_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    int32_t sum = 0;
    for (size_t i = 0; i < CallFrame__argumentsCount(frame); ++i)
        sum += JSValue__toInt32(CallFrame__argument(frame, i), global);
    return js_value::from_int32(sum);
}

TEST_F(ValuesTest, NativeFunctionsAndCalls)
{
    KivString name = KivString::static_latin1("add");
    EncodedJSValue add = JSFunction__create(global, &name, add_arguments, 2, 0, 0, nullptr);
    JSC::JSObject* g = global;
    g->putDirect(vm(), JSC::Identifier::fromString(vm(), "add"_s), bridge::decode(add));
    EXPECT_EQ(text_of(eval_ok("add(1, 2, 3) + ':' + add.name + ':' + add.length")), "6:add:2");
    EXPECT_EQ(eval("new add()"), js_value::empty);
    JSGlobalObject__clearException(global);

    EncodedJSValue args[2] = {js_value::from_int32(4), js_value::from_int32(5)};
    EXPECT_EQ(JSValue__call(global, add, js_value::empty, 2, args), js_value::from_int32(9));
    EXPECT_EQ(JSValue__call(global, js_value::from_int32(3), js_value::empty, 0, nullptr), js_value::empty);
    EXPECT_FALSE(JSGlobalObject__hasException(global));

    KivString bound_name = KivString::static_latin1("a");
    EncodedJSValue bound = JSFunction__bind(add, global, js_value::undefined, &bound_name, args, 1, 1);
    EXPECT_EQ(JSValue__call(global, bound, js_value::empty, 1, args + 1), js_value::from_int32(9));
    g->putDirect(vm(), JSC::Identifier::fromString(vm(), "bound"_s), bridge::decode(bound));
    EXPECT_EQ(text_of(eval_ok("bound.name")), "bound a");
    EXPECT_EQ(JSFunction__bind(eval_ok("({})"), global, js_value::undefined, &bound_name, nullptr, 0, 0), 0u);
    EXPECT_EQ(text_of(JSValue__asErrorInstance(bridge::encode(JSGlobalObject__takeThrownException(global)))), "TypeError: bind() called on non-callable");

    EncodedJSValue thrower = eval_ok("(function () { throw 5 })");
    EXPECT_EQ(JSValue__call(global, thrower, js_value::empty, 0, nullptr), js_value::empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    JSGlobalObject__clearException(global);
    EncodedJSValue caught = JSValue__callCatching(global, thrower, js_value::empty, 0, nullptr);
    EXPECT_TRUE(JSValue__isException(caught));
    EXPECT_EQ(JSValue__asErrorInstance(caught), js_value::from_int32(5));
    EXPECT_FALSE(JSGlobalObject__hasException(global));

    EncodedJSValue object = eval_ok("({})");
    JSObject__setPrototypeDirect(object, js_value::from_int32(5), global);
    EXPECT_EQ(JSValue__getPrototype(object, global), eval_ok("Object.prototype"));
    JSObject__setPrototypeDirect(object, js_value::null, global);
    EXPECT_EQ(JSValue__getPrototype(object, global), js_value::null);
}

TEST_F(ValuesTest, JSONAndSourceText)
{
    HostString text = HostString::latin1("{\"a\":1}");
    EXPECT_EQ(text_of(JSValue__keys(global, HostString__parseJSON(&text, global))), "a");
    HostString bad = HostString::latin1("{a:1}");
    EncodedJSValue error = HostString__parseJSON(&bad, global);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_EQ(text_of(error), "SyntaxError: Failed to parse JSON");
    HostString empty {};
    EXPECT_EQ(text_of(HostString__parseJSON(&empty, global)), "SyntaxError: Failed to parse JSON");

    KivString out;
    JSValue__jsonStringifyWithIndent(eval_ok("({ a: 1 })"), global, 2, &out);
    EXPECT_EQ(text_of(KivString__toJS(global, &out)), "{\n  \"a\": 1\n}");
    out.deref();
    JSValue__jsonStringify(eval_ok("({ a: [1, 'x'] })"), global, &out);
    EXPECT_EQ(text_of(KivString__toJS(global, &out)), "{\"a\":[1,\"x\"]}");
    out.deref();
    JSValue__jsonStringify(js_value::undefined, global, &out);
    EXPECT_EQ(out.tag, KivStringTag::Empty);
    KivString untouched = KivString::static_latin1("kept");
    JSValue__jsonStringify(eval_ok("var c = {}; c.c = c; c"), global, &untouched);
    EXPECT_EQ(untouched.tag, KivStringTag::StaticHostString);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    JSGlobalObject__clearException(global);

    HostString source;
    ASSERT_TRUE(JSFunction__getSourceCode(eval_ok("(function f(){})"), &source));
    EXPECT_EQ(std::string_view(static_cast<const char*>(source.address()), source.len), "function f(){}");
    EXPECT_FALSE(JSFunction__getSourceCode(eval_ok("Math.max"), &source));
    EXPECT_FALSE(JSFunction__getSourceCode(eval_ok("(function f(){}).bind(null)"), &source));
}

}  // namespace
}  // namespace kiv
