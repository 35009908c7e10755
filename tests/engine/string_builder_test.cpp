/*
 * Drives the string builder through its C-style calls and compares the script strings it yields.
 * The fixture initializes a builder before each test and releases it afterwards; in between, a
 * test appends pieces and asks for the result with StringBuilder__toJS. The append calls take no
 * global object, so a failure in them surfaces when the string is requested.
 */
#include "engine_fixture.h"

#include <cmath>

#include "engine/string_builder.h"

namespace kiv::test {
namespace {

class StringBuilderTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        StringBuilder__init(&builder);
    }
    void TearDown() override
    {
        StringBuilder__deinit(&builder);
        EngineTest::TearDown();
    }
    std::string built() { return text_of(StringBuilder__toJS(&builder, global)); }
    StringBuilderSlot builder;
};

TEST_F(StringBuilderTest, EmptyAndSingleCharacterUseSharedStrings)
{
    // Equal encoded values mean the very same cell, so no new string was allocated.
    EXPECT_EQ(StringBuilder__toJS(&builder, global), bridge::encode(JSC::jsEmptyString(vm())));
    StringBuilder__appendLatin1Char(&builder, 'a');
    EncodedJSValue one = StringBuilder__toJS(&builder, global);
    EXPECT_EQ(one, bridge::encode(JSC::jsSingleCharacterString(vm(), static_cast<LChar>('a'))));
}

TEST_F(StringBuilderTest, NumbersAsScriptsPrintThem)
{
    StringBuilder__appendInt32(&builder, INT32_MIN);
    StringBuilder__appendLatin1Char(&builder, ' ');
    // All 20 digits must survive; going through a double would print 18446744073709552000.
    StringBuilder__appendUInt64(&builder, UINT64_MAX);
    for (double value : { -0.0, -1.5, 0.1, 1e21, double(NAN), double(INFINITY), -double(INFINITY), 123.456 }) {
        StringBuilder__appendLatin1Char(&builder, ' ');
        StringBuilder__appendDouble(&builder, value);
    }
    EXPECT_EQ(built(), "-2147483648 18446744073709551615 0 -1.5 0.1 1e+21 NaN Infinity -Infinity 123.456");
}

TEST_F(StringBuilderTest, WidensOnFirstWideUnitAndAppendsEveryStringKind)
{
    StringBuilder__appendLatin1(&builder, reinterpret_cast<const uint8_t*>("ab"), 2);
    // U+263A does not fit in 8 bits, so the two characters already held must be widened as well: 2
    // + 1 gives length 3.
    StringBuilder__appendCodeUnit(&builder, 0x263A);
    EncodedJSValue value = StringBuilder__toJS(&builder, global);
    JSC::JSString* string = JSC::asString(bridge::decode(value));
    EXPECT_EQ(string->length(), 3u);
    EXPECT_FALSE(string->is8Bit());

    StringBuilder__deinit(&builder);
    StringBuilder__init(&builder);
    // A dead record adds nothing and raises no exception. In the UTF-8 text, C3 A9 decodes to é
    // and the stray FF becomes U+FFFD, which reads back as EF BF BD.
    KivString dead = KivString::dead();
    KivString utf8 = KivString::host(HostString::utf8("caf\xc3\xa9 \xff"));
    KivString latin1 = KivString::static_latin1("-x-");
    StringBuilder__appendString(&builder, &dead);
    StringBuilder__appendString(&builder, &utf8);
    StringBuilder__appendString(&builder, &latin1);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    EXPECT_EQ(built(), "café \xef\xbf\xbd-x-");
    // Calling again gives the same text; appending afterwards continues after it.
    EXPECT_EQ(built(), "café \xef\xbf\xbd-x-");
    StringBuilder__appendLatin1Char(&builder, '!');
    EXPECT_EQ(built(), "café \xef\xbf\xbd-x-!");
}

TEST_F(StringBuilderTest, OverflowIsReportedAsOutOfMemory)
{
    // 2^33 is beyond the longest possible string, 2^31 - 1. The later append does not hide the
    // failure: toJS returns the empty value with an exception pending.
    StringBuilder__ensureUnusedCapacity(&builder, uint64_t(1) << 33);
    StringBuilder__appendLatin1Char(&builder, 'a');
    EXPECT_EQ(StringBuilder__toJS(&builder, global), js_value::empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

}
}  // namespace kiv::test
