#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "resolver/resolver.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;

// A package manager that knows packages in a folder standing for its global cache and records
// what the resolver asks it to queue.
class RecordingPackageManager : public PackageManagerInterface {
public:
    std::map<std::string, std::string> cached; // name to folder
    std::vector<std::pair<std::string, std::string>> queued;

    bool parse_dependency_version(std::string_view, std::string_view version) override { return version != "not a version"; }
    uint32_t find_package(std::string_view name, std::string_view) override
    {
        uint32_t id = 0;
        for (const auto& [known, folder] : cached) {
            if (known == name)
                return id;
            id++;
        }
        return no_package;
    }
    std::expected<std::string, AnyErrorCode> package_folder_path(uint32_t id) override
    {
        auto it = cached.begin();
        std::advance(it, id);
        return it->second;
    }
    uint8_t package_state(uint32_t) override { return 0; }
    AnyErrorCode enqueue_package_download(std::string_view, uint32_t) override { return AnyError::none; }
    uint32_t find_cached_version(std::string_view, std::string_view) override { return no_package; }
    std::expected<uint32_t, AnyErrorCode> ensure_root_package(const PackageJSON*) override { return 0u; }
    Enqueued enqueue_dependency_to_resolve(std::string_view name, std::string_view version, uint8_t) override
    {
        queued.emplace_back(name, version);
        return Enqueued {Enqueued::Tag::queued, uint32_t(queued.size()), AnyError::none};
    }
};

TEST(OnDemandInstall, QueuesCachesAndRefuses)
{
    TempTree tree;
    std::filesystem::create_directories(tree.root / "app");
    std::filesystem::create_directories(tree.root / "other/node_modules");
    std::filesystem::create_directories(tree.root / "other/sub");
    std::filesystem::create_directories(tree.root / "cache/left-pad@1.3.0");
    tree.touch("cache/left-pad@1.3.0/package.json", R"({"name": "left-pad", "main": "index.js"})");
    tree.touch("cache/left-pad@1.3.0/index.js", "module.exports = 1;");
    tree.touch("app/package.json", R"({"name": "app", "dependencies": {"declared": "^2.1.0"}})");

    logger::Log log;
    ResolverOptions options = ResolverOptions::runtime();
    options.auto_install = AutoInstallMode::auto_;
    Resolver resolver(log, options);
    RecordingPackageManager manager;
    manager.cached["left-pad"] = tree.path("cache/left-pad@1.3.0");
    resolver.package_manager = &manager;

    // Already in the cache: resolved at once into the cache folder.
    auto cached = resolver.resolve(tree.path("app"), "left-pad", ImportKind::require_call, AutoInstallMode::auto_);
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached.success.path_pair.primary.text, tree.path("cache/left-pad@1.3.0/index.js"));
    EXPECT_TRUE(cached.success.is_node_module());

    // Unknown: queued with "latest", or with the range the manifest declares; the outcome is pending.
    auto unknown = resolver.resolve(tree.path("app"), "is-odd", ImportKind::import_statement, AutoInstallMode::auto_);
    ASSERT_EQ(unknown.tag, Resolver::Result::Tag::pending);
    EXPECT_EQ(unknown.pending->name, "is-odd");
    EXPECT_EQ(unknown.pending->state, 1);
    auto declared = resolver.resolve(tree.path("app"), "declared/sub", ImportKind::import_statement, AutoInstallMode::auto_);
    ASSERT_EQ(declared.tag, Resolver::Result::Tag::pending);
    EXPECT_EQ(declared.pending->subpath, "./sub");
    const std::vector<std::pair<std::string, std::string>> expected = {{"is-odd", "latest"}, {"declared", "^2.1.0"}};
    EXPECT_EQ(manager.queued, expected);

    // A version in the specifier is refused in force mode inside a package.
    auto versioned = resolver.resolve(tree.path("app"), "is-even@2", ImportKind::import_statement, AutoInstallMode::force);
    ASSERT_EQ(versioned.tag, Resolver::Result::Tag::failure);
    EXPECT_EQ(AnyError::name(versioned.error), "VersionSpecifierNotAllowedHere");

    // Never in mode 5, and pending becomes "ModuleNotFound" for callers that cannot wait.
    EXPECT_EQ(resolver.resolve(tree.path("app"), "is-odd", ImportKind::import_statement, AutoInstallMode::disable).tag,
              Resolver::Result::Tag::not_found);
    EXPECT_EQ(AnyError::name(resolver.resolve_or_module_not_found(tree.path("app"), "is-odd", ImportKind::import_statement).error()),
              "ModuleNotFound");
    EXPECT_EQ(manager.queued.size(), 2u);

    // With a node_modules folder on the way, auto mode searches it and does not install.
    EXPECT_EQ(resolver.resolve(tree.path("other/sub"), "another", ImportKind::import_statement, AutoInstallMode::auto_).tag,
              Resolver::Result::Tag::not_found);
    EXPECT_EQ(manager.queued.size(), 2u);
}

} // namespace
} // namespace kiv::resolver
