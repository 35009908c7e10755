// The tree resolution lays out, on small registries held in memory: versions are chosen as npm
// chooses them, a range already met is not fetched again, a conflict nests, peers sit beside
// their dependent.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "install/ideal_tree.h"
#include "install/package_manifest.h"
#include "install/version_pick.h"

using namespace kiv::install;

namespace {

// Documents written in a short form: name -> {version -> version object text}, plus dist-tags.
class MemoryRegistry final : public ManifestSource {
public:
    void add(const std::string& name, const std::string& versions, const std::string& latest, const std::string& times = "")
    {
        const std::string body = "{\"name\":\"" + name + "\",\"dist-tags\":{\"latest\":\"" + latest
            + "\"},\"versions\":{" + versions + "},\"time\":{" + times + "}}";
        auto parsed = parse_package_manifest(body, name);
        ASSERT_TRUE(parsed) << parsed.error();
        auto manifest = std::make_unique<PackageManifest>(std::move(*parsed));
        mark_engine_compatibility(*manifest, {"20.0.0", "10.0.0"});
        m_documents[name] = std::move(manifest);
    }
    void request(std::string_view name) override { m_requested[std::string(name)]++; }
    const PackageManifest* get(std::string_view name) override
    {
        auto found = m_documents.find(std::string(name));
        return found == m_documents.end() ? nullptr : found->second.get();
    }
    std::string_view failure(std::string_view name) const override
    {
        return m_documents.count(std::string(name)) ? "" : "GET https://registry.test/missing - 404";
    }
    bool not_found(std::string_view name) const override { return !m_documents.count(std::string(name)); }
    const PackageManifest* get_tarball(std::string_view) override { return nullptr; }
    int requests(const std::string& name) const
    {
        auto found = m_requested.find(name);
        return found == m_requested.end() ? 0 : found->second;
    }

private:
    std::map<std::string, std::unique_ptr<PackageManifest>> m_documents;
    std::map<std::string, int> m_requested;
};

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

struct Layout {
    std::string set;
    // "path@version" of every package, in path order.
    std::string paths;
    std::string failures;
};

Layout resolve(MemoryRegistry& registry, IdealTree::RootDependencies root, double minimum_age_seconds = -1)
{
    IdealTree tree(registry);
    // "Now" is 2025-01-01.
    if (minimum_age_seconds >= 0)
        tree.set_minimum_release_age(minimum_age_seconds, 1735689600000.0);
    tree.build(root);
    Layout layout;
    layout.set = joined(tree.package_set());
    std::vector<std::string> paths;
    for (size_t i = 1; i < tree.nodes().size(); i++) {
        if (!tree.nodes()[i].removed)
            paths.push_back(tree.nodes()[i].path + "@" + tree.nodes()[i].version->text);
    }
    std::sort(paths.begin(), paths.end());
    layout.paths = joined(paths);
    std::vector<std::string> failures;
    for (const ResolveFailure& failure : tree.failures())
        failures.push_back(failure.message);
    layout.failures = joined(failures);
    return layout;
}

MemoryRegistry standard_registry()
{
    MemoryRegistry registry;
    registry.add("b",
        R"("1.0.0":{}, "1.0.5":{}, "1.2.0":{}, "2.0.0":{}, "2.1.0-beta.1":{})", "2.0.0");
    registry.add("a", R"("1.0.0":{"dependencies":{"b":"^1.0.0"}})", "1.0.0");
    registry.add("c", R"("1.0.0":{"dependencies":{"b":"~1.0.0"}})", "1.0.0");
    registry.add("host", R"("1.0.0":{}, "2.0.0":{}, "2.3.0":{}, "3.0.0":{})", "3.0.0");
    registry.add("plugin", R"("1.0.0":{"peerDependencies":{"host":"^2.0.0","extra":"*"},
        "peerDependenciesMeta":{"extra":{"optional":true}}})", "1.0.0");
    registry.add("extra", R"("1.0.0":{})", "1.0.0");
    registry.add("old", R"("1.0.0":{}, "1.1.0":{}, "1.2.0":{"deprecated":"use 1.1"},
        "1.3.0":{"engines":{"node":">=99"}})", "1.2.0");
    registry.add("pinned", R"("1.0.0":{}, "1.1.0":{}, "1.5.0":{})", "1.1.0");
    registry.add("bundler", R"("1.0.0":{"dependencies":{"inside":"^1.0.0","b":"^2.0.0"},
        "bundleDependencies":["inside"]})", "1.0.0");
    registry.add("r", R"("1.0.5":{}, "1.2.0":{})", "1.0.5");
    registry.add("wants-r-1", R"("1.0.0":{"dependencies":{"r":"^1.0.0"}})", "1.0.0");
    registry.add("wants-r-1-2", R"("1.0.0":{"dependencies":{"r":"^1.2.0"}})", "1.0.0");
    registry.add("hasoptional", R"("1.0.0":{"optionalDependencies":{"absent":"^1.0.0"}})", "1.0.0");
    return registry;
}

} // namespace

TEST(IdealTree, LaysOutAsNpmDoes)
{
    struct Case {
        const char* what;
        IdealTree::RootDependencies root;
        const char* paths;
    };
    const Case cases[] = {
        {"a conflict with the root's own range nests under its dependent", {{{"a", "^1.0.0"}, {"b", "^2.0.0"}}},
            "node_modules/a/node_modules/b@1.2.0 node_modules/a@1.0.0 node_modules/b@2.0.0"},
        {"a range met by a version already in reach takes it", {{{"a", "^1.0.0"}, {"c", "^1.0.0"}}},
            "node_modules/a@1.0.0 node_modules/b@1.2.0 node_modules/c/node_modules/b@1.0.5 node_modules/c@1.0.0"},
        {"the root's narrower range is placed first and serves the wider one", {{{"b", "~1.0.0"}, {"a", "1"}}},
            "node_modules/a@1.0.0 node_modules/b@1.0.5"},
        {"a peer sits beside its dependent; an optional peer nobody asks for stays out", {{{"plugin", "1"}}},
            "node_modules/host@2.3.0 node_modules/plugin@1.0.0"},
        {"a peer is chosen as the dependent's requester names it", {{{"host", "2.0.0"}, {"plugin", "1"}}},
            "node_modules/host@2.0.0 node_modules/plugin@1.0.0"},
        {"latest wins when the range takes it; deprecated and engine-refused versions lose",
            {{{"pinned", "^1.0.0"}, {"old", "^1.0.0"}}}, "node_modules/old@1.1.0 node_modules/pinned@1.1.0"},
        {"dist-tags and exact versions", {{{"pinned", "latest"}, {"b", "1.0.0"}}},
            "node_modules/b@1.0.0 node_modules/pinned@1.1.0"},
        {"a pre-release only for a range that names one", {{{"b", ">=2.1.0-beta.0"}}}, "node_modules/b@2.1.0-beta.1"},
        {"an alias installs the other package under its own name", {{{"x", "npm:b@^1.0.0"}}}, "node_modules/x@1.2.0"},
        {"bundled dependencies come with the package", {{{"bundler", "1"}}},
            "node_modules/b@2.0.0 node_modules/bundler@1.0.0"},
        {"an optional dependency that cannot be had is left out", {{{"hasoptional", "1"}}, {}, {{"gone", "^1"}}},
            "node_modules/hasoptional@1.0.0"},
        {"a newer version that every dependent accepts replaces the one in place",
            {{{"wants-r-1", "1"}, {"wants-r-1-2", "1"}}},
            "node_modules/r@1.2.0 node_modules/wants-r-1-2@1.0.0 node_modules/wants-r-1@1.0.0"},
        {"dev dependencies resolve with the rest", {{}, {{"a", "1"}}}, "node_modules/a@1.0.0 node_modules/b@1.2.0"},
    };
    for (const Case& test : cases) {
        MemoryRegistry registry = standard_registry();
        const Layout layout = resolve(registry, test.root);
        EXPECT_EQ(layout.paths, test.paths) << test.what;
        EXPECT_EQ(layout.failures, "") << test.what;
    }
}

TEST(IdealTree, RequiredFailuresAreNamed)
{
    MemoryRegistry registry = standard_registry();
    const Layout layout = resolve(registry, {{{"b", "^9.0.0"}, {"nowhere", "^1.0.0"}, {"a", "./a.tgz"}}});
    EXPECT_EQ(layout.failures,
        "No matching version found for b@^9.0.0. "
        "\"nowhere@^1.0.0\" is not in this registry (GET https://registry.test/missing - 404) "
        "Unsupported dependency \"a\": \"./a.tgz\" (only registry ranges, versions, tags and tarball URLs are resolved)");
}

TEST(IdealTree, MinimumReleaseAgePassesOverYoungVersions)
{
    MemoryRegistry registry;
    registry.add("young", R"("1.0.0":{}, "1.1.0":{}, "2.0.0":{})", "2.0.0",
        R"("1.0.0":"2024-01-01T00:00:00.000Z", "1.1.0":"2024-12-31T00:00:00.000Z", "2.0.0":"2024-12-31T12:00:00.000Z")");
    const double day = 86400;
    EXPECT_EQ(resolve(registry, {{{"young", "^1.0.0"}}}, day / 2).set, "young@1.1.0");
    EXPECT_EQ(resolve(registry, {{{"young", "^1.0.0"}}}, 2 * day).set, "young@1.0.0");
    EXPECT_EQ(resolve(registry, {{{"young", "latest"}}}, 2 * day).set, "young@1.0.0");
    EXPECT_EQ(resolve(registry, {{{"young", "^2.0.0"}}}, day).failures,
        "No version matching \"young\" found for specifier \"^2.0.0\" (blocked by minimum-release-age: 86400 seconds)");
    EXPECT_EQ(resolve(registry, {{{"young", "^2.0.0"}}}).set, "young@2.0.0");
}

TEST(IdealTree, OverridesReplaceWhatPackagesAskFor)
{
    MemoryRegistry registry = standard_registry();
    // b everywhere at 1.0.0; under c, b at 2.0.0 instead; the root's own range stands.
    std::vector<OverrideRule> rules(3);
    rules[0].children = {1, 2};
    rules[1] = {"b", "1.0.0", 0, {}};
    rules[2] = {"c", std::nullopt, 0, {3}};
    rules.push_back({"b", "2.0.0", 2, {}});
    IdealTree tree(registry);
    tree.set_overrides(rules);
    tree.build({{{"a", "1"}, {"c", "1"}}});
    EXPECT_EQ(joined(tree.package_set()), "a@1.0.0 b@1.0.0 b@2.0.0 c@1.0.0");
    IdealTree direct(registry);
    direct.set_overrides({rules[0], rules[1], rules[2], rules[3]});
    direct.build({{{"b", "^1.2.0"}}});
    EXPECT_EQ(joined(direct.package_set()), "b@1.2.0");
}

TEST(IdealTree, KeyedOverridesApplyToTheRangesTheyMeet)
{
    MemoryRegistry registry = standard_registry();
    // a asks for b ^1.0.0, which meets >=1.1.0; c's ~1.0.0 does not, and a key that is no range
    // is no rule.
    std::vector<OverrideRule> rules(3);
    rules[0].children = {1, 2};
    rules[1] = {"b", "2.0.0", 0, {}, ">=1.1.0"};
    rules[2] = {"c", "9.9.9", 0, {}, "not a range!"};
    IdealTree tree(registry);
    tree.set_overrides(rules);
    tree.build({{{"a", "1"}, {"c", "1"}}});
    EXPECT_EQ(joined(tree.package_set()), "a@1.0.0 b@1.0.5 b@2.0.0 c@1.0.0");
    EXPECT_TRUE(tree.failures().empty());
}

TEST(RegistryQuery, IntersectsWhenSomeVersionMeetsBoth)
{
    struct Case {
        const char* a;
        const char* b;
        bool intersects;
    } cases[] = {
        {"^1.2.0", "^1", true},
        {"^1.2.0", "2", false},
        {"~1.0.0", ">=1.1.0", false},
        {"1.0.0", ">=1.0.0 <1.0.1", true},
        {">1.0.0", "<=1.0.0", false},
        {">=1.0.0", "<=1.0.0", true},
        {"1 || 3", "^3.1.0", true},
        {"<1.0.0 || >=4", "2 - 3", false},
        {"*", "2", true},
        {"latest", "^1", true},
    };
    for (const Case& test : cases) {
        const auto a = RegistryQuery::parse(test.a);
        const auto b = RegistryQuery::parse(test.b);
        ASSERT_TRUE(a && b) << test.a << " " << test.b;
        EXPECT_EQ(a->intersects(*b), test.intersects) << test.a << " and " << test.b;
        EXPECT_EQ(b->intersects(*a), test.intersects) << test.b << " and " << test.a;
    }
}

TEST(IdealTree, WorkspaceMembersAreLinkedAndTheirDependenciesHoisted)
{
    MemoryRegistry registry = standard_registry();
    registry.add("w", R"("9.0.0":{})", "9.0.0");
    IdealTree tree(registry);
    // w is a member at 1.0.0: a's range for it is met by the member, the registry's 9.0.0 stays out;
    // b's ranges conflict with the root's own and nest inside the member's folder and under a.
    tree.build({{{"b", "^2.0.0"}}}, {{"w", "1.0.0", "packages/w", {{{"a", "1"}, {"b", "~1.0.0"}}}},
                                       {"v", "0.1.0", "packages/v", {{{"w", "^1.0.0"}}}}});
    std::vector<std::string> paths;
    for (const TreeNode& node : tree.nodes()) {
        if (!node.removed && node.version != nullptr)
            paths.push_back(node.path + "@" + node.version->text);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(joined(paths), "node_modules/a/node_modules/b@1.2.0 node_modules/a@1.0.0 node_modules/b@2.0.0 "
                             "packages/v@0.1.0 packages/w/node_modules/b@1.0.5 packages/w@1.0.0");
    EXPECT_EQ(joined(tree.package_set()), "a@1.0.0 b@1.0.5 b@1.2.0 b@2.0.0 v@0.1.0 w@1.0.0");
}

TEST(IdealTree, WorkspaceSpecifiersNameMembersOnly)
{
    // The registry has a "w" and a "v" too: a "workspace:" specifier never asks it.
    struct Case {
        const char* name;
        const char* spec;
        // The folder the root's node_modules links the name to (a member is linked whatever asks
        // for it), and the failure's text.
        const char* linked;
        const char* failure;
    };
    const Case cases[] = {
        {"w", "workspace:*", "packages/w", ""},
        {"w", "workspace:^", "packages/w", ""},
        {"w", "workspace:~1.2.0", "packages/w", ""},
        {"w", "workspace:>=1.0.0 <2", "packages/w", ""},
        {"w", "workspace:latest", "packages/w", ""},
        {"alias", "workspace:w@^1", "packages/w", ""},
        {"dir", "workspace:./packages/v/", "packages/v", ""},
        {"v", "workspace:0.1.0-rc.1", "packages/v", ""},
        {"w", "workspace:^2.0.0", "packages/w",
            "No workspace package satisfies \"w@workspace:^2.0.0\" (a dependency of the root package): packages/w is w@1.2.3"},
        {"v", "workspace:^0.1.0", "packages/v", "packages/v is v@0.1.0-rc.1"},
        {"x", "workspace:*", "", "no workspace package is named \"x\""},
        {"x", "workspace:nope@*", "", "no workspace package is named \"nope\""},
        {"x", "workspace:../elsewhere", "", "no workspace package is in ../elsewhere"},
        {"w", "workspace:has space", "packages/w", "Invalid workspace range"},
    };
    for (const Case& test : cases) {
        MemoryRegistry registry;
        registry.add("w", R"("1.2.3":{})", "1.2.3");
        registry.add("v", R"("0.1.0-rc.1":{})", "0.1.0-rc.1");
        IdealTree tree(registry);
        tree.build({{{test.name, test.spec}}}, {{"w", "1.2.3", "packages/w", {}}, {"v", "0.1.0-rc.1", "packages/v", {}}});
        std::string failures;
        for (const ResolveFailure& failure : tree.failures())
            failures += failure.message;
        std::string linked;
        for (const TreeNode& node : tree.nodes()) {
            if (!node.removed && node.parent == 0 && node.name == test.name)
                linked = node.is_top ? node.path : node.linked_member != IdealTree::none ? tree.nodes()[node.linked_member].path : "registry";
        }
        EXPECT_EQ(linked, test.linked) << test.spec;
        EXPECT_NE(failures.find(test.failure), std::string::npos) << test.spec << ": " << failures;
        EXPECT_EQ(registry.requests(test.name) + registry.requests("w") + registry.requests("v"), 0) << test.spec;
    }
}

TEST(IdealTree, LongPeerChainsNeedNoDeepStack)
{
    // p0 -> peer p1 -> peer p2 ...: every link is placed beside the one before, from a work list.
    MemoryRegistry registry;
    const int length = 5000;
    for (int i = 0; i < length; i++) {
        const std::string next = i + 1 < length ? R"({"peerDependencies":{"p)" + std::to_string(i + 1) + R"(":"1"}})" : "{}";
        registry.add("p" + std::to_string(i), "\"1.0.0\":" + next, "1.0.0");
    }
    IdealTree tree(registry);
    tree.build({{{"p0", "1"}}});
    EXPECT_EQ(tree.package_set().size(), static_cast<size_t>(length));
    EXPECT_TRUE(tree.failures().empty());
}

TEST(IdealTree, LocaleOrderIsNpms)
{
    const char* ordered[] = {"_a", "-a", "@babel/core", "0a", "a", "a_b", "a-b", "a.b", "a/b", "a0", "ab", "B", "c"};
    for (size_t i = 0; i + 1 < std::size(ordered); i++) {
        EXPECT_LT(locale_order(ordered[i], ordered[i + 1]), 0) << ordered[i] << " before " << ordered[i + 1];
        EXPECT_GT(locale_order(ordered[i + 1], ordered[i]), 0);
    }
    EXPECT_LT(locale_order("a", "A"), 0);
    EXPECT_EQ(locale_order("same", "same"), 0);
}

TEST(VersionPick, ReleaseAgeFilterPassesOverYoungVersions)
{
    auto manifest = parse_package_manifest(R"({"name":"p","dist-tags":{"latest":"1.2.0"},
        "versions":{"1.0.0":{},"1.1.0":{},"1.2.0":{}},
        "time":{"1.0.0":"2024-01-01T00:00:00.000Z","1.1.0":"2024-06-01T00:00:00.000Z","1.2.0":"2025-01-01T00:00:00.000Z"}})",
        "p");
    ASSERT_TRUE(manifest);
    const auto range = RegistryQuery::parse("^1.0.0");
    const auto tag = RegistryQuery::parse("latest");
    ASSERT_TRUE(range && tag);
    const ReleaseAgeFilter before_1_2 {1733011200000.0}; // 2024-12-01
    EXPECT_EQ(pick_version(*manifest, *range, &before_1_2).version->text, "1.1.0");
    EXPECT_EQ(pick_version(*manifest, *tag, &before_1_2).version->text, "1.1.0");
    const ReleaseAgeFilter before_all {1700000000000.0}; // 2023-11
    const PickResult none = pick_version(*manifest, *range, &before_all);
    EXPECT_EQ(none.version, nullptr);
    EXPECT_TRUE(none.blocked);
    EXPECT_EQ(pick_version(*manifest, *range).version->text, "1.2.0");
    EXPECT_FALSE(RegistryQuery::parse(">=abc"));
}
