// The REPL's engine-free pieces: input completeness, line edits, key decoding, history rules and
// dot-command selection.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "cli/repl/repl.h"

namespace kiv::repl {
namespace {

TEST(ReplCompleteness, ReadAsTheLexerReadsIt)
{
    struct Case {
        std::string_view text;
        bool complete;
    };
    const Case cases[] = {
        { "1 + 1", true },
        { "{", false },
        { "{\n}\n", true },
        { "'a('", true },      // the parenthesis is inside a string
        { "'a(", true },       // a string left open at the line's end is a syntax error
        { "'a\\", false },    // ... unless the line ends in a continuation
        { "a)", true },        // an unmatched closer is a syntax error
        { "(]", true },
        { "\\(", true },       // an escaped parenthesis
        { "`${`", false },     // a template inside a substitution that is still open
        { "`${1}`", true },
        { "`a ${ {b: 1}.b } c`", true },
        { "`${ f(`", false },
        { "`a\nb", false },     // templates span lines
        { "f(`x", false },
        { "[1, [2]", false },
        { "\"a\\\"\"", true }, // an escaped quote inside a string
        { "// (", true },      // comments hide brackets and quotes
        { "1 // don't", true },
        { "const o = { a: 1 } // trailing {", true },
        { "1 /* { */ + 1", true },
        { "1 /* {", false },   // a block comment spans lines
        { "/[(]/.test(\"(\")", true },
        { "/\"/.test(\"a\")", true },
        { "x = /{/", true },
        { "f(/)/", false },    // the regular expression holds the ")", the call is open
        { "(a + b) / (2", false },  // after ")" a "/" divides
        { "a / 2 / (b", false },
        { "if (x) {} /(/.test(y)", true },
        { "'\\u{'", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_complete_input(c.text), c.complete) << c.text;
}

TEST(ReplLineEdits, EditsAtTheCursor)
{
    struct Case {
        std::string_view text;
        size_t cursor;
        void (ReplLine::*edit)();
        std::string_view after;
        size_t cursor_after;
    };
    const Case cases[] = {
        { "ab", 2, &ReplLine::transpose, "ba", 2 },
        { "ab", 1, &ReplLine::transpose, "ba", 2 },
        { "abc", 0, &ReplLine::transpose, "abc", 0 },
        { "a", 1, &ReplLine::transpose, "a", 1 },
        { "x\xc3\xa9", 3, &ReplLine::backspace, "x", 1 },
        { "x\xc3\xa9", 1, &ReplLine::delete_char, "x", 1 },
        { "x\xc3\xa9", 3, &ReplLine::char_back, "x\xc3\xa9", 1 },
        { "x\xc3\xa9", 1, &ReplLine::char_forward, "x\xc3\xa9", 3 },
        { "foo bar  ", 9, &ReplLine::word_back, "foo bar  ", 4 },
        { "foo bar", 0, &ReplLine::word_forward, "foo bar", 4 },
        { "foo bar  ", 9, &ReplLine::delete_word_back, "foo ", 4 },
        { "foo  bar baz", 3, &ReplLine::delete_word_forward, "foo baz", 3 },
        { "hello", 2, &ReplLine::kill_to_end, "he", 2 },
        { "hello", 2, &ReplLine::kill_to_start, "llo", 0 },
    };
    for (const Case& c : cases) {
        ReplLine line;
        line.text = std::string(c.text);
        line.cursor = c.cursor;
        (line.*c.edit)();
        EXPECT_EQ(line.text, c.after) << c.text << " at " << c.cursor;
        EXPECT_EQ(line.cursor, c.cursor_after) << c.text << " at " << c.cursor;
    }
}

// Decodes every key of `bytes`, as the session loop does.
std::vector<DecodedKey> decode_all(std::string_view bytes)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fds[1]);
    ByteReader reader;
    reader.fd = fds[0];
    std::vector<DecodedKey> keys;
    for (int byte = reader.read_byte(); byte >= 0; byte = reader.read_byte())
        keys.push_back(decode_key(uint8_t(byte), reader));
    ::close(fds[0]);
    return keys;
}

TEST(ReplKeys, EscapeAndUtf8Sequences)
{
    using A = ReplKeyAction;
    struct Case {
        std::string_view bytes;
        std::vector<A> actions;
    };
    const Case cases[] = {
        { "\x1b[1;5D", { A::word_back } },
        { "\x1b[1;3C", { A::word_forward } },
        { "\x1b[1;2D", { A::ignored } },
        { "\x1b[1;2Dx", { A::ignored, A::insert_byte } },  // the whole sequence is dropped
        { "\x1b[A\x1b[B\x1b[C\x1b[D", { A::history_previous, A::history_next, A::char_forward, A::char_back } },
        { "\x1b[3~\x1b[2~\x1bOH\x1bOF", { A::delete_char, A::ignored, A::line_start, A::line_end } },
        { "\x1b" "b\x1b" "d\x1b" "f\x1b\x7f", { A::word_back, A::delete_word_forward, A::word_forward, A::delete_word_back } },
        { "\x01\x03\x04\x09\x0d\x0a\x12\x7f", { A::line_start, A::interrupt, A::end_or_delete, A::complete, A::submit, A::submit, A::ignored, A::backspace } },
        { "\xc3\xa9", { A::insert_char } },
        { "\xc3" "a", { A::ignored, A::insert_byte } },  // the partial character is dropped, "a" decoded next
        { "\xc0\x80", { A::ignored } },                  // overlong
        { "\xed\xa0\x80", { A::ignored } },              // a surrogate
        { "\x80\xff", { A::ignored, A::ignored } },
    };
    for (const Case& c : cases) {
        std::vector<DecodedKey> keys = decode_all(c.bytes);
        ASSERT_EQ(keys.size(), c.actions.size()) << testing::PrintToString(std::string(c.bytes));
        for (size_t i = 0; i < keys.size(); i++)
            EXPECT_EQ(int(keys[i].action), int(c.actions[i])) << testing::PrintToString(std::string(c.bytes)) << " key " << i;
    }
    std::vector<DecodedKey> e_acute = decode_all("\xc3\xa9");
    EXPECT_EQ(e_acute[0].text(), "\xc3\xa9");
}

TEST(ReplHistory, AddsDropsAndSaves)
{
    ReplHistory history;
    history.add("\n1 + 1\n");
    history.add("1 + 1");
    EXPECT_EQ(history.entries, std::vector<std::string> { "1 + 1" });
    history.add("{\n}");
    EXPECT_EQ(history.file_text(), "1 + 1\n{\n}\n");
    EXPECT_TRUE(history.dirty);

    // A multi-line entry comes back from the file as two entries; empty lines are skipped.
    ReplHistory loaded;
    loaded.load_text(history.file_text() + "\n\n");
    EXPECT_EQ(loaded.entries, (std::vector<std::string> { "1 + 1", "{", "}" }));
    EXPECT_EQ(loaded.position, 3u);
    EXPECT_FALSE(loaded.dirty);

    std::string many;
    for (int i = 0; i < 1005; i++)
        many += std::to_string(i) + "\n";
    ReplHistory full;
    full.load_text(many);
    ASSERT_EQ(full.entries.size(), 1000u);
    EXPECT_EQ(full.entries.front(), "5");
    full.add("new");
    EXPECT_EQ(full.entries.size(), 1000u);
    EXPECT_EQ(full.entries.front(), "6");
    EXPECT_EQ(full.entries.back(), "new");
    EXPECT_EQ(full.position, 1000u);
}

TEST(ReplCommands, WordsSelectRowsByNameOrPrefix)
{
    struct Case {
        std::string_view word;
        std::string_view selected;  // empty: none
    };
    const Case cases[] = {
        { ".help", ".help" }, { ".h", ".help" }, { ".e", ".exit" }, { ".ed", ".editor" }, { ".c", ".clear" },
        { ".hi", ".history" }, { ".hist", ".history" }, { ".x", "" }, { ".", "" }, { ".helpme", "" },
    };
    for (const Case& c : cases) {
        const ReplCommand* command = find_command(c.word);
        EXPECT_EQ(command ? command->name : std::string_view(), c.selected) << c.word;
    }
}

}  // namespace
}  // namespace kiv::repl
