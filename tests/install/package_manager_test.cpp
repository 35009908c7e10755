// Setting up the package manager of a command: the project it enters, its environment and
// registries, its options and its cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "install/name_hash.h"
#include "install/package_manager.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

// Runs PackageManager::init on small projects written to a temporary folder and checks what it
// took from their files: the directory it enters, the environment, the registries, the options and
// the cache folder. init changes the working directory of the process, so the fixture saves it and
// restores it. The manifest cache switches are tested without the fixture, as they depend only on
// the flags and the text passed in.
class PackageManagerInit : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/kiv-install-manager-XXXXXX";
        m_root = fs::canonical(mkdtemp(path));
        m_cwd = fs::current_path();
        // A value set outside the test could otherwise take the place of one that a test writes to
        // .env or .npmrc.
        for (const char* name : {"KIV_INSTALL_CACHE_DIR", "npm_config_registry", "NPM_CONFIG_REGISTRY", "KIV_MANIFEST_CACHE",
                 "FROM_DOTENV"})
            unsetenv(name);
    }
    void TearDown() override
    {
        // Has to come before the removal, since init may have left the process inside m_root.
        fs::current_path(m_cwd);
        fs::remove_all(m_root);
    }
    // Creates the missing parent folders first, because ofstream does not, and replaces a file
    // that is already there.
    void write(const std::string& relative, const std::string& text) const
    {
        const fs::path file = m_root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The empty case is separate because m_root / "" would add a trailing slash, and the
    // comparison with top_level_dir is by exact text.
    std::string path(const std::string& relative = "") const { return relative.empty() ? m_root.string() : (m_root / relative).string(); }

    fs::path m_root;
    fs::path m_cwd;
};

TEST_F(PackageManagerInit, EntersTheWorkspaceWithItsSettings)
{
    write("package.json", R"({"name": "repo", "workspaces": ["apps/*"]})");
    write("apps/web/package.json", R"({"name": "web"})");
    write(".npmrc", "registry=https://registry.example.test/\n@corp:registry=https://npm.corp.test\n");
    write(".env", "KIV_INSTALL_CACHE_DIR=.cache/kiv\nFROM_DOTENV=yes\n");
    // Sets a variable that .env sets as well; the value from .env.local is the one that counts.
    write(".env.local", "FROM_DOTENV=local wins\n");

    logger::Log log;
    InstallArguments arguments;
    arguments.positionals = {"install"};
    // Zero would allow no request at all; it comes out as 1 below.
    arguments.network_concurrency = 0;
    auto manager = PackageManager::init(arguments, Subcommand::install, log, path("apps/web"));
    ASSERT_TRUE(manager) << manager.error().message;
    PackageManager& pm = **manager;
    EXPECT_EQ(fs::current_path(), m_root);
    EXPECT_EQ(pm.root.top_level_dir, path());
    EXPECT_EQ(pm.root.start_dir, path("apps/web"));
    EXPECT_EQ(pm.root.workspace_member_name_hash, package_name_hash("web"));
    EXPECT_EQ(pm.env.get("FROM_DOTENV"), "local wins");
    EXPECT_EQ(pm.options.scope_for_package("express").url, "https://registry.example.test/");
    // The scope's registry is written without a final slash in .npmrc and comes back with one.
    EXPECT_EQ(pm.options.scope_for_package("@corp/ui").url, "https://npm.corp.test/");
    EXPECT_EQ(pm.options.max_simultaneous_requests, 1u);
    EXPECT_EQ(pm.options.max_concurrent_scripts, uint64_t(pm.cpu_count) * 2);
    EXPECT_GT(pm.init_timestamp_seconds, 0u);

    // A relative cache folder from the project's .env is under the project root.
    auto cache = pm.cache_directory();
    ASSERT_TRUE(cache) << cache.error();
    EXPECT_EQ(pm.cache_directory_path(), path(".cache/kiv"));
    EXPECT_TRUE(fs::is_directory(path(".cache/kiv")));
}

TEST_F(PackageManagerInit, MissingProject)
{
    logger::Log log;
    InstallArguments arguments;
    arguments.positionals = {"install"};
    // Nothing has been written to the folder, so there is no project to enter.
    auto manager = PackageManager::init(arguments, Subcommand::install, log, path());
    ASSERT_FALSE(manager);
    EXPECT_EQ(AnyError::name(manager.error().code), "MissingPackageJSON");
}

TEST(PackageManagerOptions, ManifestCacheSwitches)
{
    constexpr uint16_t cache = PackageManagerOptions::enable_manifest_cache;
    constexpr uint16_t control = PackageManagerOptions::enable_manifest_cache_control;
    // Holds a third flag besides the two under test, to show that the other switches are left
    // alone.
    constexpr uint16_t start = cache | control | PackageManagerOptions::enable_cache;
    EXPECT_EQ(manifest_cache_switches(start, std::nullopt), start);
    // No text and "2" change nothing, and "1" clears only the control flag. Other texts clear both
    // flags; "12" and "" among them show that the whole text is compared, not just its first
    // character.
    EXPECT_EQ(manifest_cache_switches(start, "1"), start & ~control);
    EXPECT_EQ(manifest_cache_switches(start, "2"), start);
    for (const char* other : {"0", "yes", "12", ""})
        EXPECT_EQ(manifest_cache_switches(start, other), PackageManagerOptions::enable_cache) << other;
}

} // namespace
} // namespace kiv::install
