/*
 * Reads strings of each storage kind through the same two accessors, one giving single code units
 * and the other a UTF-8 view. The tests check the characters and also where they live: whether a
 * view points into the string's own storage or at converted bytes. Strings are dereferenced by
 * hand, after the last use of anything that may point into them.
 */
#include "engine_fixture.h"

#include <string>

#include "engine/kiv_string.h"
#include "engine/kiv_string_access.h"
#include "engine/string_or_buffer.h"
#include "engine/value_helpers.h"

namespace kiv {
namespace {

using test::EngineTest;

class StringAccessTest : public EngineTest {};

TEST_F(StringAccessTest, CodeUnitsOfEveryKind)
{
    // The lengths passed below leave out the terminating zero: 4 for this text, and 3 bytes for
    // the UTF-8 one, which spells two characters.
    static const char latin1_text[] = "caf\xE9";
    static const char utf8_text[] = "h\xC3\xA9";
    static const char16_t utf16_text[] = u"a\u20ACb";
    struct Case {
        const char* name;
        KivString string;
        std::u16string units;
    };
    Case cases[] = {
        {"8-bit engine string", KivString__createLatin1("caf\xE9", 4), u"caf\u00E9"},
        {"16-bit engine string", KivString__createUTF16(u"x\u0100y", 3), u"x\u0100y"},
        {"Latin-1 host string", KivString::host(HostString::latin1(latin1_text, 4)), u"caf\u00E9"},
        {"UTF-8 host string gives bytes", KivString::host(HostString::utf8(utf8_text, 3)), u"h\u00C3\u00A9"},
        {"UTF-16 host string", KivString::host(HostString::utf16(utf16_text, 3)), u"a\u20ACb"},
        {"static string", KivString::static_latin1("static"), u"static"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop reads one unit for each expected unit, so a shorter string would be indexed
        // past its end; the assertion stops the test first.
        ASSERT_EQ(c.string.length(), c.units.size());
        std::u16string units;
        for (size_t i = 0; i < c.units.size(); i++)
            units.push_back(KivString__codeUnitAt(c.string, i));
        EXPECT_EQ(units, c.units);
        c.string.deref();
    }
    // No bounds check on strings without characters.
    EXPECT_EQ(KivString__codeUnitAt(KivString::empty(), 0), 0);
    EXPECT_EQ(KivString__codeUnitAt(KivString::dead(), 5), 0);
}

TEST_F(StringAccessTest, Utf8ViewBorrowsAsciiAndCopiesLatin1)
{
    KivString ascii = KivString__createLatin1("plain", 5);
    KivString accented = KivString__createLatin1("\xE9t\xE9", 3);
    {
        // Both slices live in an inner block so that they are gone before the strings are
        // dereferenced.
        Utf8Slice borrowed = KivString__toUTF8(ascii);
        Utf8Slice copied = KivString__toUTF8(accented);
        EXPECT_EQ(borrowed.view(), "plain");
        // Equal addresses prove that nothing was copied. The casts make the comparison one of
        // addresses, not of characters.
        EXPECT_EQ(static_cast<const void*>(borrowed.view().data()), static_cast<const void*>(KivString__byteView(ascii).data()));
        // Each 0xE9 becomes the two bytes C3 A9, so 3 characters turn into 5 bytes and cannot
        // share the original storage.
        EXPECT_EQ(copied.view(), "\xC3\xA9t\xC3\xA9");
        EXPECT_NE(static_cast<const void*>(copied.view().data()), static_cast<const void*>(KivString__byteView(accented).data()));
    }
    ascii.deref();
    accented.deref();
}

} // namespace
} // namespace kiv
