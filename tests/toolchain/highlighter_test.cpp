#include "toolchain/highlighter.h"
#include "toolchain/secret_redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

// ANSI sequences as short markup, so expected texts stay readable.
std::string markup(std::string_view text)
{
    static constexpr struct {
        std::string_view sequence;
        std::string_view tag;
    } names[] = {
        { "\x1b[0m", "<r>" }, { "\x1b[1m", "<b>" }, { "\x1b[2m", "<d>" }, { "\x1b[3m", "<i>" },
        { "\x1b[31m", "<red>" }, { "\x1b[32m", "<green>" }, { "\x1b[33m", "<yellow>" },
        { "\x1b[34m", "<blue>" }, { "\x1b[35m", "<magenta>" },
    };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        bool named = false;
        for (const auto& name : names) {
            if (text.substr(i).starts_with(name.sequence)) {
                out += name.tag;
                i += name.sequence.size();
                named = true;
                break;
            }
        }
        if (!named)
            out += text[i++];
    }
    return out;
}

std::string highlighted(std::string_view text, bool redact = false)
{
    return markup(fmt::to_string(fmt::highlight_js { text, true, false, redact }));
}

TEST(Highlighter, TokenColours)
{
    struct Case {
        std::string_view source;
        const char* expected;
    } cases[] = {
        { "", "" },
        { "const x = new Foo(1);", "<r><magenta>const<r> x = <r><magenta>new<r> <r><b>Foo<r>(<r><yellow>1<r>)<r><d>;<r>" },
        { "new Foo", "<r><magenta>new<r> Foo" },
        { "import { a } from 'b'", "<r><magenta>import<r> { a } <r><magenta>from<r> <r><green>'b'<r>" },
        // "as" leaves "import" as the last keyword, so "from" is still a keyword.
        { "import x as y from 'z'",
            "<r><magenta>import<r> x <r><blue>as<r> y <r><magenta>from<r> <r><green>'z'<r>" },
        { "x as y", "x <r><blue>as<r> y" },
        { "from", "from" },
        { "type Foo = string", "<r><blue>type<r> <r><b><blue>Foo<r> = <r><blue>string<r>" },
        { "interface A {}", "<r><blue>interface<r> <r><b><blue>A<r> {}" },
        { "a.b(c)", "a<r><i><b>.b<r>(c)" },
        { "a.b", "a.b" },
        { "a.#p()", "a<r><i><b>.#p<r>()" },
        { "// note\nx", "<r><d>// note<r>\nx" },
        { "x /* c */", "x <r><d>/* c */<r>" },
        { "a /* open", "a /* open" },
        { "a / b", "a / b" },
        { "0x1F 1.5e3 10n", "<r><yellow>0x1F<r> <r><yellow>1.5e3<r> <r><yellow>10<r>n" },
        { "\"a\\\"b\" 'c", "<r><green>\"a\\\"b\"<r> <r><green>'c<r>" },
        { "`plain`", "<r><green>`plain`<r>" },
        { "`a${b + 1}c`", "<r><green>`a<r>${b + <r><yellow>1<r>}<r><green>c`<r>" },
        { "`${x}`", "<r><green>`<r>${x}<r><green>`<r>" },
        { "`${a}${b}`", "<r><green>`<r>${a}${b}<r><green>`<r>" },
        { "`a${b", "<r><green>`a<r>${b" },
        { "a < b", "a <r><<r> b" },
        { "x[0]", "x[<r><yellow>0<r>]" },
        { "true null this undefined delete", "<r><yellow>true<r> <r><yellow>null<r> <r><yellow>this<r> <r><yellow>undefined<r> <r><red>delete<r>" },
        { "caf\xc3\xa9 = 1", "caf\xc3\xa9 = <r><yellow>1<r>" },
        { "instanceof implements", "<r><magenta>instanceof<r> <r><blue>implements<r>" },
        { "constant", "constant" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlighted(c.source), c.expected) << c.source;
}

TEST(Highlighter, NestedSubstitutionsStopAtDepthLimit)
{
    std::string deep;
    for (int i = 0; i < 1000; i++)
        deep += "`${";
    std::string out = fmt::to_string(fmt::highlight_js { deep, true });
    EXPECT_NE(out.find("`${`${"), std::string::npos);
}

TEST(Highlighter, OnlyIfSuitable)
{
    auto write = [](std::string_view text, bool colors, bool redact = false) {
        return fmt::to_string(fmt::highlight_js { text, colors, true, redact });
    };
    EXPECT_EQ(markup(write("const a = 1", true)), "<r><magenta>const<r> a = <r><yellow>1<r>");
    EXPECT_EQ(write("const a = 1", false), "const a = 1");
    EXPECT_EQ(write("const caf\xc3\xa9 = 1", true), "const caf\xc3\xa9 = 1");
    std::string long_text(2049, ' ');
    long_text.replace(0, 5, "const");
    EXPECT_EQ(write(long_text, true), long_text);
    long_text.resize(2048);
    EXPECT_NE(write(long_text, true), long_text);
    // Unsuitable texts are still redacted.
    EXPECT_EQ(write("const token = \"abc\"; // caf\xc3\xa9", true, true), "const token = \"***\"; // caf\xc3\xa9");
    std::string non_ascii_long = "x\xc3\xa9" + std::string(40, ' ');
    EXPECT_EQ(write(non_ascii_long, true), non_ascii_long);
    EXPECT_EQ(write("", true), "");
}

TEST(Highlighter, RedactsSecrets)
{
    struct Case {
        std::string_view source;
        std::string expected;
    } cases[] = {
        { "token = abc", "token = ***" },
        { "token = abc\nnext", "token = ***\nnext" },
        { "_authToken: 'abc'", "_authToken: <r><green>'***'<r>" },
        { "_auth=123\nx", "_auth=<r><yellow>***<r>\nx" },
        { "email ''", "email <r><green>**<r>" },
        { "token: \"abc", "token: <r><green>****<r>" },
        { "password = abc", "password = abc" },
        { "tokens = abc", "tokens = abc" },
        { "x = \"https://user:secret@host/p\"", "x = <r><green>\"https://user:******@host/p\"<r>" },
        { "\"npm_abcdefghijklmnopqrstuvwxyz0123456789AB tail\"",
            "<r><green>\"" + std::string(42, '*') + "\"<r>" },
        { "'123e4567-e89b-12d3-a456-426614174000'", "<r><green>'************************************'<r>" },
        { "id = 123e4567-e89b-12d3-a456-426614174000;", "id = <r><yellow>***<r><r><d>;<r>" },
        // In plain redaction the blank after the separator is part of the secret.
        { "// token = hunter2\nx", "<r><d>// token =********<r>\nx" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlighted(c.source, true), c.expected) << c.source;
    // Without redaction nothing is masked.
    EXPECT_EQ(highlighted("token = abc", false), "token = abc");
}

TEST(Highlighter, StopsAtTheSinksFailure)
{
    char buffer[12];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    EXPECT_FALSE((fmt::highlight_js { "const a = `x${'y'}`", true }.write(sink)));
}

TEST(Secrets, FindAtRules)
{
    struct Case {
        std::string_view text;
        bool found;
        size_t offset;
        size_t length;
    } cases[] = {
        { "token=abc", true, 6, 3 },
        { "token = abc def\nnext", true, 7, 8 }, // the white space after the separator is part of the value
        { "token abc\n", true, 6, 3 },
        { "token: \"quoted\" rest", true, 8, 6 },
        { "token=", true, 6, 0 },
        { "token", false, 0, 0 },
        { "token  ", false, 0, 0 },
        { "tokens=abc", false, 0, 0 },
        { "_authToken='a\\'b'", true, 12, 4 },
        { "_auth=xyz", true, 6, 3 },
        { "email: a@b.c", true, 6, 6 },
        { "_password = `pw`", true, 13, 2 },
        { "123e4567-e89b-12d3-a456-426614174000", true, 0, 36 },
        { "123e4567-e89b-12d3-a456-42661417400", false, 0, 0 },
        { "NPMS_abcdefghijklmnopqrstuvwxyz0123456789", true, 0, 41 },
        { "npm_abcdefghijklmnopqrstuvwxyz012345678", false, 0, 0 }, // 35 characters
        { "https://me:pw@host", true, 11, 2 },
        { "http://me@host:80", false, 0, 0 },
        { "https://me:@host", false, 0, 0 },
        { "HTTPS://me:pw@host", false, 0, 0 },
        { "https://me:pw\n@host", false, 0, 0 },
        { "plain text", false, 0, 0 },
    };
    for (const auto& c : cases) {
        auto match = secrets::find_at(c.text);
        ASSERT_EQ(match.has_value(), c.found) << c.text;
        if (match) {
            EXPECT_EQ(match->offset, c.offset) << c.text;
            EXPECT_EQ(match->length, c.length) << c.text;
        }
    }
    // At most 48 token characters are counted.
    std::string long_token = "npm_" + std::string(60, 'a');
    EXPECT_EQ(secrets::npm_token_length(long_token), 52u);
}

TEST(Secrets, RedactedText)
{
    struct Case {
        std::string_view text;
        const char* expected;
    } cases[] = {
        { "", "" },
        { "nothing here", "nothing here" },
        { "//registry/:_authToken=abc123\nnext", "//registry/:_authToken=******\nnext" },
        { "url https://u:pass@h and token: 'x'", "url https://u:****@h and token: '*'" },
        { "id 123e4567-e89b-12d3-a456-426614174000.", "id ************************************." },
        { "mytoken=abc", "mytoken=***" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::to_string(fmt::redacted_text { c.text }), c.expected) << c.text;
}

TEST(Secrets, RedactedRegistryText)
{
    std::string token = "npm_" + std::string(40, 'Q');
    EXPECT_EQ(fmt::to_string(fmt::redacted_registry_text { "Authorization: Bearer " + token + "\n" }), "Authorization: Bearer ***\n");
    EXPECT_EQ(fmt::to_string(fmt::redacted_registry_text { "id=123e4567-e89b-12d3-a456-426614174000 ok" }), "id=*** ok");
    EXPECT_EQ(fmt::to_string(fmt::redacted_registry_text { "npm install nothing secret" }), "npm install nothing secret");
}

}
}
