/*
 * Feeds hand-made option tokens to format_option and checks that only the part naming the option
 * is written, without its value.
 */
#include <gtest/gtest.h>

#include <wtf/text/StringBuilder.h>

#include "vm/services/parse_args.h"

namespace kiv {
namespace {

// The option text of error messages, as the user typed it.
TEST(ParseArgsToken, FormatOptionCutsTheArgumentByItsForm)
{
    using Form = ParseArgsToken::Form;
    struct Case {
        const char* text;
        Form form;
        // An index into `text`, counting the dash as 0: position 3 in "-abfval" is "f", which is
        // expected without a dash and without the "val" after it.
        std::optional<unsigned> group_position;
        const char* expected;
    } cases[] = {
        { "-n", Form::LoneShort, std::nullopt, "-n" },
        { "-fbar", Form::ShortWithValue, std::nullopt, "-f" },
        { "--verbose", Form::LoneLong, std::nullopt, "--verbose" },
        { "--no-color", Form::LoneLong, std::nullopt, "--no-color" },
        { "--port=80", Form::LongWithValue, std::nullopt, "--port" },
        { "--x=a=b", Form::LongWithValue, std::nullopt, "--x" },
        { "-abc", Form::LoneShort, 3u, "c" },
        { "-abfval", Form::LoneShort, 3u, "f" },
    };
    for (const Case& c : cases) {
        ParseArgsToken token;
        token.kind = ParseArgsToken::Kind::Option;
        token.text = WTF::String::fromLatin1(c.text);
        token.form = c.form;
        token.group_position = c.group_position;
        // Made anew for each case, so the text compared holds just this token's output.
        WTF::StringBuilder sink;
        token.format_option(sink);
        EXPECT_EQ(sink.toString().utf8().toStdString(), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace kiv
