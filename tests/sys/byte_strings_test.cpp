/*
 * Pins down the byte-string helpers at their edges: decimal parsing, lossy UTF-8 output,
 * zero-terminated slices and the ownership forms of UTF-8 text. The parser is checked by a table
 * of inputs. Lossy output goes through a TextWriter, either one that collects into a ByteList or
 * one that fails after a set number of calls, so both the bytes and the error path can be
 * compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "sys/byte_strings.h"

using namespace kiv;

TEST(ParseU32Decimal, Table)
{
    struct Case {
        const char* text;
        std::expected<uint32_t, ParseIntError> result;
    };
    const auto invalid = std::unexpected(ParseIntError::invalid);
    const auto overflow = std::unexpected(ParseIntError::overflow);
    // A sign may lead and underscores may stand between digits, even doubled, but not first, last
    // or right after the sign. "-0" is accepted because its value is zero, while "-1" is well
    // formed but below the range and so reports overflow, not invalid.
    const Case cases[] = {
        {"0", 0u}, {"42", 42u}, {"+7", 7u}, {"1_000", 1000u}, {"1__0", 10u}, {"4294967295", 4294967295u},
        {"-0", 0u}, {"-0_0", 0u}, {"007", 7u},
        {"", invalid}, {"+", invalid}, {"-", invalid}, {"_1", invalid}, {"1_", invalid}, {"+_1", invalid},
        {"12a", invalid}, {" 1", invalid}, {"1.5", invalid},
        {"4294967296", overflow}, {"-1", overflow}, {"99999999999999999999", overflow},
        {"999999999999999999999999999999999999999999", overflow}, // past 128 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_u32_decimal(c.text), c.result) << c.text;
}

namespace {

struct FailingWriter final : TextWriter {
    int calls_left;
    std::string out;
    explicit FailingWriter(int calls) : calls_left(calls) {}
    AnyErrorCode write(std::string_view bytes) override
    {
        // With a count of 1 the first call passes and the second fails. A refused write stores
        // nothing, so out holds just what got through before the failure.
        if (calls_left-- <= 0)
            return AnyError::NoSpaceLeft;
        out.append(bytes);
        return AnyError::none;
    }
};

std::string lossy(std::string_view bytes)
{
    ByteList list;
    ByteListWriter writer(list);
    EXPECT_EQ(write_bytes_lossy(writer, bytes), AnyError::none);
    return std::string(list.view());
}

} // namespace

TEST(WriteBytesLossy, ReplacesEachIllFormedSequence)
{
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(lossy("plain caf\xC3\xA9"), "plain caf\xC3\xA9");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_EQ(lossy("a\xFF" "b"), "a" + fffd + "b");
    EXPECT_EQ(lossy("\xE2\x82"), fffd);                  // a cut sequence is one replacement
    EXPECT_EQ(lossy("\xE2\x82x"), fffd + "x");
    EXPECT_EQ(lossy("\xC0\xAF"), fffd + fffd);          // overlong: two
    EXPECT_EQ(lossy("\xED\xA0\x80"), fffd + fffd + fffd); // encoded surrogate
    EXPECT_EQ(lossy("\xF0\x9F\x98\x80\x80"), "\xF0\x9F\x98\x80" + fffd);
    EXPECT_EQ(lossy(""), "");

    // The single allowed write takes "a" and the replacement after it is refused. The caller gets
    // the general FmtError; the writer's own cause stays in its error field.
    FailingWriter writer(1);
    AnyErrorCode code = write_bytes_lossy(writer, "a\xFF" "b");
    EXPECT_EQ(AnyError::name(code), "FmtError");
    EXPECT_EQ(writer.error, AnyError::NoSpaceLeft);
    EXPECT_EQ(writer.out, "a");
}

TEST(BytesSliceZ, Rules)
{
    char buffer[1024];
    std::string_view z = bytes_slice_z("path/to/file", buffer);
    EXPECT_EQ(z, "path/to/file");
    EXPECT_EQ(z.data(), buffer);
    EXPECT_EQ(z.data()[z.size()], '\0');

    // The eight bytes include the terminator, so the result is a view of seven bytes into the
    // source itself and the buffer is not used.
    static const char in_place[] = "already\0";
    z = bytes_slice_z(std::string_view(in_place, 8), buffer);
    EXPECT_EQ(z, "already");
    EXPECT_EQ(z.data(), in_place);

    // 1023 bytes and the terminator fill the buffer exactly. One byte more gives an empty view,
    // not a shortened path.
    std::string long_path(1023, 'p');
    z = bytes_slice_z(long_path, buffer);
    EXPECT_EQ(z.size(), 1023u);
    EXPECT_EQ(buffer[1023], '\0');
    long_path.push_back('p');
    EXPECT_EQ(bytes_slice_z(long_path, buffer), "");
    EXPECT_EQ(bytes_slice_z("", buffer), "");
}

TEST(Utf8Text, HostStringForms)
{
    Utf8Text ascii = utf8_text_from_latin1("plain");
    EXPECT_EQ(ascii.form(), Utf8Text::Form::borrowed);
    Utf8Text latin1 = utf8_text_from_latin1("\xE9");
    EXPECT_EQ(latin1.form(), Utf8Text::Form::owned);
    EXPECT_EQ(latin1.view(), "\xC3\xA9");
    std::string long_ascii(40, 'a');
    EXPECT_EQ(utf8_text_from_latin1(long_ascii).form(), Utf8Text::Form::borrowed);

    // The lone high surrogate has no partner and becomes U+FFFD.
    std::u16string utf16 = {u'h', char16_t(0xD800), u'\u00e9'};
    Utf8Text converted = utf8_text_from_utf16(utf16.data(), utf16.size());
    EXPECT_EQ(converted.form(), Utf8Text::Form::owned);
    EXPECT_EQ(converted.view(), "h\xEF\xBF\xBD\xC3\xA9");
    Utf8Text moved = std::move(converted);
    EXPECT_EQ(moved.view(), "h\xEF\xBF\xBD\xC3\xA9");
    EXPECT_EQ(converted.view(), "");
    EXPECT_EQ(utf8_text_from_utf16(nullptr, 0).view(), "");

    int references = 1;
    {
        references++; // the engine layer takes one reference for the view
        // The callback gets the context pointer back and drops the count from 2 to 1. After an
        // explicit release the destructor must not call it again, which the check behind the block
        // confirms.
        Utf8Text held = Utf8Text::referenced("engine bytes", &references, [](void* r) { --*static_cast<int*>(r); });
        EXPECT_EQ(held.form(), Utf8Text::Form::reference);
        EXPECT_EQ(references, 2);
        held.release();
        held.release(); // a second release does nothing
        EXPECT_EQ(references, 1);
    }
    EXPECT_EQ(references, 1);
}
