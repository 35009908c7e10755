/*
 * Checks how a package.json "exports" or "imports" value is parsed and matched, and two helpers
 * beside it: data URLs and the path store. parse turns JSON text into an entry tree and collects
 * warnings; resolve then looks up a subpath in it under a set of conditions and reports a status,
 * a path and a module type. Problems come back as a status or a log warning. Some tests call the
 * inner matching steps directly to see results the outer call would not show.
 */
#include <gtest/gtest.h>

#include <string>

#include "resolver/data_url.h"
#include "resolver/json_value.h"
#include "resolver/package_exports.h"
#include "resolver/stores.h"

namespace kiv::resolver {
namespace {

// Keeps the JSON text beside the entry and log made from it, so that whatever still refers to the
// text stays valid as long as they do.
struct Parsed {
    ExportsEntry entry;
    logger::Log log;
    std::string text;
};

std::unique_ptr<Parsed> parse(const std::string& json)
{
    // Held on the heap so the text keeps its address when returned; moving a short std::string
    // would move its characters.
    auto parsed = std::make_unique<Parsed>();
    parsed->text = json;
    logger::Source source("package.json", "file", parsed->text);
    // The parsed JSON root is handed to the callback, so the entry is built inside it.
    with_config_json(source, parsed->log, false,
                     [&](const ast::Expr& root) { parsed->entry = ExportsEntry::parse(source, parsed->log, root); });
    return parsed;
}

struct Outcome {
    ExportsStatus status;
    std::string path;
    uint8_t module_type = 0;
};

Outcome resolve(const ExportsEntry& entry, std::string_view subpath, ConditionSet conditions = {"import", "default"})
{
    // Filled in through the context pointer; it stays 0 if no condition sets it.
    uint8_t module_type = 0;
    ExportsContext ctx {&conditions, &module_type, nullptr};
    ExportsResolution r = Exports::resolve(ctx, subpath, entry);
    return {r.status, r.path, module_type};
}

TEST(PackageExports, SubpathsPatternsAndConditions)
{
    struct Case {
        const char* exports;
        const char* subpath;
        ExportsStatus status;
        const char* path;
    };
    using S = ExportsStatus;
    const Case cases[] = {
        {R"("./index.js")", ".", S::Exact, "/index.js"},
        {R"("./index.js")", "./x", S::NotExported, ""},
        {R"({"./*": "./src/*.js", "./*.json": "./data/*.json"})", "./a.json", S::Exact, "/data/a.json"},
        {R"({"./*": "./src/*.js", "./*.json": "./data/*.json"})", "./b", S::Exact, "/src/b.js"},
        {R"({"./lib/": "./dist/"})", "./lib/x.js", S::Inexact, "/dist/x.js"},
        {R"({"./a": null})", "./a", S::Disabled, ""},
        {R"({"./a": null})", "./b", S::Disabled, ""},
        {R"({"./x": "../x.js"})", "./x", S::InvalidPackageTarget, "../x.js"},
        {R"({"./*": "./*"})", "./node_modules/x", S::InvalidSpecifier, "node_modules/x"},
        {R"({"./*": "./*"})", "./%2e%2e/x", S::InvalidSpecifier, "%2e%2e/x"},
        {R"({"./a": "./a/%2F.js"})", "./a", S::InvalidSpecifier, "/a/%2F.js"},
        {R"({"./a": "./a%20b.js"})", "./a", S::Exact, "/a b.js"},
        {R"({"./dir": "./dir/"})", "./dir", S::DirectoryTarget, "/dir/"},
        {R"({"./w": [{"worker": "./w.js"}, null]})", "./w", S::Disabled, ""},
        {R"({"./w": [null, "./a.js"]})", "./w", S::Disabled, ""},
        {R"({"./w": [{"worker": "./w.js"}, "./fallback.js"]})", "./w", S::Exact, "/fallback.js"},
        {R"({"./star": "./dist/*"})", "./star", S::Exact, "/dist/*"},
        {R"({"./s/*": "./dist/*"})", "./s/x", S::Exact, "/dist/x"},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.exports);
        Outcome outcome = resolve(parsed->entry, c.subpath);
        SCOPED_TRACE(std::string(c.exports) + " " + c.subpath);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.path, c.path);
    }
}

TEST(PackageExports, ConditionsSetTheModuleTypeOrListTheOfferedKeys)
{
    auto parsed = parse(R"({"import": "./a.mjs", "require": "./a.cjs"})");
    Outcome required = resolve(parsed->entry, ".", {"require", "default"});
    EXPECT_EQ(required.status, ExportsStatus::Exact);
    EXPECT_EQ(required.path, "/a.cjs");
    // Matching the "require" key sets the module type to 1.
    EXPECT_EQ(required.module_type, 1);

    ConditionSet neither {"node"};
    uint8_t module_type = 0;
    ExportsContext ctx {&neither, &module_type, nullptr};
    // Goes straight to the target step: when nothing matches, the result lists the keys the map
    // offered, in their order, for use in a message.
    ExportsResolution r = ExportsTarget::resolve(ctx, parsed->entry, {}, false);
    EXPECT_EQ(r.status, ExportsStatus::NoConditionMatched);
    EXPECT_EQ(r.conditions, (std::vector<std::string> {"import", "require"}));
}

TEST(PackageExports, MixedKeysWarnAndMakeTheMapInvalid)
{
    // An object holds either subpaths, which start with a dot, or conditions, which do not. Mixing
    // them logs one warning and yields an invalid entry, and the error surfaces when something is
    // resolved against it.
    auto parsed = parse(R"({".": "./a.js", "import": "./b.mjs"})");
    EXPECT_EQ(parsed->entry.tag, ExportsEntry::Tag::invalid);
    ASSERT_EQ(parsed->log.warnings, 1u);
    const logger::Msg& msg = parsed->log.messages[0];
    EXPECT_EQ(msg.data.text(), "This object cannot contain keys that both start with \".\" and don't start with \".\"");
    ASSERT_EQ(msg.notes.size(), 1u);
    EXPECT_EQ(msg.notes[0].text(), "The previous key \".\" is incompatible with the current key \"import\"");
    EXPECT_EQ(resolve(parsed->entry, ".").status, ExportsStatus::InvalidPackageConfiguration);

    auto number = parse(R"({"./x": 1})");
    EXPECT_EQ(number->log.warnings, 1u);
    EXPECT_EQ(number->log.messages[0].data.text(), "This value must be a string, an object, an array, or null");
}

TEST(PackageImports, BareTargetsResolveAsPackages)
{
    auto parsed = parse(R"({"#x": "other-pkg/fp", "#y/*": "lib-*/main", "#z": "/abs"})");
    ConditionSet conditions {"import"};
    ExportsContext ctx {&conditions, nullptr, nullptr};
    // The last argument says the map is "imports", where a bare target names another package and
    // is passed back for package lookup.
    ExportsResolution x = ExportsMap::match(ctx, "#x", parsed->entry, true);
    EXPECT_EQ(x.status, ExportsStatus::PackageResolve);
    EXPECT_EQ(x.path, "other-pkg/fp");
    ExportsResolution y = ExportsMap::match(ctx, "#y/one", parsed->entry, true);
    EXPECT_EQ(y.status, ExportsStatus::PackageResolve);
    EXPECT_EQ(y.path, "lib-one/main");
    EXPECT_EQ(ExportsMap::match(ctx, "#z", parsed->entry, true).status, ExportsStatus::InvalidPackageTarget);
    // Exports never resolve bare targets.
    EXPECT_EQ(ExportsMap::match(ctx, "#x", parsed->entry, false).status, ExportsStatus::InvalidPackageTarget);
}

TEST(DataUrls, ParseDecodeAndEncode)
{
    auto plain = DataURL::parse("data:,hello");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->mime_type, "");
    EXPECT_EQ(plain->data, "hello");
    EXPECT_FALSE(plain->is_base64);
    EXPECT_EQ(DataURL::decode_data(*DataURL::parse("data:text/plain;base64,aGk=")), "hi");
    EXPECT_EQ(DataURL::decode_data(*DataURL::parse("data:;base64,")), "");
    // A malformed escape such as %zz is kept as written instead of failing the decode.
    EXPECT_EQ(DataURL::decode_data(*DataURL::parse("data:text/plain,a%20b%zz")), "a b%zz");
    // One base64 character carries six bits, too few for a byte, so decoding gives no value.
    EXPECT_FALSE(DataURL::decode_data(*DataURL::parse("data:text/plain;base64,a")).has_value());
    // Inner spaces stay literal, but trailing ones are escaped because URL parsers strip them.
    // Bytes that are not valid UTF-8 go out as base64.
    EXPECT_EQ(DataURL::encode_shortest("text/plain", "a b"), "data:text/plain,a b");
    EXPECT_EQ(DataURL::encode_shortest("text/plain", "x  "), "data:text/plain,x%20%20");
    EXPECT_EQ(DataURL::encode_shortest("text/plain", "\xff\xfe"), "data:text/plain;base64,//4=");
}

TEST(PathStore, InternsOnceForTheProcess)
{
    std::string a = "/some/interned/path";
    const std::string_view first = PathStore::intern(a);
    // Changing the caller's string afterwards shows that the store keeps its own copy; the equal
    // addresses show that the second call found the first entry.
    a[1] = 'X';
    const std::string_view second = PathStore::intern("/some/interned/path");
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(second, "/some/interned/path");
}

} // namespace
} // namespace kiv::resolver
