// Printed errors: source preview with caret, header, extra properties, frames, causes, aggregates,
// plain and coloured; GitHub annotations; build and resolve messages.
#include <JavaScriptCore/Completion.h>

#include "../engine/engine_fixture.h"
#include "base/fmt.h"
#include "console/formatter.h"
#include "engine/global_object.h"
#include "engine/stack_traces.h"
#include "toolchain/logger.h"
#include "vm/errors/error_printing.h"
#include "vm/errors/error_text.h"
#include "vm/errors/message_objects.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv {
namespace {

// Escape sequences for reset, bold, dim, italic and the foreground colours, from which the
// coloured expectations are pieced together. They are plain char pointers, and two of these cannot
// be joined with +, so an expected text has to start from a std::string, as in std::string(R) + B.
constexpr const char* R = "\x1b[0m";
constexpr const char* B = "\x1b[1m";
constexpr const char* D = "\x1b[2m";
constexpr const char* I = "\x1b[3m";
constexpr const char* RED = "\x1b[31m";
constexpr const char* YELLOW = "\x1b[33m";
constexpr const char* CYAN = "\x1b[36m";

// Gives each test a runtime global object on the fixture's VM, a way to obtain a really thrown
// value (thrown_by) and a way to print one (print). Tests that need exact control over lines,
// columns or frames skip both helpers and fill in a HostException record by hand.
class ErrorPrintingTest : public test::EngineTest {
protected:
    static void SetUpTestSuite()
    {
        // The lambda runs when the static is first initialised, so the hooks are registered once
        // per process even if the suite is set up again, as happens when gtest repeats its run.
        static bool registered = [] {
            errors::register_runtime_hooks();
            return true;
        }();
        (void)registered;
    }

    void SetUp() override
    {
        EngineTest::SetUp();
        // The base fixture's global is swapped for a runtime one, and the error stack interface is
        // installed on it before any test script runs. The helpers below use global, so the swap
        // has to come after EngineTest::SetUp.
        runtime = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup {.script_execution_context_id = 2});
        installErrorStackInterface(runtime);
        global = runtime;
    }

    // Runs `source` as the file /app/main.js and returns what it threw.
    EncodedJSValue thrown_by(std::string_view source)
    {
        // The bytes are read as UTF-8, so a test source may hold non-ASCII text. The length comes
        // from the view, which means no terminating null is needed.
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        WTF::String name = "/app/main.js"_s;
        // The same name serves as origin and as source URL. It is what stack frames report, and it
        // is also the key under which the source map tests store their entry, so changing it here
        // breaks the lookups there.
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(WTF::URL({}, name)), JSC::SourceTaintedOrigin::Untainted, name);
        // evaluate hands the exception back through this pointer instead of leaving it to the
        // caller to catch. A source that throws nothing records a test failure and yields
        // undefined, so the caller still gets a usable value.
        NakedPtr<JSC::Exception> exception;
        JSC::evaluate(global, code, JSC::JSValue(), exception);
        EXPECT_TRUE(exception) << source;
        return exception ? bridge::encode(exception->value()) : js_value::undefined;
    }

    // Returns the text written for the value and expects the printer to report success. Success
    // does not imply output: a message object that was printed before still returns true here with
    // an empty text.
    std::string print(EncodedJSValue value, bool colors = false, errors::ErrorLevel level = errors::ErrorLevel::Error)
    {
        fmt::StringSink sink;
        errors::ErrorPrinter printer;
        printer.level = level;
        EXPECT_TRUE(errors::print_error_like_value(global, value, nullptr, nullptr, printer, sink, colors, true));
        clear_all();
        return sink.text;
    }

    // The callers pass strings that stay alive through the printing call, as named locals or table
    // entries. Keep to that in new cases instead of passing a temporary.
    static KivString text(const std::string& bytes) { return KivString::host(HostString::utf8(bytes)); }

    // The same object as global, kept under its concrete type.
    Host::GlobalObject* runtime = nullptr;
};

// Compares the whole printed text, so spacing, blank lines and the order of the parts are all
// fixed by these cases.
TEST_F(ErrorPrintingTest, ThrownValues)
{
    // The caret sits under the reported column, which for a thrown error is the "new" and not the
    // "throw". In the first case "new" is at column 9, so the caret follows 12 blanks: 4 for the
    // gutter "2 | " and 8 for the text before the column.
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"function fail() {\n"
         "  throw new Error(\"boom\");\n"
         "}\n"
         "fail();\n",
            "1 | function fail() {\n"
            "2 |   throw new Error(\"boom\");\n"
            "            ^\n"
            "error: boom\n"
            "      at fail (/app/main.js:2:9)\n"
            "      at /app/main.js:4:1\n"},
        // The name of any other class heads the message.
        {"throw new TypeError('bad input');",
            "1 | throw new TypeError('bad input');\n"
            "          ^\n"
            "TypeError: bad input\n"
            "      at /app/main.js:1:7\n"},
        // Extra properties right-aligned, the code last.
        {"var e = new Error('x'); e.path = '/tmp/a'; e.errno = -2; e.code = 'ENOENT'; throw e;",
            "1 | var e = new Error('x'); e.path = '/tmp/a'; e.errno = -2; e.code = 'ENOENT'; throw e;\n"
            "            ^\n"
            "error: x\n"
            "  path: \"/tmp/a\",\n"
            " errno: -2,\n"
            "  code: ENOENT\n"
            "      at /app/main.js:1:9\n"},
        // An accessor is shown, not run.
        {"var e = new Error('g'); Object.defineProperty(e, 'lazy', { get() { throw 1; }, enumerable: true }); throw e;",
            "1 | var e = new Error('g'); Object.defineProperty(e, 'lazy', { get() { throw 1; }, enumerable: true }); throw e;\n"
            "            ^\n"
            "error: g\n"
            " lazy: [Getter],\n"
            "      at /app/main.js:1:9\n"},
        // The code shown as the name when the message starts with it.
        {"var e = new Error('ENOENT: no such file'); e.code = 'ENOENT'; throw e;",
            "1 | var e = new Error('ENOENT: no such file'); e.code = 'ENOENT'; throw e;\n"
            "            ^\n"
            "ENOENT: no such file\n"
            " code: ENOENT\n"
            "      at /app/main.js:1:9\n"},
        // A cause prints after a blank line, with its own preview and frames.
        {"throw new TypeError('outer', { cause: new RangeError('inner') });",
            "1 | throw new TypeError('outer', { cause: new RangeError('inner') });\n"
            "          ^\n"
            "TypeError: outer\n"
            "      at /app/main.js:1:7\n"
            "\n"
            "1 | throw new TypeError('outer', { cause: new RangeError('inner') });\n"
            "                                          ^\n"
            "RangeError: inner\n"
            "      at /app/main.js:1:39\n"},
        // A cause chain back to the error ends in [Circular].
        {"var e = new Error('self'); e.cause = e; throw e;",
            "1 | var e = new Error('self'); e.cause = e; throw e;\n"
            "            ^\n"
            "error: self\n"
            "      at /app/main.js:1:9\n"
            "\n"
            "[Circular]"},
        // Each error of an aggregate in turn.
        {"throw new AggregateError([new Error('first'), new SyntaxError('second')], 'both');",
            "1 | throw new AggregateError([new Error('first'), new SyntaxError('second')], 'both');\n"
            "                              ^\n"
            "error: first\n"
            "      at /app/main.js:1:27\n"
            "1 | throw new AggregateError([new Error('first'), new SyntaxError('second')], 'both');\n"
            "                                                  ^\n"
            "SyntaxError: second\n"
            "      at /app/main.js:1:47\n"},
        // Thrown non-errors: the header, then the value as the formatter prints it.
        {"throw 'plain text';", "error: plain text\nplain text\n"},
    };
    // The sources share one global object, so what one declares is still there for the next. That
    // is why they use var: declaring e again with let would throw a SyntaxError in place of the
    // error under test.
    for (const auto& c : cases)
        EXPECT_EQ(print(thrown_by(c.source)), c.expected) << c.source;

    // An object shaped like an error: its name and message head the text, then the object itself
    // as the console formatter lays it out.
    std::string shaped = print(thrown_by("throw { name: 'TypeError', message: 'shaped' };"));
    // The layout of the object belongs to the console formatter, so the test holds on to the
    // header, the opening brace and one property, and leaves the rest free to change.
    EXPECT_TRUE(shaped.starts_with("TypeError: shaped\n{")) << shaped;
    EXPECT_NE(shaped.find("message: \"shaped\""), std::string::npos) << shaped;
}

// Builds a record by hand to fix the exact bytes of a coloured preview, header and frame, without
// depending on how the engine reports positions.
TEST_F(ErrorPrintingTest, ColouredLayout)
{
    // Non-ASCII source lines are written without syntax highlighting.
    std::string line1 = "const café = 1;";
    // The accented letter comes after the failing column, so the caret's place does not depend on
    // whether columns count bytes or characters.
    std::string line2 = "throw café;";
    std::string name = "TypeError";
    std::string message = "bad";
    std::string url = "/app/main.js";
    std::string function_name = "run";
    OwnedHostException owned;
    HostException& record = owned.record;
    record.name = text(name);
    record.message = text(message);
    // Source lines are stored backwards: entry 0 is the failing line and higher entries go up the
    // file, while the printer writes them in file order. Line numbers are zero-based, so the 1
    // stored here is printed as "2 |".
    record.stack.source_lines[0] = text(line2);
    record.stack.source_line_numbers[0] = 1;
    record.stack.source_lines[1] = text(line1);
    record.stack.source_line_numbers[1] = 0;
    record.stack.source_lines_len = 2;
    HostStackFrame& frame = record.stack.frames[0];
    frame.function_name = text(function_name);
    frame.source_url = text(url);
    // Line and column are zero-based and print one higher, as 2:7. The caret uses the zero-based
    // column: 4 characters of gutter plus 6 gives the 10 blanks expected below.
    frame.position = {1, 6, 20};
    frame.code_type = HostStackFrameCode::Function;
    record.stack.frames_len = 1;

    fmt::StringSink sink;
    errors::ErrorPrinter printer;
    // No JavaScript value stands behind the record, so the expected text can be read off the
    // fields set above.
    ASSERT_TRUE(errors::print_exception_record(global, record, js_value::empty, printer, sink, true, false));
    // Resets that follow one another are spelled out because the comparison is byte for byte.
    // Dropping a redundant one in the printer would look the same on a terminal and still fail
    // here.
    std::string expected = std::string(R) + B + "1 |" + R + " const café = 1;\n"
        + R + B + "2 |" + R + " throw café;\n"
        + "          " + RED + B + "^" + R + "\n"
        + R + "TypeError" + R + D + ":" + R + " " + B + "bad" + R + "\n"
        + R + "      " + D + "at " + R + R + B + I + "run" + R + D + " (" + R + R + CYAN + "/app/main.js" + R + D + ":" + YELLOW + "2" + R + D + ":" + YELLOW + "7" + R + D + ")" + R + "\n";
    EXPECT_EQ(sink.text, expected);
}

// Covers gutter width, trimming, cutting of long lines and the choice to draw a caret. With a
// two-digit line number the gutter "12 | " takes 5 characters, so column 1 puts the caret after 6
// blanks.
TEST_F(ErrorPrintingTest, SourceLinesAndGutter)
{
    // The two lengths lie on either side of the 1024 characters that are kept: the line of 1500 is
    // cut to 1024, and the line of 600 is printed whole.
    std::string long_line(1500, 'x');
    std::string mid_line(600, 'y');
    struct Case {
        std::vector<std::pair<int32_t, std::string>> lines;  // entry 0 the failing line
        // Zero-based, and not checked against the length of the line: column 700 on the line of
        // 600 characters still gives a caret, after 4 + 700 = 704 blanks.
        int32_t column;
        bool colors;
        std::string expected;
    } cases[] = {
        // Context lines 8 to 11 and the failing line 12: a gutter of 2.
        {{{11, "l12"}, {10, "l11"}, {9, "l10"}, {8, "l9"}, {7, "l8"}}, 1, false,
            " 8 | l8\n 9 | l9\n10 | l10\n11 | l11\n12 | l12\n      ^\nerror: e\n"},
        // Leading line feeds and trailing blanks are trimmed.
        {{{0, "\n  a;  \t"}}, 2, false, "1 |   a;\n      ^\nerror: e\n"},
        // A long failing line is cut, ends with a blank line and has no caret.
        {{{0, long_line}}, 3, false, "1 | " + std::string(1024, 'x') + "\n\nerror: e\n"},
        {{{0, long_line}}, 3, true,
            std::string(R) + B + "1 |" + R + " " + std::string(1024, 'x') + R + D + " | ... truncated " + R + "\n\n" + R + "error" + R + D + ":" + R + " " + B + "e" + R + "\n"},
        // A line of 600 bytes: a caret only for a column past 512.
        {{{0, mid_line}}, 20, false, "1 | " + mid_line + "\n\nerror: e\n"},
        {{{0, mid_line}}, 700, false, "1 | " + mid_line + "\n" + std::string(704, ' ') + "^\nerror: e\n"},
    };
    for (const auto& c : cases) {
        OwnedHostException owned;
        HostException& record = owned.record;
        std::string message = "e";
        record.message = text(message);
        // Copies the entries in table order, which keeps the failing line at entry 0. The case
        // list must therefore run from the failing line upwards.
        for (size_t i = 0; i < c.lines.size(); ++i) {
            record.stack.source_lines[i] = text(c.lines[i].second);
            record.stack.source_line_numbers[i] = c.lines[i].first;
        }
        // The cast loses nothing, since the longest case has five lines.
        record.stack.source_lines_len = uint8_t(c.lines.size());
        // The first frame supplies the caret's column and has to name the same line as source
        // entry 0. It gets neither a function name nor a URL, so no "at" line follows the header
        // in the expected text.
        record.stack.frames[0].position = {c.lines[0].first, c.column, 0};
        record.stack.frames_len = 1;
        fmt::StringSink sink;
        errors::ErrorPrinter printer;
        ASSERT_TRUE(errors::print_exception_record(global, record, js_value::empty, printer, sink, c.colors, false));
        EXPECT_EQ(sink.text, c.expected) << c.lines[0].second.substr(0, 20) << " column " << c.column;
    }
}

// Checks which word heads the message. The name "Error" becomes "error", an empty name gives way
// to the word for the level, and other names stay as they are. With both name and message empty
// the colon goes too.
TEST_F(ErrorPrintingTest, Headers)
{
    struct Case {
        const char* name;
        const char* message;
        // A code replaces the name when the message starts with it, a colon and a blank, and has
        // text left after that. "ENOENT: gone" becomes the header "ENOENT" with the message
        // "gone". "EIO: " is 5 characters, exactly the code and its separator, so nothing would
        // remain and the ordinary header is used.
        const char* code;
        errors::ErrorLevel level;
        bool from_browser;
        const char* plain;
    } cases[] = {
        {"Error", "x", "", errors::ErrorLevel::Error, false, "error: x\n"},
        {"TypeError", "x", "", errors::ErrorLevel::Error, false, "TypeError: x\n"},
        {"", "careful", "", errors::ErrorLevel::Warning, false, "warn: careful\n"},
        {"Error", "ENOENT: gone", "ENOENT", errors::ErrorLevel::Error, false, "ENOENT: gone\n"},
        // The message must be longer than the code and its separator.
        {"Error", "EIO: ", "EIO", errors::ErrorLevel::Error, false, "error: EIO: \n"},
        {"RangeError", "", "", errors::ErrorLevel::Error, false, "RangeError: \n"},
        {"", "", "", errors::ErrorLevel::Error, false, "error\n"},
        {"", "", "", errors::ErrorLevel::Warning, false, "warn\n"},
        {"Error", "x", "", errors::ErrorLevel::Error, true, "frontend error: x\n"},
    };
    for (const auto& c : cases) {
        fmt::StringSink sink;
        ASSERT_TRUE(errors::print_error_header(c.name, c.message, c.from_browser, c.code, sink, false, c.level));
        EXPECT_EQ(sink.text, c.plain) << c.name << "/" << c.message;
    }
    // For a warning the label itself carries the colour, yellow here, while the colon is dim and
    // the message bold.
    fmt::StringSink coloured;
    errors::print_error_header("", "careful", false, "", coloured, true, errors::ErrorLevel::Warning);
    EXPECT_EQ(coloured.text, std::string(R) + YELLOW + "warn" + R + D + ":" + R + " " + B + "careful" + R + "\n");
}

// Checks how the code type shapes a frame line: eval and constructor frames get a word before the
// name, and a global frame drops its name even when one is set.
TEST_F(ErrorPrintingTest, FrameLines)
{
    struct Case {
        HostStackFrameCode code;
        const char* name;
        const char* url;
        int32_t line;
        int32_t column;
        bool is_async;
        const char* plain;
    } cases[] = {
        {HostStackFrameCode::Function, "f", "/a.js", 2, 4, false, "      at f (/a.js:3:5)\n"},
        {HostStackFrameCode::Function, "", "/a.js", 2, 4, true, "      at async <anonymous> (/a.js:3:5)\n"},
        {HostStackFrameCode::Eval, "e", "/a.js", 0, -1, false, "      at eval e (/a.js:1)\n"},
        {HostStackFrameCode::Constructor, "Point", "/a.js", 0, 0, false, "      at new Point (/a.js:1:1)\n"},
        {HostStackFrameCode::Global, "ignored", "/a.js", 9, 0, false, "      at /a.js:10:1\n"},
        {HostStackFrameCode::Wasm, "", "", -1, -1, false, "      at WASM\n"},
        // Neither a name nor a URL: not printed.
        {HostStackFrameCode::None, "", "", 3, 3, false, ""},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        std::string url = c.url;
        HostStackFrame frame;
        frame.code_type = c.code;
        // Without a name a function frame reads "<anonymous>" as long as it has a URL. With
        // neither, the frame produces no output, yet the call still succeeds.
        frame.function_name = name.empty() ? KivString::empty() : text(name);
        frame.source_url = url.empty() ? KivString::empty() : text(url);
        frame.position = {c.line, c.column, -1};
        frame.is_async = c.is_async;
        fmt::StringSink sink;
        ASSERT_TRUE(errors::print_stack_frames(sink, &frame, 1, false));
        EXPECT_EQ(sink.text, c.plain) << c.name;
    }
}

// The directory is dimmed for a remapped frame alone; the same URL in a frame that was not
// remapped is coloured as one piece.
TEST_F(ErrorPrintingTest, RemappedLocationInsideTheTopLevelDirectory)
{
    // print_settings gives a reference to settings that outlast this test, so the old directory is
    // copied first and put back at the end. Without that, later coloured output would be split at
    // "/app/".
    std::string saved = errors::print_settings().top_level_directory;
    // The closing slash belongs to the dimmed part, which is why the coloured rest starts with
    // "src" and not with a slash.
    errors::print_settings().top_level_directory = "/app/";
    std::string url = "/app/src/a.ts";
    HostStackFrame frame;
    frame.code_type = HostStackFrameCode::Global;
    frame.source_url = text(url);
    frame.position = {0, -1, -1};
    std::string outside;
    for (bool remapped : {true, false}) {
        frame.remapped = remapped;
        fmt::StringSink sink;
        ASSERT_TRUE(errors::print_stack_frames(sink, &frame, 1, true));
        std::string location = remapped ? std::string(D) + "/app/" + R + CYAN + "src/a.ts" : std::string(R) + CYAN + "/app/src/a.ts";
        EXPECT_EQ(sink.text, std::string(R) + "      " + D + "at " + R + location + R + D + ":" + YELLOW + "1" + R + "\n");
    }
    errors::print_settings().top_level_directory = saved;
}

TEST_F(ErrorPrintingTest, GitHubAnnotation)
{
    std::string name = "TypeError";
    // The first line of the message goes into the title and the rest opens the body. A workflow
    // command ends at a line feed, so the breaks inside the body are written as %0A.
    std::string message = "bad thing\nsecond line";
    std::string url = "/ws/src/a.js";
    std::string function_name = "load";
    std::string other_url = "/ws/src/b.js";
    OwnedHostException owned;
    HostException& record = owned.record;
    record.name = text(name);
    record.message = text(message);
    record.stack.frames[0].function_name = text(function_name);
    record.stack.frames[0].source_url = text(url);
    record.stack.frames[0].code_type = HostStackFrameCode::Function;
    record.stack.frames[0].position = {2, 6, 0};
    record.stack.frames[1].source_url = text(other_url);
    record.stack.frames[1].code_type = HostStackFrameCode::Global;
    record.stack.frames[1].position = {0, 0, 0};
    record.stack.frames_len = 2;
    fmt::StringSink sink;
    // The workspace path is stripped together with the slash after it, so "/ws/src/a.js" becomes
    // "src/a.js" in the file property and in the frame lines alike.
    ASSERT_TRUE(errors::write_github_annotation(sink, record, "/ws"));
    EXPECT_EQ(sink.text, "\n::error file=src/a.js,line=3,col=7,title=TypeError: bad thing::second line%0A      at load (src/a.js:3:7)%0A      at src/b.js:1:1\n");

    // Without frames there is no location to give, so the file, line and col properties disappear
    // and the body is empty. The two colons that close the properties remain.
    OwnedHostException bare;
    std::string plain_message = "boom";
    bare.record.message = text(plain_message);
    std::string plain_name = "Error";
    bare.record.name = text(plain_name);
    fmt::StringSink bare_sink;
    errors::write_github_annotation(bare_sink, bare.record, "/ws");
    EXPECT_EQ(bare_sink.text, "\n::error title=error: boom::\n");
}

// The wording depends on the error name, the form of the specifier and the import kind together.
// Among these cases a specifier starting with "./" is called a module and a bare one a package.
TEST_F(ErrorPrintingTest, ResolveMessageTexts)
{
    AnyErrorCode not_found = AnyError::from_name("ModuleNotFound");
    struct Case {
        const char* specifier;
        const char* referrer;
        // The kind decides how a "node:" specifier is reported: kinds 2 and 3 call it an unknown
        // built-in module, while kind 5 treats it as a package that was not found. It also decides
        // the code, as "./missing.js" under kind 2 and "lodash" under kind 3 show.
        uint8_t import_kind;
        const char* text;
        const char* code;
    } cases[] = {
        {"node:nope", "/app/index.ts", 2, "No such built-in module: node:nope", "ERR_UNKNOWN_BUILTIN_MODULE"},
        {"node:nope", "/app/index.ts", 3, "No such built-in module: node:nope", "ERR_UNKNOWN_BUILTIN_MODULE"},
        {"node:nope", "/app/index.ts", 5, "Cannot find package 'node:nope' from '/app/index.ts'", "MODULE_NOT_FOUND"},
        {"./missing.js", "/app/index.ts", 2, "Cannot find module './missing.js' from '/app/index.ts'", "ERR_MODULE_NOT_FOUND"},
        {"lodash", "/app/index.ts", 3, "Cannot find package 'lodash' from '/app/index.ts'", "MODULE_NOT_FOUND"},
        {"x", "kiv:main", 0, "Module not found 'x'", "RESOLVE_ERROR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errors::ResolveMessage::fmt(c.specifier, c.referrer, not_found, c.import_kind), c.text);
        // code_for may return nothing. The "-" stands in for that, so a missing code shows up as a
        // readable mismatch instead of an access to an empty optional.
        EXPECT_EQ(errors::ResolveMessage::code_for(c.import_kind, c.specifier).value_or("-"), c.code);
    }
    // A kind outside the known values gives no code at all, unlike kind 0, which gives
    // RESOLVE_ERROR.
    EXPECT_FALSE(errors::ResolveMessage::code_for(255, "x"));
    // Errors other than ModuleNotFound have wordings of their own, and a name without a special
    // sentence, such as EACCES, is put in front of a general one.
    EXPECT_EQ(errors::ResolveMessage::fmt("./a", "/b", AnyError::from_name("InvalidURL"), 2), "Cannot resolve invalid URL './a' from '/b'");
    EXPECT_EQ(errors::ResolveMessage::fmt("pkg", "/b", AnyError::from_name("EACCES"), 2), "EACCES while resolving package 'pkg' from '/b'");
}

TEST_F(ErrorPrintingTest, MessageObjectsSeenFromScript)
{
    errors::ResolveMessage resolve;
    resolve.text = "Cannot find module './missing.js' from '/app/index.ts'";
    // The specifier is not stored apart but cut out of the text: the 20 characters up to and
    // including the opening quote are skipped, and the next 12 are "./missing.js". Changing the
    // text means counting again.
    resolve.specifier_offset = 20;
    resolve.specifier_length = 12;
    resolve.import_kind = 2;
    resolve.referrer = "/app/index.ts";
    // Line and column are one-based here. Script sees them unchanged in msg.position, 3 and 5,
    // while msg.line and msg.column are zero-based and read 2 and 4.
    resolve.location = errors::MessageLocation {.file = "/app/index.ts", .line = 3, .column = 5, .length = 12, .line_text = "import './missing.js'", .offset = 40};
    JSC::JSValue message = bridge::decode(errors::create_resolve_message(global, std::move(resolve)));
    global->putDirect(vm(), JSC::Identifier::fromString(vm(), "msg"_s), message);
    // Left without a location, so that position is null, which join writes as an empty string, and
    // line and column fall back to 0.
    errors::BuildMessage build;
    build.text = "Unexpected token";
    JSC::JSValue build_message = bridge::decode(errors::create_build_message(global, std::move(build)));
    global->putDirect(vm(), JSC::Identifier::fromString(vm(), "built"_s), build_message);
    // The rows run in order on the same two objects. The one that assigns msg.message leaves it
    // changed for the rows after it, and shows that toString goes on using the original text.
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"[msg.specifier, msg.code, msg.importKind, msg.referrer, msg.level].join()", "./missing.js,ERR_MODULE_NOT_FOUND,import-statement,/app/index.ts,error"},
        {"[msg.line, msg.column, msg.position.line, msg.position.column, msg.position.lineText].join()", "2,4,3,5,import './missing.js'"},
        {"Object.keys(JSON.parse(JSON.stringify(msg))).join()", "name,position,message,level,specifier,importKind,referrer"},
        {"String(msg) === msg.toString() && `${msg}` === msg.toString()", "true"},
        {"+msg", "0"},
        {"msg.message = 'changed'; msg.message + '|' + msg.toString()", "changed|ResolveMessage: Cannot find module './missing.js' from '/app/index.ts'"},
        {"[built.position, built.line, built.column, String(built)].join()", ",0,0,BuildMessage: Unexpected token"},
        {"Object.keys(JSON.parse(JSON.stringify(built))).join()", "name,position,message,level"},
        {"[msg.name, built.name, Object.prototype.toString.call(msg)].join()", "ResolveMessage,BuildMessage,[object ResolveMessage]"},
        {"'use strict'; try { Object.getPrototypeOf(msg).name = 'x'; } catch (e) { e.constructor.name }", "TypeError"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(eval_ok(c.source)), c.expected) << c.source;

    // The console formatter prints a message object as its diagnostic, every time.
    for (int i = 0; i < 2; ++i) {
        std::string logged = Formatter::value_to_text(global, bridge::encode(build_message));
        EXPECT_NE(logged.find("Unexpected token"), std::string::npos) << logged;
    }

    // A message prints its diagnostic once per object.
    std::string first = print(bridge::encode(build_message));
    // Printing through the error printer marks the object, so the second call writes nothing but
    // still reports success. The formatter loop above runs first and shows that its own output
    // sets no such mark.
    EXPECT_NE(first.find("Unexpected token"), std::string::npos) << first;
    EXPECT_EQ(print(bridge::encode(build_message)), "");
}

// Takes the three shapes of log in turn: an empty one is explained by the error passed in, several
// messages become an AggregateError, and a single message becomes the rejection value itself.
TEST_F(ErrorPrintingTest, FetchLogBecomesRejectionValue)
{
    // The second argument is the length in bytes and has to match the literal. Both strings are
    // used by the three blocks and released once, at the end.
    KivString specifier = KivString__fromUTF8("./entry.ts", 10);
    KivString referrer = KivString__fromUTF8("/app/main.ts", 12);
    {
        logger::Log log;
        errors::ModuleLoadResult result;
        errors::process_fetch_log(global, specifier, referrer, log, result, AnyError::from_name("UnexpectedPendingResolution"));
        EXPECT_FALSE(result.success);
        global->putDirect(vm(), JSC::Identifier::fromString(vm(), "r"_s), bridge::decode(result.value));
        EXPECT_EQ(text_of(eval_ok("r.message.startsWith('Unexpected pending import in \"./entry.ts\"')")), "true");
    }
    {
        logger::Log log;
        // More messages than one rejection takes. The first 256 are moved into the AggregateError
        // in their order, so errors[1] is "error 1", and 300 - 256 = 44 stay in the log.
        for (int i = 0; i < 300; ++i) {
            logger::Msg message;
            message.data = logger::Data::owned("error " + std::to_string(i));
            log.messages.push_back(std::move(message));
        }
        errors::ModuleLoadResult result;
        errors::process_fetch_log(global, specifier, referrer, log, result, AnyError::from_name("ModuleNotFound"));
        EXPECT_EQ(log.messages.size(), 44u);
        global->putDirect(vm(), JSC::Identifier::fromString(vm(), "r"_s), bridge::decode(result.value));
        EXPECT_EQ(text_of(eval_ok("[r instanceof AggregateError, r.errors.length, r.message, r.errors[1].message].join('|')")),
            "true|256|256 errors building \"./entry.ts\"|error 1");
    }
    {
        logger::Log log;
        logger::Msg message;
        message.data = logger::Data::owned("Cannot find package 'x' from '/app/main.ts'");
        message.metadata.resolve.import_kind = 2;
        // The opening quote is the 21st character of the text, so the specifier starts at offset
        // 21 and is one character long. The referrer is not in the metadata; the expected value
        // matches the one passed to process_fetch_log.
        message.metadata.resolve.specifier_offset = 21;
        message.metadata.resolve.specifier_length = 1;
        log.messages.push_back(std::move(message));
        errors::ModuleLoadResult result;
        errors::process_fetch_log(global, specifier, referrer, log, result, AnyError::from_name("ModuleNotFound"));
        global->putDirect(vm(), JSC::Identifier::fromString(vm(), "r"_s), bridge::decode(result.value));
        EXPECT_EQ(text_of(eval_ok("[r.specifier, r.referrer, r.code].join()")), "x,/app/main.ts,ERR_MODULE_NOT_FOUND");
    }
    specifier.deref();
    referrer.deref();
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// A map that moves every position three lines down and names the source "authored.ts".
class ShiftingMap final : public errors::ParsedSourceMap {
public:
    explicit ShiftingMap(std::optional<std::string> contents) : m_contents(std::move(contents)) {}
    std::optional<errors::SourceMapping> find(int32_t line, int32_t column) const override { return errors::SourceMapping {line + 3, column, 0}; }
    std::string source_name(int32_t) const override { return "/app/authored.ts"; }
    std::optional<std::string> source_contents(int32_t) const override { return m_contents; }

private:
    std::optional<std::string> m_contents;
};

// Counts parser calls, which is how the store test tells a cached map from a new parse. Other
// tests that use this parser raise it too, so a test that checks it must reset it first.
int g_parses = 0;
// Copies the text out of the raw string and does not delete it; that is left to free_test_map. The
// text "broken" stands for an entry that cannot be parsed.
errors::ParsedSourceMap* parse_test_map(void* raw, std::string_view)
{
    ++g_parses;
    auto* text = static_cast<std::string*>(raw);
    if (*text == "broken")
        return nullptr;
    return new ShiftingMap(*text);
}
// The type must match what the tests hand to the store, a std::string made with new. An entry of
// another type under the same kind would be deleted wrongly.
void free_test_map(void* raw) { delete static_cast<std::string*>(raw); }

// Installs a test reader for one entry kind and puts the runtime's back after the case: the readers
// are process-wide, and later cases' VMs (workers among them) store and release entries of these
// kinds with the runtime's own reader.
class ScopedSourceMapReader {
public:
    // Setting a reader returns the one it replaces, so a single call both installs the test reader
    // and saves the runtime's.
    ScopedSourceMapReader(errors::SourceMapKind kind, const errors::SourceMapReader& reader)
        : m_kind(kind)
        , m_previous(errors::set_source_map_reader(kind, reader))
    {
    }
    ~ScopedSourceMapReader() { errors::set_source_map_reader(m_kind, m_previous); }
    // A copy would put the saved reader back a second time, possibly over one installed in
    // between.
    ScopedSourceMapReader(const ScopedSourceMapReader&) = delete;
    ScopedSourceMapReader& operator=(const ScopedSourceMapReader&) = delete;

private:
    errors::SourceMapKind m_kind;
    errors::SourceMapReader m_previous;
};

TEST_F(ErrorPrintingTest, SavedSourceMapStore)
{
    // Before the store, so the store's entries are released while the test reader is in place.
    ScopedSourceMapReader reader(errors::SourceMapKind::StoredFormB, {parse_test_map, free_test_map});
    errors::SavedSourceMap store;
    g_parses = 0;
    // The store gets a raw pointer tagged with its kind, and the kind selects the reader that
    // parses and frees it. Parsing waits until the first get.
    store.put("/a.js", errors::SavedSourceMap::tag(errors::SourceMapKind::StoredFormB, new std::string("text")));
    errors::ParsedSourceMap* first = store.get("/a.js");
    errors::ParsedSourceMap* second = store.get("/a.js");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_parses, 1);
    // Each successful get hands the caller a reference of its own, so both are given back even
    // though they point to the same map.
    first->deref();
    second->deref();

    // A raw entry that cannot be parsed is gone after the first lookup.
    store.put("/b.js", errors::SavedSourceMap::tag(errors::SourceMapKind::StoredFormB, new std::string("broken")));
    EXPECT_FALSE(store.get("/b.js"));
    EXPECT_EQ(store.size(), 1u);
    EXPECT_FALSE(store.get("/b.js"));
    // One parse for "text" and one for "broken". The second lookup of "/b.js" adds none, because
    // the failed entry has already been removed.
    EXPECT_EQ(g_parses, 2);

    // Replacing a parsed entry releases the store's reference; the caller's stays valid.
    errors::ParsedSourceMap* held = store.get("/a.js");
    store.put("/a.js", errors::SavedSourceMap::tag(errors::SourceMapKind::StoredFormB, new std::string("newer")));
    EXPECT_EQ(held->source_contents(0).value_or(""), "text");
    held->deref();
    errors::ParsedSourceMap* newer = store.get("/a.js");
    EXPECT_EQ(newer->source_contents(0).value_or(""), "newer");
    newer->deref();
}

TEST_F(ErrorPrintingTest, RemappedPreviewFromAuthoredText)
{
    ScopedSourceMapReader reader(errors::SourceMapKind::StoredFormB, {parse_test_map, free_test_map});
    std::string authored;
    // Mixes line endings, CRLF on odd lines and LF on even ones, so the comparisons below also
    // show that no carriage return stays on a preview line.
    for (int i = 1; i <= 40; ++i)
        authored += "line" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    // This is the VM's own store, where remap_exception looks for maps, and not a local one as in
    // the test before.
    auto& store = errors::SavedSourceMap::of(vm());
    struct Case {
        const char* source;  // the generated code; the map adds three lines
        int32_t authored_line;  // zero-based
        uint8_t lines;
    } cases[] = {
        {"throw new Error('x')", 3, 4},
        {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n throw new Error('y')", 39, 6},
    };
    for (const auto& c : cases) {
        // Stores a fresh raw entry for each case, replacing the map that the previous case had
        // parsed under this name.
        store.put("/app/main.js", errors::SavedSourceMap::tag(errors::SourceMapKind::StoredFormB, new std::string(authored)));
        EncodedJSValue error = thrown_by(c.source);
        OwnedHostException owned;
        errors::SourceHolder holder;
        errors::remap_exception(global, &owned.record, error, nullptr, holder, true);
        const HostStackTrace& stack = owned.record.stack;
        // Stops the test before frame 0 is read, should no frame have been recorded.
        ASSERT_GE(stack.frames_len, 1);
        EXPECT_TRUE(stack.frames[0].remapped);
        EXPECT_EQ(errors::utf8_of(stack.frames[0].source_url), "/app/authored.ts");
        EXPECT_EQ(stack.frames[0].position.line, c.authored_line);
        ASSERT_EQ(stack.source_lines_len, c.lines) << c.source;
        EXPECT_EQ(errors::utf8_of(stack.source_lines[0]), "line" + std::to_string(c.authored_line + 1));
        EXPECT_EQ(stack.source_line_numbers[0], c.authored_line);
        EXPECT_EQ(errors::utf8_of(stack.source_lines[c.lines - 1]), "line" + std::to_string(c.authored_line + 2 - c.lines));
        clear_all();
    }
    store.remove_if_owned("/app/main.js", errors::SourceMapKind::StoredFormB, nullptr);
    // The VM's store outlives the test reader, so the entry is cleared while that reader is still
    // installed. Left behind, it could reach the runtime's reader, which knows nothing of the
    // strings made here.
    store.put("/app/main.js", 0);
}

// A map that names a file on disk and carries no text of it.
class DiskMap final : public errors::ParsedSourceMap {
public:
    explicit DiskMap(std::string path) : m_path(std::move(path)) {}
    // One line down instead of three, so an error on the single generated line falls on the second
    // line of the file.
    std::optional<errors::SourceMapping> find(int32_t line, int32_t column) const override { return errors::SourceMapping {line + 1, column, 0}; }
    std::string source_name(int32_t) const override { return m_path; }
    // Having no text to offer is what makes the preview fall back on reading the file named by
    // source_name.
    std::optional<std::string> source_contents(int32_t) const override { return std::nullopt; }

private:
    std::string m_path;
};

errors::ParsedSourceMap* parse_disk_map(void* raw, std::string_view) { return new DiskMap(*static_cast<std::string*>(raw)); }

TEST_F(ErrorPrintingTest, RemappedPreviewReadsTheAuthoredFile)
{
    std::string path = std::string(::testing::TempDir()) + "/authored_preview.ts";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_TRUE(file);
    // The throw stands on the second line with "new" at column 7, the place where the generated
    // error, zero-based 0:6, is mapped to by DiskMap.
    fputs("const a: number = 1;\nthrow new Error(a as any);\n", file);
    fclose(file);
    ScopedSourceMapReader reader(errors::SourceMapKind::StoredFormC, {parse_disk_map, free_test_map});
    auto& store = errors::SavedSourceMap::of(vm());
    store.put("/app/main.js", errors::SavedSourceMap::tag(errors::SourceMapKind::StoredFormC, new std::string(path)));
    std::string printed = print(thrown_by("throw new Error('x')"));
    // The location contains the temporary directory, which differs between machines, so the
    // preview is matched at the start and the frame is searched for with the path put in.
    EXPECT_TRUE(printed.starts_with("1 | const a: number = 1;\n2 | throw new Error(a as any);\n")) << printed;
    EXPECT_NE(printed.find("at " + path + ":2:7"), std::string::npos) << printed;
    // The file has to exist until print has returned, since the preview is read from it during the
    // call. The entry is dropped before the reader goes out of scope.
    store.put("/app/main.js", 0);
    remove(path.c_str());
}

TEST_F(ErrorPrintingTest, InternalFramesAreHidden)
{
    // With a limit of 0 the error is created without captured frames, so the frames have to come
    // from the text assigned to e.stack. The limit is then raised again for later errors.
    EncodedJSValue error = bridge::encode(bridge::decode(eval_ok(
        "Error.stackTraceLimit = 0; var e = new Error('hidden'); Error.stackTraceLimit = 10;\n"
        "e.stack = 'Error: hidden\\n    at ::kivternal:: (x.js:1:1)\\n    at wrapper (kiv:wrap:1:1)\\n    at moduleEvaluation ()\\n"
        "    at user (/app/u.js:4:2)\\n    at link ([source:3:1:1])'; e")));
    OwnedHostException owned;
    errors::SourceHolder holder;
    errors::remap_exception(global, &owned.record, error, nullptr, holder, true);
    // Five frames go in and one comes out. The others are dropped: the ::kivternal:: marker, the
    // wrapper under a kiv: URL, moduleEvaluation without a location, and link with a [source:
    // location.
    ASSERT_EQ(owned.record.stack.frames_len, 1);
    EXPECT_EQ(errors::utf8_of(owned.record.stack.frames[0].function_name), "user");
    // No source was evaluated under /app/u.js here, so the frame that is left brings no preview
    // lines with it.
    EXPECT_EQ(owned.record.stack.source_lines_len, 0);
}

}  // namespace
}  // namespace kiv
