// The shared source-map conformance cases (../shared/fixtures/source-map-tests): each map is read
// with the runtime's reader; valid maps must read and answer every lookup of the case, invalid
// ones must be refused. The reader is deliberately lenient about fields it never uses ("file",
// "sourceRoot", "names" entries, "ignoreList") and knows no index maps; those cases are listed
// with the reason, every other case must pass.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "formats/json_parser.h"
#include "formats/sourcemap/parsed_source_map.h"
#include "toolchain/ast_stores.h"

namespace kiv::sourcemap {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so line endings reach the parser unchanged. A file that
// cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The cases as plain values, read once with the JSON reader.
struct Action {
    std::string type;
    // Positions missing from the JSON stay 0.
    int32_t generated_line = 0, generated_column = 0, original_line = 0, original_column = 0;
    std::string original_source;
    // No value means the case expects a mapping without a name, which is different from an empty
    // name.
    std::optional<std::string> mapped_name;
    // File names in the order the lookup has to pass through them.
    std::vector<std::string> intermediate_maps;
};
struct Case {
    std::string name, map_file;
    bool valid = false;
    std::vector<Action> actions;
};

// Returns an owned string, so the text outlives the arena that the JSON tree was parsed in. UTF-16
// strings are converted to UTF-8, and an expression that is not a string gives an empty text.
std::string text_of(const ast::Expr& e)
{
    if (!e.is(ast::ExprTag::e_string))
        return {};
    // Works on a copy of the string node, so the node in the tree is left as parsed.
    ast::EString copy = *e.as<ast::EString>();
    return std::string(copy.utf16() ? copy.to_owned_utf8(ast_stores::thread_heap())
                                    : copy.resolve_and_slice(ast_stores::thread_heap()));
}

// Turns the JSON tree into plain values while the parse arena is active, then drops the arena. The
// fields read without a check, such as name and sourceMapFile, must be present in every case.
std::vector<Case> read_cases(const std::string& json)
{
    std::vector<Case> cases;
    logger::Source source("source-map-spec-tests.json", "file", json);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    {
        auto root = JSONParser::parse_json(source, log, arena.heap());
        // A failed parse, or a root that is not an object, leaves the list empty. The caller
        // notices this through its check on the number of cases.
        if (root && root->is(ast::ExprTag::e_object)) {
            auto tests = root->as<ast::EObject>()->get("tests");
            for (const ast::Expr& t : tests->expr.as<ast::EArray>()->items) {
                auto* object = t.as<ast::EObject>();
                Case c;
                c.name = text_of(object->get("name")->expr);
                c.map_file = text_of(object->get("sourceMapFile")->expr);
                c.valid = object->get("sourceMapIsValid")->expr.boolean_value();
                // Without testActions the list stays empty, and a valid case then passes as soon
                // as its map is read.
                if (auto actions = object->get("testActions")) {
                    for (const ast::Expr& a : actions->expr.as<ast::EArray>()->items) {
                        auto* action = a.as<ast::EObject>();
                        Action out;
                        out.type = text_of(action->get("actionType")->expr);
                        // Gives 0 for a key that is missing or holds something other than a
                        // number, such as null.
                        auto number = [&](const char* key) {
                            auto q = action->get(key);
                            return q && q->expr.is(ast::ExprTag::e_number) ? int32_t(q->expr.number_value()) : 0;
                        };
                        out.generated_line = number("generatedLine");
                        out.generated_column = number("generatedColumn");
                        out.original_line = number("originalLine");
                        out.original_column = number("originalColumn");
                        if (auto q = action->get("originalSource"))
                            out.original_source = text_of(q->expr);
                        // A null mappedName is skipped, so it stays "no name" and does not become
                        // the empty string that text_of would return.
                        if (auto q = action->get("mappedName"); q && q->expr.is(ast::ExprTag::e_string))
                            out.mapped_name = text_of(q->expr);
                        if (auto q = action->get("intermediateMaps"))
                            for (const ast::Expr& m : q->expr.as<ast::EArray>()->items)
                                out.intermediate_maps.push_back(text_of(m));
                        c.actions.push_back(std::move(out));
                    }
                }
                cases.push_back(std::move(c));
            }
        }
    }
    // The inner block has already destroyed root, so no handle to the tree is left when the arena
    // goes. The cases own their strings.
    arena.exit();
    arena.deinit();
    return cases;
}

// Holds copies, not views into the map, so a result can still be used after the map it came from
// is released.
struct Lookup {
    bool found = false;
    std::string source;
    int32_t line = 0, column = 0;
    std::optional<std::string> name;
};

// Finds the mapping for a generated position and resolves its indexes to texts.
Lookup look_up(ParsedSourceMap& map, int32_t line, int32_t column)
{
    Lookup result;
    MappingLookup m = map.find(line, column);
    if (!m.found)
        return result;
    result.found = true;
    // An index that is negative or past the end leaves the source empty, and the same test below
    // leaves the name unset. The mapping still counts as found.
    if (m.source_index >= 0 && size_t(m.source_index) < map.sources.size())
        result.source = map.sources[size_t(m.source_index)];
    result.line = m.original_line;
    result.column = m.original_column;
    if (m.name_index >= 0 && size_t(m.name_index) < map.names.size())
        result.name = map.names[size_t(m.name_index)];
    return result;
}

// Empty when the case passes, else why not.
std::string run_case(const Case& c, const fs::path& resources)
{
    std::string json = read_text(resources / c.map_file);
    ParseResult parsed = ParsedSourceMap::parse_json(json, SourceMapParseHint::all(0, 0, true));
    // The deleter gives back the reference from parse_json, so every early return below releases
    // the map.
    std::unique_ptr<ParsedSourceMap, void (*)(ParsedSourceMap*)> map(parsed.map, [](ParsedSourceMap* m) {
        if (m)
            m->deref();
    });
    // For an invalid map being refused is the whole test; the reason for the refusal is not
    // compared.
    if (!c.valid)
        return parsed.ok() ? "an invalid map was read" : "";
    if (!parsed.ok())
        return "refused: " + std::string(parsed.error);
    for (const Action& a : c.actions) {
        // Any other action type is treated as a position to look up.
        if (a.type == "checkIgnoreList")
            return "ignore lists are not read";
        Lookup found = look_up(*map, a.generated_line, a.generated_column);
        // A transitive case maps through each intermediate map in turn.
        for (const std::string& next_file : a.intermediate_maps) {
            // Once a step finds nothing there is no position to carry on with; the check after the
            // loop reports it.
            if (!found.found)
                break;
            ParseResult next = ParsedSourceMap::parse_json(read_text(resources / next_file),
                                                           SourceMapParseHint::all(0, 0, true));
            if (!next.ok())
                return "intermediate map refused: " + std::string(next.error);
            // The original position from one map is the generated position in the next, so each
            // round replaces the whole result, name included.
            found = look_up(*next.map, found.line, found.column);
            // Released by hand, and only after look_up has copied what it needs.
            next.map->deref();
        }
        // The position in the first map, also when the lookup was lost in an intermediate one.
        std::string at = std::to_string(a.generated_line) + ":" + std::to_string(a.generated_column);
        if (!found.found)
            return "no mapping at " + at;
        // Compared only after the last intermediate map, so the expected values describe the end
        // of the chain.
        if (found.source != a.original_source || found.line != a.original_line || found.column != a.original_column)
            return "at " + at + " got " + found.source + " " + std::to_string(found.line) + ":" +
                   std::to_string(found.column);
        // Two absent names are equal, but an absent name and an empty one are not, so an
        // unexpected name fails as well as a missing one.
        if (found.name != a.mapped_name)
            return "at " + at + " name " + found.name.value_or("(none)");
    }
    return "";
}

TEST(SourceMapFixtures, SharedConformanceCases)
{
    fs::path root = fs::path(KIV_FIXTURES_DIR) / "source-map-tests";
    std::error_code missing;
    // The error_code overload does not throw, so an absent fixture directory ends in this message
    // instead of an exception.
    ASSERT_TRUE(fs::is_regular_file(root / "source-map-spec-tests.json", missing))
        << "the shared source-map cases are not in " << root;
    std::vector<Case> cases = read_cases(read_text(root / "source-map-spec-tests.json"));
    // Pins the size of the shared set. It also stops the test when read_cases returned nothing,
    // which would otherwise pass with an empty report.
    ASSERT_EQ(cases.size(), 99u);

    // Cases outside what the reader does, by reason.
    const std::map<std::string, std::string> not_covered = {
        {"versionMissing", "a map without \"version\" is read as version 3"},
        {"sourcesContentNotStringOrNull", "a contents entry that is not a string counts as no contents"},
        {"fileNotAString1", "fields the reader never uses are not checked"},
        {"fileNotAString2", "fields the reader never uses are not checked"},
        {"sourceRootNotAString1", "fields the reader never uses are not checked"},
        {"sourceRootNotAString2", "fields the reader never uses are not checked"},
        {"namesNotAList1", "fields the reader never uses are not checked"},
        {"namesNotAList2", "fields the reader never uses are not checked"},
        {"ignoreListWrongType1", "fields the reader never uses are not checked"},
        {"ignoreListWrongType2", "fields the reader never uses are not checked"},
        {"ignoreListWrongType3", "fields the reader never uses are not checked"},
        {"ignoreListWrongType4", "fields the reader never uses are not checked"},
        {"ignoreListOutOfBounds1", "fields the reader never uses are not checked"},
        {"ignoreListOutOfBounds2", "fields the reader never uses are not checked"},
        {"ignoreListValid1", "ignore lists are not read"},
        {"invalidMappingSegmentWithSourceIndexOutOfBounds", "source indexes are checked at lookup, not while decoding"},
        {"invalidMappingSegmentWithNameIndexOutOfBounds", "name indexes are checked at lookup, not while decoding"},
        {"invalidMappingSegmentWithNegativeNameIndex", "name indexes are checked at lookup, not while decoding"},
        {"invalidMappingSegmentWithNegativeRelativeNameIndex", "name indexes are checked at lookup, not while decoding"},
        {"invalidMappingSegmentWithNameIndexExceeding32Bits", "name indexes are checked at lookup, not while decoding"},
        {"invalidMappingSegmentWithColumnExceeding32Bits", "VLQ digits are taken modulo 32 bits"},
        {"invalidMappingSegmentWithSourceIndexExceeding32Bits", "VLQ digits are taken modulo 32 bits"},
        {"invalidMappingSegmentWithOriginalLineExceeding32Bits", "VLQ digits are taken modulo 32 bits"},
        {"invalidMappingSegmentWithOriginalColumnExceeding32Bits", "VLQ digits are taken modulo 32 bits"},
        {"validMappingLargeVLQ", "a value has at most 8 digits"},
        {"indexMapEmptySections", "index maps (\"sections\") are not read"},
        {"basicMappingWithIndexMap", "index maps (\"sections\") are not read"},
        {"indexMapWithMissingFile", "index maps (\"sections\") are not read"},
        {"indexMapWithTwoConcatenatedSources", "index maps (\"sections\") are not read"},
        {"sourceRootResolution", "\"sourceRoot\" is not applied to source names"},
        {"mappingSemanticsSingleFieldSegment", "a one-field segment adds no mapping, so the previous one extends over it"},
    };
    size_t passed = 0;
    std::string report;
    for (const Case& c : cases) {
        std::string why = run_case(c, root / "resources");
        if (why.empty())
            ++passed;
        bool listed = not_covered.contains(c.name);
        // The list has to be exact both ways: a failing case that is not on it is reported here,
        // and a listed case that passes is reported below.
        if (!why.empty() && !listed)
            report += c.name + ": " + why + "\n";
        if (why.empty() && listed)
            report += c.name + ": passes now; take it off the list\n";
    }
    std::printf("source-map conformance: %zu of %zu cases pass\n", passed, cases.size());
    // Mismatches are collected first, so one run shows all of them and not just the first.
    EXPECT_TRUE(report.empty()) << report;
}

} // namespace
} // namespace kiv::sourcemap
