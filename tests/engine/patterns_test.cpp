/*
 * Covers compiled regular expressions used from native code and the unwrapping of primitive
 * wrapper objects. Patterns go through a handle that is created, checked for validity, matched and
 * destroyed; wrappers are built by script and passed straight to the native function.
 */
#include "engine_fixture.h"

#include "engine/patterns.h"

namespace kiv::test {
namespace {

// The fixture starts the engine, which the pattern compiler needs.
class PatternsTest : public EngineTest {};

TEST_F(PatternsTest, CompiledRegularExpressions)
{
    KivString pattern = KivString::static_latin1("a+");
    RegularExpressionHandle* handle = RegularExpression__create(&pattern, 0);
    ASSERT_TRUE(RegularExpression__isValid(handle));
    // A match returns the index where it starts, here 1 for the first a after b, and -1 when
    // nothing matches.
    KivString subject = KivString::static_latin1("baaa");
    EXPECT_EQ(RegularExpression__match(handle, &subject), 1);
    subject = KivString::static_latin1("bbb");
    EXPECT_EQ(RegularExpression__match(handle, &subject), -1);
    // The accented letter is two bytes but one code unit, so the expected index is 1, not 2. The
    // literal is split because a hex escape would otherwise swallow the following a characters.
    KivString utf8 = KivString::host(HostString::utf8("\xc3\xa9" "aa"));
    EXPECT_EQ(RegularExpression__match(handle, &utf8), 1);
    RegularExpression__destroy(handle);

    // A pattern that fails to compile still yields a handle, which has to be destroyed like any
    // other. Destroying null is accepted.
    KivString broken = KivString::static_latin1("(unclosed");
    handle = RegularExpression__create(&broken, 0);
    EXPECT_FALSE(RegularExpression__isValid(handle));
    RegularExpression__destroy(handle);
    RegularExpression__destroy(nullptr);
}

class WrapperTest : public EngineTest {};

TEST_F(WrapperTest, PrimitivesInsideWrappers)
{
    EncodedJSValue number = JSValue__primitiveOfWrapper(global, eval_ok("new Number(3.5)"));
    EXPECT_TRUE(bridge::decode(number).isDouble());
    EXPECT_EQ(text_of(number), "3.5");
    EXPECT_TRUE(bridge::decode(JSValue__primitiveOfWrapper(global, eval_ok("new Number(7)"))).isInt32());
    EXPECT_EQ(bridge::decode(JSValue__primitiveOfWrapper(global, eval_ok("new Boolean(false)"))), JSC::jsBoolean(false));
    EXPECT_TRUE(bridge::decode(JSValue__primitiveOfWrapper(global, eval_ok("new String('s')"))).isString());
    EXPECT_TRUE(bridge::decode(JSValue__primitiveOfWrapper(global, eval_ok("new (class extends String {})('t')"))).isString());
    EXPECT_TRUE(bridge::decode(JSValue__primitiveOfWrapper(global, eval_ok("Object(5n)"))).isBigInt());

    // None of these holds an unwrappable primitive: the first merely inherits from
    // Boolean.prototype, and a symbol wrapper is left alone. Comparing encoded values shows that
    // the very same object comes back.
    for (const char* unchanged : { "Object.create(Boolean.prototype)", "Object(Symbol())", "({})", "5" }) {
        EncodedJSValue value = eval_ok(unchanged);
        EXPECT_EQ(JSValue__primitiveOfWrapper(global, value), value) << unchanged;
    }
}

}
}  // namespace kiv::test
