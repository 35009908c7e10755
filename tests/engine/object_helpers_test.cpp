/*
 * Checks helpers that store properties from native code: one that gathers values under a repeated
 * key, one that puts a value directly, and one that defines a property whose JSON text is parsed
 * on first read. The objects are also kept on the global, so that later script can look at what
 * the native calls did to them.
 */
#include "engine_fixture.h"

#include "engine/object_helpers.h"

namespace kiv::test {
namespace {

class ObjectHelpersTest : public EngineTest {};

TEST_F(ObjectHelpersTest, PutOrAppendCollectsRepeatedKeys)
{
    EncodedJSValue object = eval_ok("globalThis.o = {}");
    KivString key = KivString::static_latin1("a");
    // The value under a grows from 1 to [1,2] to [1,2,3]: the first put stores it bare, and the
    // second makes the array.
    for (const char* value : { "1", "2", "3" })
        EXPECT_EQ(text_of(JSObject__putOrAppend(object, global, &key, eval_ok(value))), "undefined");
    EXPECT_EQ(text_of(eval_ok("JSON.stringify(o)")), "{\"a\":[1,2,3]}");

    EncodedJSValue with_array = eval_ok("globalThis.list = []; globalThis.p = { b: list }");
    KivString b = KivString::static_latin1("b");
    // A value that is already an array is extended in place, which the identity check against list
    // confirms.
    JSObject__putOrAppend(with_array, global, &b, eval_ok("'x'"));
    EXPECT_EQ(text_of(eval_ok("p.b === list && list.join()")), "x");

    EXPECT_EQ(JSObject__putOrAppend(eval_ok("5"), global, &key, eval_ok("1")), js_value::empty);
    EncodedJSValue error = Exception__value(JSGlobalObject__tryTakeException(global));
    EXPECT_EQ(text_of(error), "TypeError: Target must be an object");

    KivString empty = KivString::empty();
    JSObject__putDirectKivString(object, global, &empty, eval_ok("'blank'"));
    EXPECT_EQ(text_of(eval_ok("o['']")), "blank");
}

TEST_F(ObjectHelpersTest, MetafileIsParsedOnFirstRead)
{
    EncodedJSValue result = eval_ok("globalThis.r = {}");
    BuildOutput__defineLazyMetafile(global, result, eval_ok("'{\"inputs\":{\"a.js\":{}}}'"));
    EXPECT_EQ(text_of(eval_ok("Object.keys(r.metafile.inputs).join()")), "a.js");
    // The identity check shows that two reads give the same parsed object, so the text is not
    // parsed anew each time. The && then passes on the writable attribute.
    EXPECT_EQ(text_of(eval_ok("r.metafile === r.metafile && Object.getOwnPropertyDescriptor(r, 'metafile').writable")), "true");
    EXPECT_EQ(text_of(eval_ok("Object.keys(r).join()")), "metafile");
}

}
}  // namespace kiv::test
