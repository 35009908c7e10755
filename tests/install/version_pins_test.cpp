// The versions package.json pins: npm's overrides (nested ones kept for the tree, not for the
// lockfile), yarn's resolutions, catalogs, and the warnings of entries that pin nothing.

#include <gtest/gtest.h>

#include "install/version_pins.h"
#include "toolchain/logger.h"

using namespace kiv;
using namespace kiv::install;

namespace {

// Feeds small package.json texts to read_version_pins and compares the pins, warnings and errors
// that come out. The read helper supplies the root dependencies, runs the reader and sorts the
// logged messages into a Read. Overrides and resolutions both end up in pins.overrides, while
// catalogs are kept apart and looked up with catalog_entry. An override may also borrow its
// version from a root dependency or from a catalog.
struct Read {
    VersionPins pins;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};

// The root depends on react ^18.2.0 alone, so "$react" resolves and "$vue" does not. The text,
// source and log end with this call, so message texts are copied out, and the returned pins must
// not point into them.
Read read(std::string_view json)
{
    IdealTree::RootDependencies root;
    root.dependencies = {{"react", "^18.2.0"}};
    const std::string text(json);
    const logger::Source source("package.json", "file", text);
    logger::Log log(logger::Level::warn);
    Read out;
    out.pins = read_version_pins(source, root, &log);
    // Whatever is not an error is put under warnings, so an empty warnings list also rules out
    // notes that the log kept.
    for (const logger::Msg& message : log.messages)
        (message.kind == logger::Kind::error ? out.errors : out.warnings).push_back(std::string(message.data.text()));
    return out;
}

// Gives a braced list its type, so it can stand inside EXPECT_EQ, where the macro would split bare
// braces at their commas.
std::vector<PinnedVersion> flat(std::initializer_list<PinnedVersion> list) { return list; }

} // namespace

TEST(VersionPins, OverridesAndResolutions)
{
    struct Case {
        const char* json;
        std::vector<PinnedVersion> overrides;
        bool nested;
        const char* warning; // empty: none
    };
    const Case cases[] = {
        {R"({"overrides": {"b": "1.0.0", "a": " ^2.0.0"}})", flat({{"a", "^2.0.0"}, {"b", "1.0.0"}}), false, ""},
        {R"({"overrides": {"react-dom": "$react"}})", flat({{"react-dom", "^18.2.0"}}), false, ""},
        {R"({"overrides": {"x": "$vue"}})", {}, false, "Could not resolve override \"$vue\" (you need \"vue\" in your dependencies)"},
        {R"({"overrides": {"x": ""}})", {}, false, "Missing override value"},
        {R"({"overrides": {"x": "%%%"}})", {}, false, "Invalid override value \"%%%\""},
        {R"({"overrides": {"x": {".": "1.0.0"}}})", flat({{"x", "1.0.0"}}), false, ""},
        // Nested rules reach the tree; the lockfile cannot hold them.
        {R"({"overrides": {"x": {".": "1.0.0", "y": "2.0.0"}}})", {}, true, ""},
        {R"({"overrides": {"x@^1": "1.0.1"}})", {}, true, ""},
        {R"({"overrides": {"": "1.0.0"}})", {}, false, "Missing overridden package name"},
        {R"({"overrides": {"x": "patch:x@1.0.0#p.patch"}})", {}, false, "Kiv currently does not support patched package \"overrides\""},
        {R"({"resolutions": {"**/x": "1.0.0", "@s/y": "2.0.0"}})", flat({{"@s/y", "2.0.0"}, {"x", "1.0.0"}}), false, ""},
        {R"({"resolutions": {"a/b": "1.0.0"}})", {}, false, "Kiv currently does not support nested \"resolutions\""},
        {R"({"resolutions": {"@s": "1.0.0"}})", {}, false, "Invalid package name \"@s\""},
        {R"({"resolutions": {"x": 1}})", {}, false, "Expected string value for resolution \"x\""},
        // With both, the resolutions are not read.
        {R"({"overrides": {"a": "1.0.0"}, "resolutions": {"b": "2.0.0"}})", flat({{"a", "1.0.0"}}), false, ""},
    };
    for (const Case& c : cases) {
        const Read got = read(c.json);
        EXPECT_EQ(got.pins.overrides, c.overrides) << c.json;
        EXPECT_EQ(got.pins.nested, c.nested) << c.json;
        if (*c.warning) {
            // Exactly one warning is allowed, and the ASSERT stops the test before an empty list
            // is indexed.
            ASSERT_EQ(got.warnings.size(), 1u) << c.json;
            EXPECT_EQ(got.warnings[0], c.warning);
        } else {
            EXPECT_TRUE(got.warnings.empty()) << c.json << ": " << (got.warnings.empty() ? "" : got.warnings[0]);
        }
        // A bad entry costs only itself, so invalid stays false in these rows; it is set when
        // "overrides" as a whole has the wrong type, as below.
        EXPECT_FALSE(got.pins.invalid) << c.json;
    }
    const Read bad = read(R"({"overrides": "1.0.0"})");
    EXPECT_TRUE(bad.pins.invalid);
    ASSERT_EQ(bad.warnings.size(), 1u);
    EXPECT_EQ(bad.warnings[0], "\"overrides\" must be an object");
}

TEST(VersionPins, CatalogsBelongToWorkspaces)
{
    // Without "workspaces" a top-level catalog means nothing.
    EXPECT_TRUE(read(R"({"catalog": {"a": "1.0.0"}})").pins.catalogs.empty());
    // The single "catalog" is stored under the empty name, ahead of the named ones, and its
    // entries are sorted by name.
    const Read top = read(R"({"workspaces": ["p/*"], "catalog": {"b": "2.0.0", "a": "1.0.0"}, "catalogs": {"old": {"a": "0.9.0"}}})");
    ASSERT_EQ(top.pins.catalogs.size(), 2u);
    EXPECT_EQ(top.pins.catalogs[0].name, "");
    EXPECT_EQ(top.pins.catalogs[0].entries, flat({{"a", "1.0.0"}, {"b", "2.0.0"}}));
    ASSERT_NE(top.pins.catalog_entry("old", "a"), nullptr);
    EXPECT_EQ(top.pins.catalog_entry("old", "a")->literal, "0.9.0");
    // There is no fallback to the unnamed catalog: it has b at 2.0.0, but asking "old" for b still
    // gives null.
    EXPECT_EQ(top.pins.catalog_entry("old", "b"), nullptr);
    EXPECT_EQ(top.pins.catalog_entry("missing", "a"), nullptr);

    // The workspaces object's own catalog wins over the top level's.
    const Read own = read(R"({"workspaces": {"packages": [], "catalog": {"a": "3.0.0"}}, "catalog": {"a": "1.0.0"}})");
    ASSERT_NE(own.pins.catalog_entry("", "a"), nullptr);
    EXPECT_EQ(own.pins.catalog_entry("", "a")->literal, "3.0.0");

    // Values that are not strings are skipped; a duplicate or a bad version is an error.
    const Read odd = read(R"({"workspaces": [], "catalog": {"a": 1, "b": {}, "c": "%%%", "d": "1.0.0", "d": "2.0.0"}})");
    ASSERT_EQ(odd.pins.catalogs.size(), 1u);
    // The non-strings a and b leave no error, c gives the version error, and of the two d entries
    // the first is kept, 1.0.0.
    EXPECT_EQ(odd.pins.catalogs[0].entries, flat({{"d", "1.0.0"}}));
    EXPECT_EQ(odd.errors, (std::vector<std::string> {"Invalid dependency version", "Duplicate catalog"}));

    // An override naming a catalog takes the catalog's version.
    const Read through = read(R"({"workspaces": [], "catalog": {"a": "1.2.3"}, "overrides": {"a": "catalog:"}})");
    // "catalog:" with no name after it means the unnamed catalog, where the overridden package's
    // own name is looked up: a gives 1.2.3.
    EXPECT_EQ(through.pins.overrides, flat({{"a", "1.2.3"}}));
}

TEST(VersionPins, CatalogReference)
{
    // An empty name is a valid reference, so callers must test has_value and not whether the text
    // is empty.
    EXPECT_EQ(catalog_reference("catalog:"), std::optional<std::string_view>(""));
    EXPECT_EQ(catalog_reference("catalog:  legacy "), std::optional<std::string_view>("legacy"));
    EXPECT_FALSE(catalog_reference("^1.0.0").has_value());
    // One letter short of the word and without the colon: part of the prefix is not enough.
    EXPECT_FALSE(catalog_reference("catalo").has_value());
}
