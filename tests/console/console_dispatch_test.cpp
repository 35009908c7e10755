// Console messages: which stream, groups, assert, dir options, counters, timers, traces, clear, and
// console calls made while a value is being printed.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../engine/engine_fixture.h"
#include "console/console_dispatch.h"
#include "console/console_table.h"

namespace kiv {
namespace {

// Captures console output in two memory buffers, one per stream, so a test can check both what was
// printed and where it went. Colours start switched off; a test that wants them calls use_colors
// again.
class ConsoleTest : public test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        console::install(global);
        use_colors(false, false);
    }

    // Hands the console the addresses of the two buffers, not copies, so they have to live as long
    // as scripts can print. A second call keeps the same buffers and changes the colour flags.
    void use_colors(bool out_colors, bool err_colors) { console::set_writers(global, &out, out_colors, &err, err_colors); }

    // Empties both buffers first, so the expected text of a script covers that script alone.
    // Console state such as the group depth is not reset here, which is why the group scripts
    // close every group they open.
    void run(std::string_view script)
    {
        out.text.clear();
        err.text.clear();
        eval_ok(script);
    }

    StringFormatWriter out;
    StringFormatWriter err;
};

// One script with the text expected on each stream. Both are always compared, so a message sent to
// the wrong stream fails twice.
struct Case {
    const char* script;
    const char* out;
    const char* err;
};

// Errors, warnings and failed assertions go to the error stream, the other messages to the output
// stream. A group without a title prints no line but still indents by two, so five nested groups
// put 'deep' after ten spaces. The sixth groupEnd finds no open group and changes nothing, as
// 'back' in the first column shows.
TEST_F(ConsoleTest, Messages)
{
    const Case cases[] = {
        { "console.log('a', 1)", "a 1\n", "" },
        { "console.log()", "\n", "" },
        { "console.error(); console.warn()", "", "\n\n" },
        { "console.info('i'); console.debug('d')", "i\nd\n", "" },
        { "console.warn('w'); console.error('e', { x: 1 })", "", "w\ne {\n  x: 1,\n}\n" },
        { "console.log('%s=%d', 'n', 4, 'rest')", "n=4 rest\n", "" },
        { "console.dir()", "undefined\n", "" },
        { "console.dir('text')", "text\n", "" },
        { "console.dir({ a: { b: 1 } }, { depth: 0 })", "{\n  a: [Object ...],\n}\n", "" },
        { "console.dir({ a: { b: 1 } }, { depth: -1 })", "{\n  a: [Object ...],\n}\n", "" },
        { "console.dir({ a: { b: { c: { d: 1 } } } }, { depth: null })", "{\n  a: {\n    b: {\n      c: {\n        d: 1,\n      },\n    },\n  },\n}\n", "" },
        { "console.dir({ a: 1 }, { depth: 5 }, 'ignored')", "{\n  a: 1,\n}\n", "" },
        { "console.assert(true, 'x')", "", "" },
        { "console.assert(false)", "", "Assertion failed\n" },
        { "console.assert(0, 'msg %s', 'x')", "", "msg x\n" },
        { "console.clear()", "", "" },
        { "console.group(); console.group('title'); console.log('in'); console.groupEnd(); console.log('out'); console.groupEnd(); console.log('top')",
            "  title\n    in\n  out\ntop\n", "" },
        { "for (let i = 0; i < 5; i++) console.group(); console.log('deep'); for (let i = 0; i < 6; i++) console.groupEnd(); console.log('back')",
            "          deep\nback\n", "" },
        { "console.groupCollapsed('c'); console.log('x'); console.groupEnd(); console.log('y')", "c\n  x\ny\n", "" },
        { "console.group(); console.log({ a: 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', b: 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb' }); console.groupEnd()",
            "  {\n    a: \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n    b: \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\n  }\n", "" },
        { "console.count(); console.count(); console.countReset(); console.count(); console.count('x'); console.countReset('never')",
            "default: 1\ndefault: 2\ndefault: 1\nx: 1\n", "" },
        { "console.table('text')", "text\n", "" },
    };
    for (const Case& c : cases) {
        run(c.script);
        EXPECT_EQ(out.text, c.out) << c.script;
        EXPECT_EQ(err.text, c.err) << c.script;
    }
}

// With colours on, an error made of plain strings is wrapped in red once as a whole, with the
// newline after the final reset. Each run starts from empty buffers, so every check sees one call.
TEST_F(ConsoleTest, ColouredStreams)
{
    use_colors(true, true);
    run("console.error('a', 'b')");
    EXPECT_EQ(err.text, "\x1b[0m\x1b[31ma b\x1b[0m\n");
    run("console.assert(false)");
    EXPECT_EQ(err.text, "\x1b[0m\x1b[31mAssertion failed\x1b[0m\n");
    // Clearing writes its escape sequences to the error stream, and does so only with colours on;
    // the plain table expects no output from the same call.
    run("console.clear()");
    EXPECT_EQ(err.text, "\x1b[2J\x1b[3J\x1b[H");
    EXPECT_EQ(out.text, "");
    run("console.log(1)");
    EXPECT_EQ(out.text, "\x1b[0m\x1b[33m1\x1b[0m\n");
    run("console.count('c')");
    EXPECT_EQ(out.text, "\x1b[0mc\x1b[2m: \x1b[0m\x1b[33m1\x1b[0m\n");
}

TEST_F(ConsoleTest, Timers)
{
    run("console.time('a'); console.time('a'); console.timeLog('a', 1, 'x'); console.timeEnd('a'); console.timeEnd('a'); console.timeEnd('never')");
    // Elapsed times vary, so a pattern stands in for them. It must match the whole text, which
    // also proves that the second timeEnd('a') and the one for 'never' print nothing.
    std::regex expected(R"(\[\d+\.\d\dms\] a 1 x\n\[\d+\.\d\dms\] a\n)");
    EXPECT_TRUE(std::regex_match(out.text, expected)) << out.text;
    // An empty label leaves just the bracketed time, with no space after it.
    run("console.time(''); console.timeEnd('')");
    EXPECT_TRUE(std::regex_match(out.text, std::regex(R"(\[\d+\.\d\dms\]\n)"))) << out.text;
}

TEST_F(ConsoleTest, TracePrintsTheValuesThenTheStack)
{
    run("function where() { console.trace('here', 1) }; where()");
    EXPECT_EQ(out.text.substr(0, 7), "here 1\n");
    EXPECT_NE(out.text.find("at where"), std::string::npos) << out.text;
    // Without values no line comes before the stack. The search for "here" would also hit "where",
    // so it shows too that the earlier function is gone from the trace.
    run("console.trace()");
    EXPECT_EQ(out.text.find("here"), std::string::npos);
}

// The custom inspect method logs while the outer console.log is still at work. Its 'inner' line
// comes out whole and first, because the outer text exists only once the method has returned.
TEST_F(ConsoleTest, ConsoleCallsWhilePrintingDoNotBlock)
{
    run("console.log({ [Symbol.for('nodejs.util.inspect.custom')]() { console.log('inner'); console.error('inner error'); return 'outer' } })");
    EXPECT_EQ(out.text, "inner\nouter\n");
    EXPECT_EQ(err.text, "inner error\n");
}

// An error can come from script code run during printing or from a getter on the options object.
// Both must surface as the exception of the console call itself.
TEST_F(ConsoleTest, ExceptionsWhilePrintingReachTheCaller)
{
    EncodedJSValue thrown = eval_throws("console.log({ [Symbol.for('nodejs.util.inspect.custom')]() { throw new Error('from inspect') } })");
    EXPECT_EQ(text_of(thrown), "Error: from inspect");
    thrown = eval_throws("console.dir({}, { get depth() { throw new Error('from options') } })");
    EXPECT_EQ(text_of(thrown), "Error: from options");
}

// Columns are the union of the row keys, and a row that lacks a key gets a blank cell. A column is
// as wide as its widest cell plus two, so "Values" takes eight dashes. The second argument picks
// the columns, and a name found in no row, like 'zz', still gets one.
TEST_F(ConsoleTest, Tables)
{
    const Case cases[] = {
        { "console.table([{ a: 1, b: 'x' }, { a: 2 }])",
            "┌───┬───┬───┐\n"
            "│   │ a │ b │\n"
            "├───┼───┼───┤\n"
            "│ 0 │ 1 │ x │\n"
            "│ 1 │ 2 │   │\n"
            "└───┴───┴───┘\n",
            "" },
        { "console.table([10, 200])",
            "┌───┬────────┐\n"
            "│   │ Values │\n"
            "├───┼────────┤\n"
            "│ 0 │ 10     │\n"
            "│ 1 │ 200    │\n"
            "└───┴────────┘\n",
            "" },
        { "console.table(new Map([['k', 1]]))",
            "┌───┬─────┬────────┐\n"
            "│   │ Key │ Values │\n"
            "├───┼─────┼────────┤\n"
            "│ 0 │ k   │ 1      │\n"
            "└───┴─────┴────────┘\n",
            "" },
        { "console.table({ row: { a: 1, b: 2 } }, ['b', 'zz'])",
            "┌─────┬───┬────┐\n"
            "│     │ b │ zz │\n"
            "├─────┼───┼────┤\n"
            "│ row │ 2 │    │\n"
            "└─────┴───┴────┘\n",
            "" },
    };
    for (const Case& c : cases) {
        run(c.script);
        EXPECT_EQ(out.text, c.out) << c.script;
        EXPECT_EQ(err.text, c.err) << c.script;
    }
}

TEST_F(ConsoleTest, InspectTableReturnsTheText)
{
    std::string text;
    // A value that is not an object has no table form: the call succeeds and the text stays empty.
    EncodedJSValue five = eval_ok("5");
    ASSERT_TRUE(console_table::inspect_table(global, &five, 1, text));
    EXPECT_EQ(text, "");

    // Three arguments are the data, the column names and the options.
    EncodedJSValue coloured[3] = { eval_ok("[{ a: 1 }]"), eval_ok("['a']"), eval_ok("({ colors: true })") };
    ASSERT_TRUE(console_table::inspect_table(global, coloured, 3, text));
    EXPECT_NE(text.find("\x1b[0m\x1b[1ma\x1b[0m"), std::string::npos) << text;
    EXPECT_NE(text.find("\x1b[0m\x1b[33m1\x1b[0m"), std::string::npos) << text;

    // With two arguments, an object in second place is read as options, so the negative depth is
    // refused. The call then returns false with the exception pending.
    EncodedJSValue refused[2] = { eval_ok("[1]"), eval_ok("({ depth: -1 })") };
    EXPECT_FALSE(console_table::inspect_table(global, refused, 2, text));
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    clear_all();
}

}  // namespace
}  // namespace kiv
