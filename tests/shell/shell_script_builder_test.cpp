/*
 * Feeds JavaScript values and text pieces to a ShellScript and checks how each one lands in the
 * script. Text is either copied in as UTF-8 or put aside in strings, in which case the script gets
 * a reference: the byte 0x08, then __kivstr_ and the index of the stored string. The tests
 * evaluate a source snippet in the engine, pass the result to append_value and compare both
 * places. Refused input has to leave both unchanged.
 */
#include "../engine/engine_fixture.h"

#include <string>

#include "engine/kiv_string_access.h"
#include "engine/string_or_buffer.h"
#include "shell/shell_script_builder.h"

namespace kiv {
namespace {

using test::EngineTest;

class ShellScriptTest : public EngineTest {
protected:
    std::string stored(const ShellScript& s, size_t i)
    {
        // The slice has to outlive the view taken from it, so the text is copied into a
        // std::string before returning.
        Utf8Slice utf8 = KivString__toUTF8(s.strings.at(i));
        return std::string(utf8.view());
    }
};

TEST_F(ShellScriptTest, ValuesAreCopiedOrKeptAside)
{
    struct Case {
        const char* source;  // script text of the value
        std::string script;  // what the script text gets
        const char* kept;    // the stored string, or null when copied
    };
    // A space, newline, semicolon or shell syntax causes a value to be kept aside, while a tab,
    // slash or accented letter does not. Letters alone are copied, yet file1 and the number 42 are
    // kept. Values that are not strings are converted first, so the object is judged by its
    // toString result, ab.
    const Case cases[] = {
        {"'some-file_name.txt'", "some-file_name.txt", nullptr},
        {"'/usr/local/bin'", "/usr/local/bin", nullptr},
        {"'a\\tb'", "a\tb", nullptr},
        {"'caf\\u00e9'", "caf\xC3\xA9", nullptr},
        {"'\\u20ac'", "\xE2\x82\xAC", nullptr},
        {"''", "\x08__kivstr_0", ""},
        {"'two words'", "\x08__kivstr_0", "two words"},
        {"'file1'", "\x08__kivstr_0", "file1"},
        {"'a\\nb'", "\x08__kivstr_0", "a\nb"},
        {"'$(rm -rf ~)'", "\x08__kivstr_0", "$(rm -rf ~)"},
        {"'x\\u00e9;'", "\x08__kivstr_0", "x\xC3\xA9;"},
        {"42", "\x08__kivstr_0", "42"},
        {"({ toString() { return 'ab' } })", "ab", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // A new script for each case makes the expected reference number 0 throughout.
        ShellScript s;
        EncodedJSValue value = eval_ok(c.source);
        EXPECT_EQ(s.append_value(global, value), ShellScript::Append::ok);
        EXPECT_EQ(std::string(s.script.view()), c.script);
        ASSERT_EQ(s.strings.size(), c.kept ? 1u : 0u);
        if (c.kept)
            EXPECT_EQ(stored(s, 0), c.kept);
    }
}

TEST_F(ShellScriptTest, PiecesAndValuesNumberTheirReferences)
{
    ShellScript s;
    EXPECT_TRUE(s.append_text_piece("echo "));
    EXPECT_EQ(s.append_value(global, eval_ok("'a b'")), ShellScript::Append::ok);
    EXPECT_TRUE(s.append_text_piece("plain"));
    EXPECT_EQ(s.append_value(global, eval_ok("'c|d'")), ShellScript::Append::ok);
    // Numbers count stored strings, not appended parts: plain is copied in and takes none, so c|d,
    // the fourth part, gets 2.
    EXPECT_EQ(std::string(s.script.view()), "\x08__kivstr_0\x08__kivstr_1plain\x08__kivstr_2");
    ASSERT_EQ(s.strings.size(), 3u);
    EXPECT_EQ(stored(s, 0), "echo ");
    EXPECT_EQ(stored(s, 1), "a b");
    EXPECT_EQ(stored(s, 2), "c|d");
    // The byte 0xFF cannot occur in UTF-8, so the piece is refused and nothing is stored for it.
    EXPECT_FALSE(s.append_text_piece("bad \xFF"));
    EXPECT_EQ(s.strings.size(), 3u);
}

TEST_F(ShellScriptTest, NullBytesThrowAndInvalidTextAppendsNothing)
{
    ShellScript s;
    EXPECT_EQ(s.append_value(global, eval_ok("'ab\\u0000cd'")), ShellScript::Append::thrown);
    // append_value leaves its exception pending in the engine; it is taken off here both to read
    // the message and to let the next calls start without it.
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_TRUE(exception);
    EncodedJSValue error = Exception__value(exception);
    // The message shows the whole value, the NUL included.
    EXPECT_EQ(text_of(error), std::string("TypeError [ERR_INVALID_ARG_VALUE]: The shell argument must be a string without null bytes. Received \"ab") +
                                  '\0' + "cd\"");
    // A lone surrogate has no UTF-8 form, which is reported apart from the thrown result of a
    // failing toString.
    EXPECT_EQ(s.append_value(global, eval_ok("'x\\ud800y'")), ShellScript::Append::invalid_text);
    EXPECT_EQ(s.append_value(global, eval_ok("({ toString() { throw new Error('no') } })")), ShellScript::Append::thrown);
    clear_all();
    EXPECT_EQ(s.script.size(), 0u);
    EXPECT_TRUE(s.strings.empty());

    ByteList out;
    KivString lone = KivString__createUTF16(u"\xDC00", 1);
    EXPECT_FALSE(ShellScript::append_string_utf8(out, lone));
    // Latin-1 0xE9 takes two bytes in UTF-8, so three characters come out as four bytes.
    KivString spaced = KivString__createLatin1("a \xE9", 3);
    EXPECT_TRUE(ShellScript::append_string_utf8(out, spaced));
    EXPECT_EQ(std::string(out.view()), "a \xC3\xA9");
    lone.deref();
    spaced.deref();
}

} // namespace
} // namespace kiv
