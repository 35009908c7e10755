/*
 * Checks that the two lookups over built-in module specifiers agree with each other. map_specifier
 * turns an exact canonical name into a numeric tag, with 0 for a miss, while BuiltinModuleAlias
 * turns what a script may write into a canonical path plus flags. The alias tests feed the paths
 * they get back into map_specifier and HardcodedModule::id, so a row added to one table but not to
 * the others shows up here. The tests have no fixture and keep no mutable state between them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "module/builtins/builtin_module_tags.h"
#include "resolver/builtin_module_names.h"

namespace kiv {
namespace {

using HardcodedModule::map_specifier;
namespace module_id = builtins::module_id;

// A tag is the registry id shifted by a constant, so the tables below follow the ids when those
// are renumbered. For example, node:constants has id 156 and tag 668, which makes the shift 512.
constexpr uint32_t tag(unsigned id) { return HardcodedModule::first_tag + id; }

// A match needs the whole specifier byte for byte: no case folding, no adding of "node:" to a bare
// name, no dropping of a trailing slash.
TEST(BuiltinModuleTags, FixedPointsAndMisses)
{
    struct Case {
        std::string_view specifier;
        // Expected result; 0 means that the specifier has no tag.
        uint32_t tag;
    } cases[] = {
        {"kiv:ffi", tag(module_id::kiv_ffi)},
        {"internal:abort_listener", tag(module_id::internal_abort_listener)},
        {"internal:fs/cp", tag(module_id::internal_fs_cp)},
        {"internal:perf_hooks/monitorEventLoopDelay", tag(module_id::internal_perf_hooks_monitorEventLoopDelay)},
        {"internal:validators", tag(module_id::internal_validators)},
        {"node:assert", tag(module_id::node_assert)}, {"node:fs", tag(module_id::node_fs)},
        {"node:test", tag(module_id::node_test)}, {"node:util", tag(module_id::node_util)},
        {"undici", tag(module_id::undici)}, {"vercel_fetch", tag(module_id::vercel_fetch)},
        {"@vercel/fetch", tag(module_id::vercel_fetch)}, {"ws", tag(module_id::ws)},
        {"internal:test/expect", tag(module_id::internal_test_expect)},
        {"internal:test/runner", tag(module_id::internal_test_runner)},
        {"kiv:internal-for-testing", tag(module_id::kiv_internal_for_testing)},
        // Natively produced modules, not registry tags.
        {"kiv:test", tag(module_id::kiv_test)}, {"kiv:jsc", tag(module_id::kiv_jsc)},
        {"kiv:app", tag(module_id::kiv_app)}, {"node:buffer", tag(module_id::node_buffer)},
        {"node:constants", tag(module_id::node_constants)},
        {"node:string_decoder", tag(module_id::node_string_decoder)},
        {"node:util/types", tag(module_id::node_util_types)},
        {"utf-8-validate", tag(module_id::utf_8_validate)},
        {"abort-controller", tag(module_id::abort_controller)}, {"node:module", tag(module_id::node_module)},
        {"node:process", tag(module_id::node_process)}, {"kiv", tag(module_id::kiv)},
        // Exact bytes only.
        {"", 0}, {"w", 0}, {"fs", 0}, {"node:fs/", 0}, {"NODE:FS", 0}, {"node:Fs", 0},
        {"internal:perf_hooks/monitorEventLoopDelaX", 0}, {"internal:perf_hooks/monitorEventLoopDelayy", 0},
        // Same length as a name, last byte different (the tail past the first word is compared).
        {"node:child_procesS", 0}, {"node:util/typez", 0}, {"kiv:internal-for-testinG", 0}, {"wx", 0},
        {"kiv:main", 0}, {"node:sys", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_specifier(c.specifier), c.tag) << c.specifier;
    // The longest name found in the table above has 41 bytes, so this input is one byte too long
    // for it, with no shared prefix.
    EXPECT_EQ(map_specifier(std::string(42, 'a')), 0u);
    // The explicit length keeps the NUL in the view. Built from the literal alone, the view would
    // end before it and be "ws", which does have a tag.
    EXPECT_EQ(map_specifier(std::string_view("ws\0", 3)), 0u);
}

TEST(BuiltinModuleTags, EachRegistryNameGivesItsIdsTag)
{
    // The index into registry_module_names is the id itself, so a name that sits at the wrong
    // position gives another id's tag and fails.
    for (unsigned id = 0; id < builtins::module_count; id++)
        EXPECT_EQ(map_specifier(builtins::registry_module_names[id]), tag(id)) << builtins::registry_module_names[id];
}

TEST(BuiltinModuleTags, EveryTagIsReachedOnceFromItsName)
{
    // A tag for each registry id; the canonical specifiers of the alias rows all have one except the
    // two that are built by the loader itself.
    int hits[HardcodedModule::last_tag + 1] = {};
    for (std::string_view name : HardcodedModule::names()) {
        uint32_t tag = map_specifier(name);
        if (name == "kiv:main" || name == "kiv:wrap") {
            EXPECT_EQ(tag, 0u) << name;
            continue;
        }
        // These have to be ASSERTs: the tag is used as an index into hits, which has last_tag + 1
        // slots. Slots below first_tag stay zero.
        ASSERT_GE(tag, HardcodedModule::first_tag) << name;
        ASSERT_LE(tag, HardcodedModule::last_tag) << name;
        hits[tag]++;
    }
    // An upper bound: two names on one tag fail, a count of zero passes. "vercel_fetch" and
    // "@vercel/fetch" share a tag, so names() can list just one of them.
    for (uint32_t tag = HardcodedModule::first_tag; tag <= HardcodedModule::last_tag; tag++)
        EXPECT_LE(hits[tag], 1) << tag;
}

std::string path_of(const std::optional<BuiltinModuleAlias>& alias) { return alias ? std::string(alias->path) : "<none>"; }

TEST(BuiltinModuleAliases, PrefixedAndBareNamesGiveTheSameModuleAndTag)
{
    for (std::string_view bare : builtin_modules::node_module_names()) {
        // Kept in a named string because the loop below takes a view of it.
        std::string prefixed = "node:" + std::string(bare);
        auto a = BuiltinModuleAlias::get_runtime(bare);
        auto b = BuiltinModuleAlias::get_runtime(prefixed);
        // The optionals are dereferenced from here on, so a miss must end the test.
        ASSERT_TRUE(a.has_value()) << bare;
        ASSERT_TRUE(b.has_value()) << prefixed;
        EXPECT_EQ(a->path, b->path) << bare;
        EXPECT_TRUE(a->node_builtin && b->node_builtin) << bare;
        EXPECT_EQ(a->tag, BuiltinModuleAlias::builtin_module);
        EXPECT_EQ(map_specifier(a->path), map_specifier(b->path)) << bare;
        // 0 is a miss, so this shows that the path from the alias table is a key of the tag table
        // as well.
        EXPECT_NE(map_specifier(a->path), 0u) << bare;
        // The map-based lookup agrees with the scan.
        for (std::string_view s : {bare, std::string_view(prefixed)}) {
            // Target 1 with no flags is the combination that get_runtime answers for.
            auto mapped = BuiltinModuleAlias::get(s, 1, 0);
            ASSERT_TRUE(mapped.has_value()) << s;
            EXPECT_EQ(mapped->path, a->path);
            EXPECT_EQ(BuiltinModuleAlias::get(s, 3, 0)->path, a->path);
        }
    }
}

// Targets 1, 2 and 4 accept the runtime's own names and Node's; target 3 accepts Node's alone; 0
// and 5 accept nothing.
TEST(BuiltinModuleAliases, LookupCasesByTarget)
{
    struct Case {
        std::string_view specifier;
        uint8_t target;
        // 1 adds the test framework aliases: "vitest" is absent with 0 and gives "kiv:test" with
        // 1, though not for target 3.
        uint32_t flags;
        std::string_view path; // "<none>" for absent
        // Expected kind: 1 for "kiv" itself, 2 for the other hits. The 0 of an absent row is not
        // compared.
        uint8_t tag;
    } cases[] = {
        {"fs", 1, 0, "node:fs", 2}, {"node:fs", 1, 0, "node:fs", 2}, {"fs", 3, 0, "node:fs", 2},
        {"node:fs", 3, 0, "node:fs", 2}, {"FS", 1, 0, "<none>", 0}, {"fs/", 1, 0, "<none>", 0},
        {"node:fs/", 1, 0, "<none>", 0}, {"NODE:FS", 1, 0, "<none>", 0},
        {"node:test", 1, 0, "node:test", 2}, {"test", 1, 0, "<none>", 0}, {"test", 3, 0, "<none>", 0},
        {"sys", 1, 0, "node:util", 2}, {"node:sys", 3, 0, "node:util", 2},
        {"_tls_wrap", 1, 0, "node:tls", 2}, {"node:_tls_wrap", 1, 0, "node:tls", 2},
        {"_http_agent", 2, 0, "node:_http_agent", 2}, {"_stream_wrap", 4, 0, "node:_stream_wrap", 2},
        {"kiv", 1, 0, "kiv", 1}, {"kiv", 2, 0, "kiv", 1}, {"kiv", 4, 0, "kiv", 1}, {"kiv", 3, 0, "<none>", 0},
        {"kiv:sqlite", 3, 0, "<none>", 0}, {"ws", 3, 0, "<none>", 0}, {"undici", 3, 0, "<none>", 0},
        {"kiv:sqlite", 1, 0, "kiv:sqlite", 2}, {"ffi", 1, 0, "kiv:ffi", 2},
        {"abort-controller/polyfill", 1, 0, "abort-controller", 2}, {"next/dist/compiled/undici", 2, 0, "undici", 2},
        {"ws/lib/websocket", 1, 0, "ws", 2}, {"ws/lib/sender", 1, 0, "<none>", 0},
        {"vitest", 1, 0, "<none>", 0}, {"vitest", 1, 1, "kiv:test", 2}, {"@jest/globals", 4, 1, "kiv:test", 2},
        {"vitest", 3, 1, "<none>", 0}, {"fs", 3, 1, "node:fs", 2}, {"kiv:test", 1, 1, "kiv:test", 2},
        {"node:fs", 0, 0, "<none>", 0}, {"kiv", 0, 1, "<none>", 0}, {"node:fs", 5, 0, "<none>", 0},
    };
    for (const Case& c : cases) {
        // Names the row in failures that would otherwise show two paths and no specifier.
        SCOPED_TRACE(std::string(c.specifier) + " target " + std::to_string(c.target));
        auto alias = BuiltinModuleAlias::get(c.specifier, c.target, c.flags);
        EXPECT_EQ(path_of(alias), c.path);
        if (alias) {
            EXPECT_EQ(alias->tag, c.tag);
        }
        // get_runtime takes neither target nor flags, so only these rows can be compared with it.
        if (c.target == 1 && c.flags == 0) {
            EXPECT_EQ(path_of(BuiltinModuleAlias::get_runtime(c.specifier)), c.path);
        }
    }
    // "test" without the prefix is absent in the table above, which is what node_only_prefix
    // records.
    auto test = BuiltinModuleAlias::get_runtime("node:test");
    EXPECT_TRUE(test->node_only_prefix && test->node_builtin);
    EXPECT_FALSE(BuiltinModuleAlias::get_runtime("node:fs")->node_only_prefix);
    auto kiv = BuiltinModuleAlias::get_runtime("kiv");
    EXPECT_FALSE(kiv->node_builtin || kiv->node_only_prefix);
}

TEST(BuiltinModuleAliases, ModuleIdNames)
{
    std::span<const std::string_view> names = HardcodedModule::names();
    // Id 0 is a real module, so unlike a tag an id cannot use 0 for a miss; id() returns an
    // optional instead.
    EXPECT_EQ(HardcodedModule::name(0), "kiv");
    // One past the last id. The cast holds while there are fewer than 256 names: at 256 it would
    // wrap to 0 and give "kiv".
    EXPECT_EQ(HardcodedModule::name(static_cast<uint8_t>(names.size())), "");
    EXPECT_FALSE(HardcodedModule::id("").has_value());
    EXPECT_FALSE(HardcodedModule::id("fs").has_value());
    EXPECT_FALSE(HardcodedModule::id("node:fs/").has_value());
    for (size_t id = 0; id < names.size(); id++) {
        // Ids and names go both ways; each canonical specifier is itself a key that maps to itself.
        EXPECT_EQ(HardcodedModule::name(static_cast<uint8_t>(id)), names[id]);
        EXPECT_EQ(HardcodedModule::id(names[id]), std::optional<uint8_t>(static_cast<uint8_t>(id))) << names[id];
        EXPECT_EQ(path_of(BuiltinModuleAlias::get(names[id], 1, 0)), names[id]);
    }
    // Every path an alias row gives has an id: the names are the set the rows map to.
    for (std::string_view bare : builtin_modules::node_module_names())
        EXPECT_TRUE(HardcodedModule::id(BuiltinModuleAlias::get_runtime(bare)->path).has_value()) << bare;
    // These two resolve only with the test_aliases flag, so get_runtime cannot be used for them.
    for (std::string_view specifier : {"vitest", "@jest/globals"})
        EXPECT_TRUE(HardcodedModule::id(BuiltinModuleAlias::get(specifier, 1, BuiltinModuleAlias::test_aliases)->path).has_value());
    for (std::string_view specifier : {"ffi", "ws/lib/websocket", "next/dist/compiled/undici", "abort-controller/polyfill", "sys"})
        EXPECT_TRUE(HardcodedModule::id(BuiltinModuleAlias::get_runtime(specifier)->path).has_value()) << specifier;
}

} // namespace
} // namespace kiv
