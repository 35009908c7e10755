#include "toolchain/logger.h"

#include "toolchain/highlighter.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kiv::logger {
namespace {

Source source_of(std::string_view contents) { return Source{"src/app.ts", "file", contents}; }

TEST(Log, LevelFilterAndCounters)
{
    Source source = source_of("let x = 1;\n");
    struct Case {
        Level level;
        bool warning_added;
        bool debug_added;
    } cases[] = {
        {Level::verbose, true, true}, {Level::debug, true, true}, {Level::info, true, true},
        {Level::warn, true, false},   {Level::error, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level));
        Log log(c.level);
        log.add_warning(&source, 4, "unused");
        log.add_debug(&source, {4, 1}, "debug text");
        log.add_range_warning(&source, {0, 3}, "range warning");
        EXPECT_EQ(log.warnings, c.warning_added ? 2u : 0u);
        EXPECT_EQ(log.errors, 0u);
        EXPECT_EQ(log.messages.size(), (c.warning_added ? 2u : 0u) + (c.debug_added ? 1u : 0u));
    }
}

TEST(Log, NotesCountNothingAndDuplicatesAreKept)
{
    Source source = source_of("abc");
    Log log;
    log.add_message(Kind::note, &source, {0, 1}, "a note");
    EXPECT_EQ(log.errors + log.warnings, 0u);
    log.add_error(&source, {1, 1}, "same");
    log.add_error(&source, {1, 1}, "same");
    EXPECT_EQ(log.errors, 2u);
    ASSERT_EQ(log.messages.size(), 3u);
    EXPECT_EQ(log.messages[2].data.text(), "same");
    ASSERT_TRUE(log.messages[2].data.location());
    EXPECT_EQ(log.messages[2].data.location()->column, 2);
    EXPECT_NE(log.position_cache.cache, nullptr);

    Log unlocated;
    unlocated.add_error(nullptr, {1, 1}, "no source");
    EXPECT_FALSE(unlocated.messages[0].data.location());
    EXPECT_EQ(unlocated.position_cache.cache, nullptr);
}

TEST(Log, AppendAndClearAndReset)
{
    Source source = source_of("one\ntwo\n");
    Log target;
    target.add_error(&source, {0, 1}, "target's own");
    Log log;
    for (int i = 0; i < 3; ++i)
        log.add_message(Kind::error, &source, {4, 3}, format("error %d", i));
    log.add_warning(&source, 0, "warning");
    std::string_view kept = log.keep("kept buffer");

    log.append_to(target);
    EXPECT_EQ(target.errors, 4u);
    EXPECT_EQ(target.warnings, 1u);
    ASSERT_EQ(target.messages.size(), 5u);
    EXPECT_EQ(target.messages[0].data.text(), "target's own");
    EXPECT_EQ(target.messages[1].data.text(), "error 0");
    EXPECT_EQ(target.messages[3].data.text(), "error 2");

    Log merged;
    log.append_to_and_clear(merged);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(log.errors, 3u); // counts stay
    EXPECT_EQ(log.position_cache.cache, nullptr);
    ASSERT_EQ(merged.owned_buffers.size(), 1u);
    EXPECT_EQ(merged.owned_buffers[0]->data(), kept.data());

    // The copies own their texts: they outlive the source's buffers.
    std::string contents = "zzz\nabc";
    Log shortlived;
    {
        std::string path = "temporary/path.js";
        Source temporary{path, "file", contents};
        shortlived.add_error(&temporary, {4, 1}, "located");
        Log copy;
        shortlived.append_to(copy);
        path.assign(path.size(), 'x');
        ASSERT_TRUE(copy.messages[0].data.location());
        EXPECT_EQ(copy.messages[0].data.location()->file, "temporary/path.js");
        EXPECT_EQ(copy.messages[0].data.location()->line_text, "abc");
    }

    target.reset();
    EXPECT_TRUE(target.messages.empty());
    EXPECT_EQ(target.errors, 0u);
    EXPECT_EQ(target.warnings, 0u);
}

TEST(Log, ResolveErrorsRecordTheSpecifier)
{
    Source source = source_of("import './a';");
    Log log;
    log.add_module_not_found(&source, {7, 5}, "Could not resolve: \"./a\"", "./a", ImportKind::import_statement);
    ASSERT_EQ(log.messages.size(), 1u);
    const ResolveData& resolve = log.messages[0].metadata.resolve;
    EXPECT_EQ(resolve.specifier_offset, 20);
    EXPECT_EQ(resolve.specifier_length, 3);
    EXPECT_EQ(resolve.import_kind, 2);
    EXPECT_EQ(resolve.error_code, AnyError::from_name("ModuleNotFound"));
    EXPECT_EQ(log.errors, 1u);

    auto exported = Log::to_export_messages(log.messages);
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].resolve_specifier, "./a");
    EXPECT_FALSE(exported[0].is_build);
    EXPECT_EQ(exported[0].level, ExportLevel::error);
    ASSERT_TRUE(exported[0].location);
    EXPECT_EQ(exported[0].location->line_text, "import './a';");
    EXPECT_EQ(exported[0].location->column, 8);

    log.add_located_message(&source, {0, 0}, "empty specifier", "", ImportKind::require_call, 1);
    EXPECT_EQ(log.messages[1].metadata.resolve.specifier_offset, 0);
    EXPECT_EQ(log.messages[1].metadata.resolve.specifier_length, 0);
}

TEST(LogDeathTest, ResolveErrorWithoutItsSpecifierStops)
{
    Source source = source_of("x");
    Log log;
    EXPECT_DEATH(log.add_located_message(&source, {0, 1}, "Could not resolve", "./b", ImportKind::require_call, 1),
                 "does not contain its specifier");
}

TEST(Log, SpecialAddOperations)
{
    Source source = source_of("let a = 1;\nlet a = 2;\n");
    Log log;
    log.add_redeclaration(source, "a", 15, 4);
    ASSERT_EQ(log.messages.size(), 1u);
    const Msg& msg = log.messages[0];
    EXPECT_EQ(msg.data.text(), "\"a\" has already been declared");
    EXPECT_EQ(msg.data.location()->line, 2);
    EXPECT_EQ(msg.data.location()->column, 5);
    EXPECT_EQ(msg.data.location()->length, 1);
    ASSERT_EQ(msg.notes.size(), 1u);
    EXPECT_EQ(msg.notes[0].text(), "\"a\" was originally declared here");
    EXPECT_EQ(msg.notes[0].location()->line, 1);

    log.add_system_error(SysError::with_path(ENOENT, SyscallTag::open, "x"), "reading x");
    EXPECT_EQ(log.messages.back().data.text(), "No such file or directory: reading x");
    log.add_system_error(SysError::from_errno(0, SyscallTag::open), "plain");
    EXPECT_EQ(log.messages.back().data.text(), "plain");

    log.add_error_code_with_note(AnyError::from_name("ENOENT"), "while opening");
    EXPECT_EQ(log.messages.back().data.text(), "ENOENT");
    ASSERT_EQ(log.messages.back().notes.size(), 1u);
    EXPECT_FALSE(log.messages.back().notes[0].location());

    log.add_warning_with_located_note(&source, 11, "see note", "here");
    EXPECT_FALSE(log.messages.back().data.location());
    EXPECT_EQ(log.messages.back().notes[0].location()->line, 2);

    log.add_warning_with_notes("config.toml", 3, 7, "bad key", {});
    const Location& built = *log.messages.back().data.location();
    EXPECT_EQ(built.file, "config.toml");
    EXPECT_EQ(built.line, 3);
    EXPECT_EQ(built.column, 7);
    EXPECT_FALSE(built.line_text);
    EXPECT_EQ(log.errors, 4u);
    EXPECT_EQ(log.warnings, 2u);

    Log quiet(Level::error);
    std::vector<Data> notes;
    notes.push_back(Data::owned("dropped"));
    quiet.add_warning_with_notes("f", 1, 1, "w", std::move(notes));
    EXPECT_TRUE(quiet.messages.empty());
    EXPECT_EQ(quiet.warnings, 0u);
}

TEST(Log, ParserReporters)
{
    Source source = source_of("import x from 'y';\nmodule.exports = 1;\n");
    Log log;
    log.add_error_text(&source, 19, "Maximum call stack size exceeded");
    ASSERT_EQ(log.errors, 1u);
    const Msg& point = log.messages[0];
    EXPECT_TRUE(point.data.is_borrowed());
    EXPECT_TRUE(point.notes.empty());
    EXPECT_EQ(point.data.location()->length, 0);
    EXPECT_EQ(point.data.location()->line, 2);

    std::vector<Data> notes;
    notes.push_back(Data::owned("Try require(\"y\") instead"));
    log.add_commonjs_conflict_error(&source, 0, 6, std::move(notes));
    EXPECT_EQ(log.errors, 2u);
    EXPECT_EQ(log.messages[1].data.text(), "Cannot use import statement with CommonJS-only features");
    EXPECT_EQ(log.messages[1].data.location()->length, 6);
    EXPECT_EQ(log.messages[1].notes.size(), 1u);

    // Level 4 with a lone warning prints nothing and leaves the buffer as it was.
    Log quiet(Level::error);
    quiet.messages.push_back(Msg { Data::owned("w"), {}, {}, false, Kind::warn });
    quiet.warnings = 1;
    std::string buffer = "kept";
    EXPECT_EQ(quiet.print_messages(buffer), 0);
    EXPECT_EQ(buffer, "kept");
}

TEST(ImportKind, Labels)
{
    EXPECT_EQ(import_kind_label(ImportKind::entry_point_run), "entry-point-run");
    EXPECT_EQ(import_kind_label(ImportKind::import_rule_conditional), "");
    EXPECT_EQ(import_kind_label(ImportKind::html_manifest), "html_manifest");
    EXPECT_TRUE(import_kind_is_style(ImportKind::composes));
    EXPECT_FALSE(import_kind_is_style(ImportKind::html_manifest));
}

// ---- printer ----

std::string printed(const Log& log, bool colors)
{
    fmt::StringSink sink;
    EXPECT_EQ(log.print_with_colors(sink, colors), 0);
    return sink.text;
}

TEST(LogPrinter, LocatedMessagesPlainAndColoured)
{
    std::string contents;
    for (int i = 1; i < 12; ++i)
        contents += "// line\n";
    contents += "let value = oops;\n";
    Source source{"src/app.ts", "file", contents};
    int32_t at = static_cast<int32_t>(contents.find("value")); // column 5 of line 12
    // The excerpt goes through the source highlighter; its colours are its own business.
    fmt::StringSink highlighted_sink;
    fmt::highlight_js {"let value = oops;", true, true, false}.write(highlighted_sink);
    const std::string line = highlighted_sink.text;
    const std::string reset = "\x1b[0m", bold = "\x1b[1m", dim = "\x1b[2m", red = "\x1b[31m",
                      blue = "\x1b[34m", cyan = "\x1b[36m", yellow = "\x1b[33m";
    struct Case {
        const char* name;
        Kind kind;
        std::string plain;
        std::string coloured;
    } cases[] = {
        {"error", Kind::error,
         "12 | let value = oops;\n         ^\nerror: Unexpected oops\n    at src/app.ts:12:5\n",
         bold + "12 | " + reset + line + "\n         " + bold + red + bold + "^" + reset + "\n" + red +
             "error" + reset + dim + ": " + reset + bold + "Unexpected oops" + reset + "\n    " + dim + "at " + reset +
             cyan + "src/app.ts" + reset + dim + ":" + reset + yellow + "12" + reset + dim + ":" + reset + yellow +
             "5" + reset + "\n"},
        {"warn", Kind::warn,
         "12 | let value = oops;\n         ^\nwarn: Unexpected oops\n   at src/app.ts:12:5\n",
         bold + "12 | " + reset + line + "\n         " + dim + bold + dim + bold + "^" + reset + "\n" + dim +
             "warn" + reset + dim + ": " + reset + dim + bold + "Unexpected oops" + reset + "\n   " + dim + "at " +
             reset + cyan + "src/app.ts" + reset + dim + ":" + reset + yellow + "12" + reset + dim + ":" + reset +
             yellow + "5" + reset + "\n"},
        {"note", Kind::note,
         "12 | let value = oops;\n         ^\nnote: Unexpected oops\n   at src/app.ts:12:5\n",
         dim + "12 | " + reset + line + "\n         " + blue + blue + bold + "^" + reset + "\n" + blue +
             "note" + reset + dim + ": " + reset + blue + "Unexpected oops" + reset + "\n   " + dim + "at " + reset +
             cyan + "src/app.ts" + reset + dim + ":" + reset + yellow + "12" + reset + dim + ":" + reset + yellow +
             "5" + reset + "\n"},
        {"verbose", Kind::verbose,
         "12 | let value = oops;\n         ^\nverbose: Unexpected oops\n      at src/app.ts:12:5\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log(Level::verbose);
        log.add_message(c.kind, &source, {at, 5}, "Unexpected oops");
        EXPECT_EQ(printed(log, false), c.plain);
        if (!c.coloured.empty()) {
            EXPECT_EQ(printed(log, true), c.coloured);
        }
    }
}

TEST(LogPrinter, LocationEdgeCases)
{
    Source source = source_of("abc\n");
    struct Case {
        const char* name;
        std::optional<Location> location;
        std::string plain;
    } cases[] = {
        {"no location", std::nullopt, "error: text\n"},
        {"empty range: file only",
         Location::from_source_offset(source, {-1, 0}, nullptr), "error: text\n    at src/app.ts\n"},
        {"no line text: still the at line",
         [] { Location l; l.file = "f.js"; l.line = 3; l.column = 2; return l; }(),
         "error: text\n    at f.js:3:2\n"},
        {"line 0 prints the line only",
         [] { Location l; l.file = "f.js"; l.line = 0; l.column = 2; return l; }(), "error: text\n    at f.js:0\n"},
        {"negative column prints the line only",
         [] { Location l; l.file = "f.js"; l.line = 4; l.column = -1; l.line_text = "x"; return l; }(),
         "error: text\n    at f.js:4\n"},
        {"blank line text: no excerpt",
         [] { Location l; l.file = "f.js"; l.line = 1; l.column = 1; l.line_text = " \t\r\n"; return l; }(),
         "error: text\n    at f.js:1:1\n"},
        {"no file: no at line",
         [] { Location l; l.line = 2; l.column = 3; l.line_text = "xyz"; return l; }(), "2 | xyz\n      ^\nerror: text\n"},
        {"negative line: no gutter",
         [] { Location l; l.file = "f"; l.line = -1; l.column = 3; l.line_text = "xyz"; return l; }(),
         "xyz\n  ^\nerror: text\n    at f\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        Msg msg;
        msg.data = Data::owned("text", c.location);
        log.messages.push_back(std::move(msg));
        EXPECT_EQ(printed(log, false), c.plain);
    }
}

TEST(LogPrinter, OrderSeparatorsNotesAndLevels)
{
    Log log;
    log.add_error(nullptr, {}, "first error");
    log.add_warning(nullptr, 0, "a warning");
    log.add_error(nullptr, {}, "second error");
    EXPECT_EQ(printed(log, false), "warn: a warning\n\nerror: first error\n\nerror: second error\n");

    Log errors_only;
    errors_only.add_error(nullptr, {}, "b");
    errors_only.add_error(nullptr, {}, "a");
    EXPECT_EQ(printed(errors_only, false), "error: b\n\nerror: a\n");

    Log notes;
    std::vector<Data> list;
    list.push_back(Data::owned("see here"));
    list.push_back(Data::owned("and here"));
    notes.add_message(Kind::error, nullptr, {}, "", std::move(list));
    EXPECT_EQ(printed(notes, false), "\n\nnote: see here\nnote: and here\n");

    Log filtered(Level::warn);
    filtered.add_message(Kind::debug, nullptr, {}, "hidden");
    filtered.add_error(nullptr, {}, "shown");
    filtered.add_message(Kind::verbose, nullptr, {}, "hidden too");
    EXPECT_EQ(printed(filtered, false), "error: shown\n");

    Log empty;
    EXPECT_EQ(printed(empty, false), "");
}

TEST(LogPrinter, RedactedMessagesMaskSecretsInTheSourceLine)
{
    Source source{".npmrc", "file", "//registry/:_authToken=\"npm_1234567890abcdefghijklmnopqrstuvwxyz\"\n"};
    Log log;
    log.add_error_at("Invalid token", ErrorSite{&source, {24, 9}, true});
    std::string out = printed(log, false);
    EXPECT_EQ(out.find("npm_1234567890"), std::string::npos) << out;
    EXPECT_NE(out.find("error: Invalid token\n    at .npmrc:1:25\n"), std::string::npos) << out;
    log.messages[0].redact = false;
    EXPECT_NE(printed(log, false).find("npm_1234567890"), std::string::npos);
}

TEST(LogPrinter, StopsAtTheFirstFailedWrite)
{
    char buffer[20];
    fmt::FixedBufferSink sink(buffer, sizeof buffer);
    Log log;
    log.add_error(nullptr, {}, "a message longer than twenty bytes");
    EXPECT_EQ(log.print_with_colors(sink, false), 1);
    EXPECT_EQ(sink.text(), "error: ");
}

} // namespace
} // namespace kiv::logger
