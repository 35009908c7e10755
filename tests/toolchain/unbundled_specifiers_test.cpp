// Dynamic specifiers a bundle cannot resolve at build time: which import(), require() and
// require.resolve() arguments are reported against the allowed patterns, with which texts, and the
// debug notes for arguments that are not string literals.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser_test_support.h"

namespace kiv::parser {
namespace {

// Messages of one parse, split by kind. `errors` and `error_offsets` grow together, so the same
// index describes the same error, and an error without a location gets offset -1. The notes of all
// errors are joined into one flat list.
struct Logged {
    std::vector<std::string> errors;
    std::vector<std::string> notes; // the notes of the errors, in order
    std::vector<std::string> debug;
    std::vector<int32_t> error_offsets;
};

// Parses one file and returns its messages as plain strings. An absent `allowed` means there is no
// restriction at all, while a present but empty list allows nothing; the two give opposite results
// for the same source.
Logged parse_bundled(std::string text, std::optional<std::vector<std::string>> allowed, bool bundle = true,
                     bool debug_notes = false)
{
    testing::ParsedText parsed;
    parsed.text = std::move(text);
    // The source is built over parsed.text, so the text has to be moved into place first.
    parsed.source = logger::Source("input.js", "file", parsed.text);
    parsed.source.index = 1; // index 0 is the runtime's own file in a bundle
    // The debug notes are among the results, so the log has to let messages of that level through.
    parsed.log.level = logger::Level::debug;
    ParserOptions options = ParserOptions::init(JSXPragma {}, ast::Loader::js);
    options.bundle = bundle;
    options.allow_unresolved = std::move(allowed);
    options.note_unbundled_specifiers = debug_notes;
    options.warn_unbundled_require = debug_notes;
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    Parser parser(parsed.log, parsed.source, std::move(options));
    parsed.result = parser.parse();
    Logged out;
    for (const logger::Msg& m : parsed.log.messages) {
        if (m.kind == logger::Kind::error) {
            // Copied into owned strings because `parsed`, and the log inside it, is destroyed when
            // this function returns.
            out.errors.emplace_back(m.data.text());
            out.error_offsets.push_back(m.data.location() ? int32_t(m.data.location()->offset) : -1);
            for (const logger::Data& note : m.notes)
                out.notes.emplace_back(note.text());
        } else if (m.kind == logger::Kind::debug) {
            out.debug.emplace_back(m.data.text());
        }
    }
    return out;
}

const std::string import_error = "This import() expression will not be bundled because the argument is not a string literal";
const std::string require_error = "This require() expression will not be bundled because the argument is not a string literal";
const std::string resolve_error
    = "This require.resolve() expression will not be bundled because the argument is not a string literal";
const std::string opaque_note
    = "To allow opaque dynamic specifiers, use Kiv.build({ allowUnresolved: [\"\"] }) or pass --allow-unresolved with an "
      "empty-string pattern";

// Builds the note for a specifier with a known shape, which appears three times in the text: as
// the shape itself, in the build option and in the command-line flag.
std::string shape_note(const std::string& shape)
{
    return "The specifier shape \"" + shape + "\" does not match any --allow-unresolved pattern. To allow it, add a matching "
           "pattern: Kiv.build({ allowUnresolved: [\"" + shape + "\"] }) or --allow-unresolved '" + shape + "'";
}

TEST(UnbundledSpecifiers, ReportedAgainstTheAllowedPatterns)
{
    using List = std::optional<std::vector<std::string>>;
    struct Case {
        const char* source;
        List allowed;
        bool bundle;
        std::vector<std::string> errors;
        std::vector<std::string> notes;
    };
    const std::vector<std::string> none;
    const List none_allowed = std::vector<std::string> {};
    auto only = [](std::string pattern) { return List { std::vector<std::string> { std::move(pattern) } }; };
    const Case cases[] = {
        // Nothing is reported unless a bundle restricts the list.
        { "import(name);", std::nullopt, true, none, none },
        { "import(name);", none_allowed, false, none, none },
        { "import(name);", only("*"), true, none, none },
        // Opaque specifiers: only the empty pattern allows them.
        { "import(name);", none_allowed, true, { import_error }, { opaque_note } },
        { "import(name);", only(""), true, none, none },
        { "import(name);", only("./locale/*.json"), true, { import_error }, { opaque_note } },
        // A template's shape: its texts with one "*" per substitution in the note.
        { "import(`./locale/${lang}.json`);", only("./locale/*.json"), true, none, none },
        { "import(`./locale/${lang}.json`);", none_allowed, true, { import_error }, { shape_note("./locale/*.json") } },
        { "import(`./a/${x}/${y}.js`);", only("./b/*"), true, { import_error }, { shape_note("./a/*/*.js") } },
        // A tagged template is opaque.
        { "import(t`./locale/${lang}.json`);", only("./locale/*.json"), true, { import_error }, { opaque_note } },
        // String literals and each branch of a conditional are bundled.
        { "import('./a.js'); import(c ? './a.js' : './b.js'); require('./c.js');", none_allowed, true, none, none },
        { "import(c ? './a.js' : name);", none_allowed, true, { import_error }, { opaque_note } },
        { "require(name);", none_allowed, true, { require_error }, { opaque_note } },
        { "require(`./x/${n}`);", only("./x/*"), true, none, none },
        { "require.resolve(name);", none_allowed, true, { resolve_error }, { opaque_note } },
        { "require.resolve(c ? 'a' : name);", none_allowed, true, { resolve_error }, { opaque_note } },
        // Dead code is not reported.
        { "if (false) require(name);", none_allowed, true, none, none },
    };
    for (const Case& c : cases) {
        // Errors and notes are compared as whole lists, so an extra or repeated message fails a
        // case just as a missing one does.
        const Logged logged = parse_bundled(c.source, c.allowed, c.bundle);
        EXPECT_EQ(logged.errors, c.errors) << c.source;
        EXPECT_EQ(logged.notes, c.notes) << c.source;
    }
}

TEST(UnbundledSpecifiers, ErrorsPointAtTheConstruct)
{
    // import(): the keyword; require(): the argument; require.resolve(): the argument.
    struct Case {
        const char* source;
        int32_t offset;
    };
    // "x; " takes three characters, which puts the import keyword at 3. "require(" adds 8 more
    // before its argument, giving 11, and "require.resolve(" adds 16, giving 19.
    const Case cases[] = {
        { "x; import(name);", 3 },
        { "x; require(name);", 11 },
        { "x; require.resolve(name);", 19 },
    };
    for (const Case& c : cases) {
        const Logged logged = parse_bundled(c.source, std::vector<std::string> {});
        // Has to stop the test here, since the next line reads element 0.
        ASSERT_EQ(logged.error_offsets.size(), 1u) << c.source;
        EXPECT_EQ(logged.error_offsets[0], c.offset) << c.source;
    }
}

TEST(UnbundledSpecifiers, DebugNotesForArgumentsThatAreNotLiterals)
{
    struct Case {
        const char* source;
        std::vector<std::string> debug;
    };
    const Case cases[] = {
        { "import(name);", { "This \"import\" expression cannot be bundled because the argument is not a string literal" } },
        { "require.resolve(name);",
          { "This \"require.resolve\" expression cannot be bundled because the argument is not a string literal" } },
        { "require(a, b);", { "This call to \"require\" will not be bundled because it has multiple arguments" } },
        { "import('./a.js'); require('./b.js'); require.resolve('./c.js');", {} },
    };
    for (const Case& c : cases) {
        // No pattern list is passed, so these arguments cause no errors and only the debug notes
        // are compared. The literal case expects none.
        EXPECT_EQ(parse_bundled(c.source, std::nullopt, true, true).debug, c.debug) << c.source;
        // The same source with the flags off must log no debug message, which ties the notes to
        // the flags.
        EXPECT_TRUE(parse_bundled(c.source, std::nullopt, true, false).debug.empty()) << c.source;
    }
}

} // namespace
} // namespace kiv::parser
