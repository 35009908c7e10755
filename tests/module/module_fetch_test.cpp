/*
 * Pins the decisions taken around fetching a module: which loader and path a key gets, when a
 * source provider is shared between isolated test files, which names mean a built-in module, and
 * where a specifier stands in its importer's text. The planning tests pass a LoaderState of their
 * own, so they depend on no global setup. The IsolationCache fixture needs a real engine VM, which
 * is made once and shared, so its test clears the cache before and after. The last isolation test
 * changes process-wide flags and puts them back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <JavaScriptCore/InitializeThreading.h>
#include <JavaScriptCore/JSLock.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/VM.h>
#include <wtf/URL.h>

#include "module/builtins/builtin_module_tags.h"
#include "module/fetch_builtin.h"
#include "module/fetch_state.h"
#include "module/import_location.h"
#include "module/isolation_cache.h"

namespace kiv::module_loader {
namespace {

// Each row plans one key against one of four states. The rows fix the precedence: a "?raw" query
// beats a mapped extension, a known type attribute beats the extension, and an unknown attribute
// such as "nonsense" is ignored, leaving .js to decide.
TEST(PlanModuleLoad, LoaderComesFromExtensionNameQueryAttributeAndEvaluatedText)
{
    LoaderState plain;
    LoaderState evaluated;
    // With this text set, "/work/[eval]" and "/work/[stdin]" are planned as tsx and marked as
    // evaluated. The bare "[eval]" has no directory before it and is treated like any other path.
    evaluated.evaluated_source = "console.log(1)";
    LoaderState prefixed;
    // Both prefixes are removed in turn: "/virtual/x/lib/a.mjs" loses "/virtual", then "/x", and
    // is planned as "/lib/a.mjs".
    prefixed.path_prefix = "/virtual";
    prefixed.second_path_prefix = "/x";
    LoaderState mapped;
    // Without this map ".weird" gives Loader::none, which leaves the choice to undecided_loader.
    mapped.extension_loaders = { { ".weird", ast::Loader::ts }, { ".cfg", ast::Loader::json } };
    // The path loses its query even when the query means nothing: "/app/a.ts?raws" stays ts but is
    // planned as "/app/a.ts".
    struct Case {
        std::string key;
        std::optional<std::string> attribute;
        const LoaderState* state;
        ast::Loader loader;
        std::string path;
        bool evaluated = false;
    } cases[] = {
        { "/app/a.ts", std::nullopt, &plain, ast::Loader::ts, "/app/a.ts" },
        { "/app/kiv.lock", std::nullopt, &plain, ast::Loader::jsonc, "/app/kiv.lock" },
        { "/app/package.json", std::nullopt, &plain, ast::Loader::jsonc, "/app/package.json" },
        { "/app/tsconfig.base.json", std::nullopt, &plain, ast::Loader::jsonc, "/app/tsconfig.base.json" },
        { "/app/settings.jsonc", std::nullopt, &plain, ast::Loader::jsonc, "/app/settings.jsonc" },
        { "/app/data.json", std::nullopt, &plain, ast::Loader::json, "/app/data.json" },
        { "/app/file.txt?raw", std::nullopt, &plain, ast::Loader::text, "/app/file.txt" },
        { "/app/a.ts?raws", std::nullopt, &plain, ast::Loader::ts, "/app/a.ts" },
        { "/app/x.js", std::string("json"), &plain, ast::Loader::json, "/app/x.js" },
        { "/app/x.js", std::string("nonsense"), &plain, ast::Loader::js, "/app/x.js" },
        { "/app/notes.weird", std::nullopt, &plain, ast::Loader::none, "/app/notes.weird" },
        { "/work/[eval]", std::nullopt, &evaluated, ast::Loader::tsx, "/work/[eval]", true },
        { "/work/[stdin]", std::nullopt, &evaluated, ast::Loader::tsx, "/work/[stdin]", true },
        { "[eval]", std::nullopt, &evaluated, ast::Loader::none, "[eval]" },
        { "/work/[eval]", std::nullopt, &plain, ast::Loader::none, "/work/[eval]" },
        { "/virtual/x/lib/a.mjs", std::nullopt, &prefixed, ast::Loader::js, "/lib/a.mjs" },
        { "/app/notes.weird", std::nullopt, &mapped, ast::Loader::ts, "/app/notes.weird" },
        { "/app/x.cfg", std::nullopt, &mapped, ast::Loader::json, "/app/x.cfg" },
        { "/app/x.cfg?raw", std::nullopt, &mapped, ast::Loader::text, "/app/x.cfg" },
    };
    for (const Case& c : cases) {
        // The table owns strings while the planner takes a view. The view points into the row,
        // which outlives the call.
        std::optional<std::string_view> attribute;
        if (c.attribute)
            attribute = *c.attribute;
        LoadPlan plan = plan_module_load(c.key, attribute, *c.state);
        EXPECT_EQ(plan.loader, c.loader) << c.key;
        EXPECT_EQ(plan.path, c.path) << c.key;
        EXPECT_EQ(plan.evaluated_text, c.evaluated) << c.key;
    }
}

// An unknown extension loads as a file unless one of the flags is set: the first flag gives tsx,
// the second ts. A path without an extension gives tsx with both flags off.
TEST(PlanModuleLoad, UndecidedLoaderDependsOnEntryRequireAndExtension)
{
    EXPECT_EQ(undecided_loader("/app/notes.weird", false, false), ast::Loader::file);
    EXPECT_EQ(undecided_loader("/app/notes.weird", true, false), ast::Loader::tsx);
    EXPECT_EQ(undecided_loader("/app/notes.weird", false, true), ast::Loader::ts);
    EXPECT_EQ(undecided_loader("/app/script", false, false), ast::Loader::tsx);
}

// A blob key needs a full id after "blob:", so "blob:short" is an ordinary key. Codes run from 0
// to 21, and 22 maps to none instead of becoming an invalid enum value. The tsx line checks the
// opposite direction.
TEST(PlanModuleLoad, BlobKeysAndLoaderCodes)
{
    LoaderState state;
    EXPECT_TRUE(plan_module_load("blob:01234567-89ab-cdef-0123-456789abcdef", std::nullopt, state).is_blob);
    EXPECT_FALSE(plan_module_load("blob:short", std::nullopt, state).is_blob);
    EXPECT_EQ(loader_from_code(0), ast::Loader::none);
    EXPECT_EQ(loader_from_code(1), ast::Loader::jsx);
    EXPECT_EQ(loader_from_code(21), ast::Loader::md);
    EXPECT_EQ(loader_from_code(22), ast::Loader::none);
    EXPECT_EQ(loader_code(ast::Loader::tsx), 4);
}

class IsolationCache : public ::testing::Test {
protected:
    static JSC::VM& vm()
    {
        // JSC::initialize has to run before the first VM is created. leakRef gives up the counted
        // reference, so the VM is never destroyed and stays valid for later tests.
        static JSC::VM* vm = [] {
            JSC::initialize();
            return &JSC::VM::create(JSC::HeapType::Large).leakRef();
        }();
        return *vm;
    }
    // Text and URL are the same for both types, so a test tells providers apart by pointer and
    // source type.
    static WTF::Ref<JSC::SourceProvider> provider(JSC::SourceProviderSourceType type)
    {
        return JSC::StringSourceProvider::create("export {}"_s, JSC::SourceOrigin(WTF::URL { "file:///a.js"_s }), "/a.js"_s,
            JSC::SourceTaintedOrigin::Untainted, TextPosition(), type);
    }
};

// "/a.js" is added twice and keeps the module provider from the first add. "/c.cjs" enters with a
// program provider, and the six refused tags all aim at "/data.json", so the final size is 2.
TEST_F(IsolationCache, FirstProviderWinsOnlyTextTagsEnterAndClearEmptiesIt)
{
    JSC::VM& machine = vm();
    JSC::JSLockHolder lock(machine);
    // The VM is shared by the process, so entries left by another test would spoil the size check.
    IsolationSourceProviderCache::clear(machine);
    auto module = provider(JSC::SourceProviderSourceType::Module);
    auto program = provider(JSC::SourceProviderSourceType::Program);
    IsolationSourceProviderCache::add(machine, "/a.js"_s, module.get(), uint32_t(ResolvedSourceTag::EsmByType));
    IsolationSourceProviderCache::add(machine, "/a.js"_s, program.get(), uint32_t(ResolvedSourceTag::PlainSource));
    IsolationSourceProviderCache::add(machine, "/c.cjs"_s, program.get(), uint32_t(ResolvedSourceTag::CommonJsByType));
    // These tags go in under a key used nowhere else, so a single accepted one would make
    // "/data.json" present.
    for (ResolvedSourceTag refused : { ResolvedSourceTag::JsonText, ResolvedSourceTag::ObjectExports, ResolvedSourceTag::DefaultExport,
             ResolvedSourceTag::CustomExtension, static_cast<ResolvedSourceTag>(512 + 3), static_cast<ResolvedSourceTag>(661) })
        IsolationSourceProviderCache::add(machine, "/data.json"_s, module.get(), uint32_t(refused));

    // A fatal check, because the next line dereferences the same lookup.
    ASSERT_EQ(IsolationSourceProviderCache::get(machine, "/a.js"_s), module.ptr());
    EXPECT_STREQ(isolation_source_type_name(*IsolationSourceProviderCache::get(machine, "/a.js"_s)).characters(), "Module");
    EXPECT_STREQ(isolation_source_type_name(*IsolationSourceProviderCache::get(machine, "/c.cjs"_s)).characters(), "Program");
    EXPECT_EQ(IsolationSourceProviderCache::get(machine, "/data.json"_s), nullptr);
    EXPECT_EQ(IsolationSourceProviderCache::size(machine), 2u);

    // Removing one key must leave the other in place; the clear below then drops the rest.
    IsolationSourceProviderCache::remove(machine, "/c.cjs"_s);
    EXPECT_EQ(IsolationSourceProviderCache::get(machine, "/c.cjs"_s), nullptr);
    EXPECT_NE(IsolationSourceProviderCache::get(machine, "/a.js"_s), nullptr);
    IsolationSourceProviderCache::clear(machine);
    EXPECT_EQ(IsolationSourceProviderCache::get(machine, "/a.js"_s), nullptr);
    EXPECT_EQ(IsolationSourceProviderCache::size(machine), 0u);
}

// The cache needs both the active run and the isolation flag, and a type attribute switches it off
// even then. The steps set one flag alone, then the other, then both.
TEST(IsolationCacheUse, OnlyInAnIsolatedTestRunWithoutATypeAttribute)
{
    LoaderState& state = loader_state();
    // Both values are shared by the whole process, so they are saved here and restored at the end
    // for the tests that follow.
    bool saved_isolation = state.test_isolation;
    bool saved_run = test_run_active.load();
    test_run_active = false;
    state.test_isolation = true;
    EXPECT_FALSE(isolation_cache_applies(false));
    test_run_active = true;
    state.test_isolation = false;
    EXPECT_FALSE(isolation_cache_applies(false));
    state.test_isolation = true;
    EXPECT_TRUE(isolation_cache_applies(false));
    EXPECT_FALSE(isolation_cache_applies(true));
    test_run_active = saved_run;
    state.test_isolation = saved_isolation;
}

}  // namespace
}  // namespace kiv::module_loader

namespace kiv::module_loader {
namespace {

// A known alias gives the canonical name, such as "fs" to "node:fs". Having a known prefix is not
// enough: "node:nope", "kiv:nope" and "@vercel/other" give no name.
TEST(BuiltinModuleByName, AliasesMapToTheCanonicalNamesOfTheBuiltinTable)
{
    struct Case {
        std::string specifier;
        std::optional<std::string> canonical;
    } cases[] = {
        { "fs", "node:fs" },
        { "node:fs", "node:fs" },
        { "node:fs/promises", "node:fs/promises" },
        { "kiv:test", "kiv:test" },
        { "kiv:wrap", "kiv:wrap" },
        { "kiv", "kiv" },
        { "@vercel/fetch", "@vercel/fetch" },
        { "@vercel/other", std::nullopt },
        { "kiv:nope", std::nullopt },
        { "node:nope", std::nullopt },
        { "lodash", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> name = builtin_canonical_name(c.specifier);
        // Presence is compared first and fatally, so the canonical name is read only when the row
        // has one.
        ASSERT_EQ(name.has_value(), c.canonical.has_value()) << c.specifier;
        if (name)
            EXPECT_EQ(*name, *c.canonical) << c.specifier;
    }
    // Id 0 is a real module, so a caller must test whether the optional has a value, not whether
    // the id is nonzero. Names shorter or longer than the table's give no id.
    EXPECT_EQ(builtin_module_id("kiv"), 0);
    EXPECT_FALSE(builtin_module_id("k").has_value());
    EXPECT_FALSE(builtin_module_id("node:this-name-is-far-too-long").has_value());
}

}  // namespace
}  // namespace kiv::module_loader

namespace kiv::module_loader {
namespace {

// An alias and its canonical name must produce the same tag, which is the first built-in tag plus
// the module's id. A failed fetch leaves the caller's record as it was, shown by the specifier
// "kept".
TEST(BuiltinModuleByName, FetchByAnyNameGivesTheRecordOfTheCanonicalModule)
{
    ResolvedSource by_alias;
    ResolvedSource by_name;
    ASSERT_TRUE(fetch_builtin_module("fs", by_alias));
    ASSERT_TRUE(fetch_builtin_module("node:fs", by_name));
    EXPECT_EQ(by_alias.tag_value(), by_name.tag_value());
    EXPECT_EQ(by_alias.tag_value(), HardcodedModule::first_tag + builtins::module_id::node_fs);
    ResolvedSource untouched;
    untouched.specifier = "kept";
    EXPECT_FALSE(fetch_builtin_module("kiv:nope", untouched));
    EXPECT_FALSE(fetch_builtin_module("@vercel/other", untouched));
    EXPECT_EQ(untouched.specifier, "kept");
    for (const char* name : { "@vercel/fetch", "kiv:test", "node:test", "kiv", "ws" }) {
        ResolvedSource record;
        EXPECT_TRUE(fetch_builtin_module(name, record)) << name;
    }
}

}  // namespace
}  // namespace kiv::module_loader

namespace kiv::module_loader {
namespace {

TEST(ImportLocation, TheFirstQuotedOccurrenceOfTheSpecifierIsTheLocation)
{
    std::string text = "// uses ./dep without quotes\nimport a from \"./dep\";\r\n  const b = await import('./other');\nrequire(`pkg`);\n";
    struct Case {
        std::string specifier;
        int32_t line;
        int32_t column;
        std::string line_text;
    } cases[] = {
        { "./dep", 2, 16, "import a from \"./dep\";" },
        { "./other", 3, 27, "  const b = await import('./other');" },
        { "pkg", 4, 10, "require(`pkg`);" },
    };
    for (const Case& c : cases) {
        std::optional<errors::MessageLocation> location = locate_specifier(text, "/app/a.ts", c.specifier);
        ASSERT_TRUE(location.has_value()) << c.specifier;
        EXPECT_EQ(location->line, c.line) << c.specifier;
        EXPECT_EQ(location->column, c.column) << c.specifier;
        EXPECT_EQ(location->line_text, c.line_text) << c.specifier;
        EXPECT_EQ(location->length, c.specifier.size());
        EXPECT_EQ(location->file, "/app/a.ts");
        // The offset indexes the whole text and points at the specifier's first character.
        EXPECT_EQ(text.substr(location->offset, c.specifier.size()), c.specifier);
    }
    // Both quotes have to enclose the exact specifier: "./de" is a mere prefix of a quoted one,
    // and the last text never closes its quote.
    EXPECT_FALSE(locate_specifier(text, "/app/a.ts", "./de").has_value());
    EXPECT_FALSE(locate_specifier(text, "/app/a.ts", "").has_value());
    EXPECT_FALSE(locate_specifier("\"./dep", "/app/a.ts", "./dep").has_value());
}

}  // namespace
}  // namespace kiv::module_loader
