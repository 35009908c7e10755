/*
 * Covers the native functions that create objects and arrays, define and read their properties,
 * and turn script strings into host strings and back. Most tests build a value natively and let
 * script describe it, which checks the result as a script would see it. The reading functions
 * report absence, undefined and a thrown exception through different sentinel values, and those
 * differences are a large part of what is checked. Expected exceptions are cleared at once so that
 * later evaluations start without one.
 */
#include "engine_fixture.h"

#include "engine/objects.h"
#include "engine/script_strings.h"
#include "engine/values.h"

#include <mimalloc.h>

namespace kiv {
namespace {

using test::EngineTest;

class ObjectsTest : public EngineTest {
protected:
    // Publishes the value as the global o, replacing the one from an earlier call, then returns
    // the text of what the script body evaluates to.
    std::string with(EncodedJSValue value, std::string_view body)
    {
        JSC::JSObject* g = global;
        g->putDirect(vm(), JSC::Identifier::fromString(vm(), "o"_s), bridge::decode(value));
        return text_of(eval_ok(body));
    }
};

TEST_F(ObjectsTest, CreationAndDefinition)
{
    // The capacity is not a count of properties: after 70 puts the object has 70 keys, not 1000.
    EncodedJSValue object = JSGlobalObject__createEmptyObjectWithCapacity(global, 1000);
    for (int i = 0; i < 70; ++i) {
        std::string name = "p" + std::to_string(i);
        HostString key = HostString::latin1(name);
        EXPECT_TRUE(JSValue__put(object, global, &key, js_value::from_int32(i)));
    }
    EXPECT_EQ(with(object, "Object.keys(o).length + ':' + o.p69"), "70:69");

    // Definition replaces an accessor without calling the setter.
    EncodedJSValue with_setter = eval_ok("globalThis.called = false; ({ set x(v) { called = true } })");
    HostString x = HostString::latin1("x");
    JSValue__put(with_setter, global, &x, js_value::from_int32(1));
    EXPECT_EQ(with(with_setter, "called + ':' + o.x"), "false:1");

    HostString keys[2] = {HostString::latin1(""), HostString::utf8("k\xC3\xA9y")};
    HostString values[2] = {HostString::latin1("empty"), HostString::utf8("v\xC3\xA9")};
    EncodedJSValue pairs = JSGlobalObject__createObjectFromHostStrings(global, keys, values, 2, true);
    EXPECT_EQ(with(pairs, "o[''] + ',' + o['k\\u00e9y'] + ',' + (o['k\\u00e9y'] === 'v\\u00e9')"), "empty,v\xC3\xA9,true");
    // With a count of 0 the key and value arrays may be null.
    EXPECT_EQ(with(JSGlobalObject__createObjectFromHostStrings(global, nullptr, nullptr, 0, true), "JSON.stringify(o)"), "{}");

    HostString a = HostString::latin1("a"), b = HostString::latin1("b");
    // The second pair is defined first, so b precedes a when the object is enumerated.
    EXPECT_EQ(with(JSGlobalObject__createObjectWithTwoProperties(global, &a, &b, js_value::from_int32(1), js_value::from_int32(2)), "JSON.stringify(o)"), "{\"b\":2,\"a\":1}");
}

TEST_F(ObjectsTest, StringOrStringArray)
{
    HostString name = HostString::latin1("set-cookie");
    HostString values[2] = {HostString::latin1("a=1"), HostString::utf8("b=\xC3\xA9")};
    struct Case {
        size_t count;
        // A single value is stored as a bare string; none or several give an array.
        const char* expected;
    } cases[] = {{0, "[]"}, {1, "\"a=1\""}, {2, "[\"a=1\",\"b=\xC3\xA9\"]"}};
    for (const Case& c : cases) {
        EncodedJSValue object = JSGlobalObject__createEmptyObject(global);
        JSObject__putStringOrStringArray(object, global, &name, values, c.count);
        EXPECT_EQ(with(object, "JSON.stringify(o['set-cookie'])"), c.expected);
    }
}

TEST_F(ObjectsTest, IndexesAndArrays)
{
    EncodedJSValue array = JSValue__createEmptyArray(global, 0);
    KivString seven = KivString::static_latin1("7");
    JSValue__putMayBeIndex(array, global, &seven, js_value::from_int32(7));
    // '7' is an array index and moves the length to 8, but '07' is not the canonical spelling of
    // an index, so it becomes a named property and the length stays 8.
    KivString leading_zero = KivString::static_latin1("07");
    JSValue__putMayBeIndex(array, global, &leading_zero, js_value::from_int32(8));
    EXPECT_EQ(with(array, "o.length + ':' + o[7] + ':' + o['07']"), "8:7:8");
    // The push lands at index 8, the current length, and makes the length 9. Writing index 0 then
    // fills a hole without changing it.
    JSValue__push(array, global, js_value::true_value);
    JSValue__putIndex(array, global, 0, js_value::null);
    EXPECT_EQ(with(array, "o.length + ':' + o[8] + ':' + o[0]"), "9:true:null");
    EXPECT_EQ(JSValue__getIndex(array, global, 7), js_value::from_int32(7));

    // 4294967295 is 2^32 - 1, one above the largest array index, so script stores it as a named
    // property. The indexed read has to find it all the same.
    EncodedJSValue odd = eval_ok("({ 4294967295: 'named' })");
    EXPECT_EQ(text_of(JSValue__getIndex(odd, global, 4294967295u)), "named");
    EXPECT_EQ(JSValue__getIndex(js_value::null, global, 0), js_value::empty);
    JSGlobalObject__clearException(global);

    // 134217728 is 2^27; the array reports this length although no element has been stored.
    EncodedJSValue huge = JSValue__createEmptyArray(global, 134217728);
    EXPECT_EQ(with(huge, "o.length"), "134217728");
}

TEST_F(ObjectsTest, ReadsTellAbsenceFromUndefined)
{
    EncodedJSValue object = eval_ok("({ a: undefined, get g() { return this.k }, k: 3 })");
    // Three outcomes are kept apart: a property that holds undefined gives undefined, an absent
    // one gives deleted, and a getter that throws gives empty with the exception pending.
    EXPECT_EQ(JSValue__fastGet(object, global, "a", 1), js_value::undefined);
    EXPECT_EQ(JSValue__fastGet(object, global, "missing", 7), js_value::deleted);
    EXPECT_EQ(JSValue__fastGet(object, global, "g", 1), js_value::from_int32(3));
    // Inherited properties are found as well, here from Object.prototype.
    EXPECT_NE(JSValue__fastGet(object, global, "toString", 8), js_value::deleted);
    EXPECT_EQ(JSValue__fastGet(eval_ok("'str'"), global, "length", 6), js_value::deleted);
    EXPECT_EQ(JSValue__fastGet(eval_ok("({ get t() { throw 1 } })"), global, "t", 1), js_value::empty);
    JSGlobalObject__clearException(global);

    KivString to_string = KivString::static_latin1("toString");
    // Unlike the read above, this one does not report toString from Object.prototype. Absence is
    // the empty value here, the same as for a failure such as the null target below, so a caller
    // has to look at the exception to tell them apart.
    EXPECT_EQ(JSValue__getByKivStringKey(object, global, &to_string), js_value::empty);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    KivString k = KivString::static_latin1("k");
    EXPECT_EQ(JSValue__getByKivStringKey(object, global, &k), js_value::from_int32(3));
    KivString length = KivString::static_latin1("length");
    EXPECT_EQ(JSValue__getByKivStringKey(eval_ok("'four'"), global, &length), js_value::from_int32(4));
    EXPECT_EQ(JSValue__getByKivStringKey(js_value::null, global, &k), js_value::empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    JSGlobalObject__clearException(global);
}

TEST_F(ObjectsTest, DeleteKeysValuesPrototype)
{
    EncodedJSValue object = eval_ok("({ a: 1, b: 2 })");
    HostString a = HostString::latin1("a");
    EXPECT_TRUE(JSValue__hasOwnPropertyValue(object, global, eval_ok("'a'")));
    EXPECT_TRUE(JSValue__deleteProperty(object, global, &a));
    EXPECT_FALSE(JSValue__hasOwnPropertyValue(object, global, eval_ok("'a'")));
    EXPECT_FALSE(JSValue__deleteProperty(js_value::from_int32(1), global, &a));
    EXPECT_EQ(text_of(JSValue__keys(global, eval_ok("({ x: 1, y: 2 })"))), "x,y");
    EXPECT_EQ(text_of(JSValue__values(global, eval_ok("({ x: 1, y: 2 })"))), "1,2");
    // Equal encoded values mean the very same object, so the primitive string leads to
    // String.prototype itself.
    EXPECT_EQ(JSValue__getPrototype(eval_ok("'s'"), global), eval_ok("String.prototype"));
    EXPECT_EQ(JSValue__keys(global, js_value::undefined), js_value::empty);
    JSGlobalObject__clearException(global);
}

TEST_F(ObjectsTest, ScriptStringViews)
{
    HostString view;
    EncodedJSValue rope = eval_ok("var left = 'abc'.repeat(10); left + 'def'.repeat(10)");
    JSString__toHostString(rope, global, &view);
    ASSERT_TRUE(view.is_latin1());
    // The left part is 30 characters long, so the 6 taken from offset 27 straddle the join: the
    // last 'abc' and the first 'def'. They can be read in one piece only if the view covers the
    // whole joined text.
    EXPECT_EQ(std::string_view(static_cast<const char*>(view.address()), view.len).substr(27, 6), "abcdef");
    JSString__toHostString(eval_ok("''"), global, &view);
    EXPECT_EQ(view.len, 0u);
    // An empty string still gives an address that is not null.
    EXPECT_NE(view.address(), nullptr);
    EncodedJSValue cell = JSValue__toHostString(js_value::from_int32(12), &view, global);
    EXPECT_NE(cell, js_value::empty);
    EXPECT_EQ(std::string_view(static_cast<const char*>(view.address()), view.len), "12");
    // Counts UTF-16 code units, not UTF-8 bytes, which would be 5.
    EXPECT_EQ(JSString__length(eval_ok("'\\u00e9\\u20ac'")), 2u);
    JSString__toHostString(eval_ok("'\\u20ac'"), global, &view);
    EXPECT_TRUE(view.is_utf16());

    static int released = 0;
    // The counter is static, so it is reset in case the test runs again in the same process.
    released = 0;
    HostString empty {};
    HostString__toExternalJSValueWithCallback(&empty, global, &released, [](void* c) { ++*static_cast<int*>(c); });
    // There is no buffer to keep for an empty string, so the callback has already run when the
    // call returns.
    EXPECT_EQ(released, 1);
    auto* one = static_cast<char*>(mi_malloc(1));
    one[0] = 'q';
    HostString single = HostString::latin1(one, 1).adopted();
    EncodedJSValue shared = HostString__toExternalJSValue(&single, global);
    EXPECT_EQ(text_of(shared), "q");
    // A one-character string resolves to a shared cell, so two separate conversions of 'q' give
    // the same encoded value.
    EXPECT_EQ(shared, JSString__fromUTF8(global, "q", 1));

    // The limit is shared by the whole process, so the old value is kept and put back. Six bytes
    // exceed the limit of 4, and the conversion answers with the empty string. A failed EXPECT
    // does not leave the test, so the restoring line still runs.
    uint64_t saved = stringAllocationLimit.exchange(4);
    HostString too_long = HostString::utf8("abcdef");
    EXPECT_EQ(HostString__toJSValue(&too_long, global), JSGlobalObject__emptyString(global));
    stringAllocationLimit.store(saved);
}

}  // namespace
}  // namespace kiv
