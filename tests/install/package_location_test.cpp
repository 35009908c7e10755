// Where each kind of resolved package lives: cache folders, the global link directory, the project.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "install/package_manager.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

// Checks which folder a resolved package is looked up in, first for the names of git and GitHub
// cache folders, then through a whole PackageManager. The fixture builds a small project in a
// fresh temporary folder for each test and points the cache and the global directory into it
// through environment variables. The manager is made only after the variables and package.json are
// in place. Environment and working directory belong to the whole process, so the teardown has to
// undo them for the tests that follow.
TEST(PackageLocation, GitFolderNames)
{
    FolderName plain, patched, zero, github;
    cache_folder_name_for_git(plain, "1a2b", std::nullopt);
    // The patch hash is written in lowercase hexadecimal without padding, so 255 gives "ff". A
    // hash of 0 still adds the suffix: only nullopt means that there is no patch.
    cache_folder_name_for_git(patched, "1a2b", 255);
    cache_folder_name_for_git(zero, "1a2b", 0);
    cache_folder_name_for_github(github, "acme-widget-1a2b3c4", std::nullopt);
    EXPECT_EQ(plain.view(), "@G@1a2b");
    EXPECT_EQ(patched.view(), "@G@1a2b_patch_hash=ff");
    EXPECT_EQ(zero.view(), "@G@1a2b_patch_hash=0");
    // GitHub folders end in "@@@1", which the plain git folders above do not have.
    EXPECT_EQ(github.view(), "@GH@acme-widget-1a2b3c4@@@1");
}

class PackageLocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/kiv-install-locations-XXXXXX";
        // mkdtemp fills in the X characters of path in place. The canonical form matters because
        // the tests compare paths as text, and /tmp can itself be a link, as on macOS.
        root = fs::canonical(mkdtemp(path)).string();
        // Kept because init moves the process into the project.
        cwd = fs::current_path();
        std::ofstream(root + "/package.json") << R"({"name": "app"})";
        setenv("KIV_INSTALL_CACHE_DIR", (root + "/cache").c_str(), 1);
        setenv("KIV_INSTALL_GLOBAL_DIR", (root + "/global").c_str(), 1);
        unsetenv("npm_config_registry");
        InstallArguments arguments;
        arguments.positionals = {"install"};
        auto made = PackageManager::init(arguments, Subcommand::install, log, root);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use manager
        // without checking it.
        ASSERT_TRUE(made) << made.error().message;
        manager = std::move(*made);
    }
    void TearDown() override
    {
        // The manager goes first, while the folders it works with still exist.
        manager.reset();
        unsetenv("KIV_INSTALL_CACHE_DIR");
        unsetenv("KIV_INSTALL_GLOBAL_DIR");
        // Leaves the project before deleting it, so the process does not end up in a removed
        // directory.
        fs::current_path(cwd);
        fs::remove_all(root);
    }
    // Puts the text in this manager's own lockfile, because a semver::String can only be read back
    // with the buffer it was added to.
    semver::String text(std::string_view value) { return manager->lockfile.strings.append(value); }

    logger::Log log;
    std::string root;
    fs::path cwd;
    std::unique_ptr<PackageManager> manager;
};

TEST_F(PackageLocations, EachResolutionKind)
{
    const std::string version = "4.21.2";
    const Resolution npm = Resolution::npm({}, semver::Version::parse(version).version());
    auto folder = manager->package_folder_for_resolution("express", npm, std::nullopt);
    ASSERT_TRUE(folder) << folder.error();
    // The path is relative to the cache directory, while the linked package further down gets an
    // absolute one.
    EXPECT_EQ(folder->path, "express@4.21.2@@@1");
    EXPECT_EQ(manager->cache_directory_path(), root + "/cache");

    const Resolution workspace = Resolution::with_text(ResolutionTag::workspace, text("packages/a"));
    EXPECT_EQ(manager->package_folder_for_resolution("a", workspace, std::nullopt)->path, "packages/a");
    // AT_FDCWD makes the path relative to the working directory, which init has set to the project
    // root.
    EXPECT_EQ(manager->package_folder_for_resolution("a", workspace, std::nullopt)->dir, AT_FDCWD);
    const Resolution here = Resolution::with_text(ResolutionTag::folder, text(""));
    // An empty folder text stands for the project itself and becomes "."; the root resolution at
    // the end gives an empty path instead.
    EXPECT_EQ(manager->package_folder_for_resolution("a", here, std::nullopt)->path, ".");

    const Resolution link = Resolution::with_text(ResolutionTag::symlink, text("my-linked-package"));
    auto linked = manager->package_folder_for_resolution("my-linked-package", link, std::nullopt);
    ASSERT_TRUE(linked) << linked.error();
    EXPECT_EQ(linked->path, root + "/global/node_modules/my-linked-package");
    // SetUp only names the global directory and never creates it, so it exists here because the
    // manager made it.
    EXPECT_TRUE(fs::is_directory(root + "/global/node_modules"));
    // Opened once, whatever the number of links.
    const Fd first = *manager->global_link_dir();
    EXPECT_EQ(*manager->global_link_dir(), first);

    const Resolution tarball = Resolution::with_text(ResolutionTag::remote_tarball, text("https://example.com/a-1.0.0.tgz"));
    // Only the end is compared: the version suffix comes first, then the patch hash.
    EXPECT_TRUE(manager->package_folder_for_resolution("a", tarball, 7)->path.ends_with("@@@1_patch_hash=7"));
    EXPECT_EQ(manager->package_folder_for_resolution("a", Resolution::root(), std::nullopt)->path, "");
}

TEST_F(PackageLocations, CachedVersionLinks)
{
    const std::string version = "1.3.0";
    const semver::Version v = semver::Version::parse(version).version();
    fs::create_directories(root + "/cache/left-pad");
    fs::create_directories(root + "/cache/left-pad@1.3.0@@@1");
    // The target is relative to the folder of the link, cache/left-pad, so ".." leads back to the
    // cache where the real folder lies.
    fs::create_symlink("../left-pad@1.3.0@@@1", root + "/cache/left-pad/1.3.0@@@1");
    EXPECT_TRUE(manager->is_folder_in_cache("left-pad@1.3.0@@@1"));
    EXPECT_FALSE(manager->is_folder_in_cache("left-pad@9.9.9@@@1"));
    // The result is the text of the link as stored, not a resolved path.
    EXPECT_EQ(manager->path_for_cached_npm_package("left-pad", v, version), "../left-pad@1.3.0@@@1");

    const std::string other = "2.0.0";
    auto missing = manager->path_for_cached_npm_package("left-pad", semver::Version::parse(other).version(), other);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AnyError::from_errno(ENOENT));

    // A link to something that is not a link any more is removed once it fails to read.
    std::ofstream(root + "/cache/left-pad/3.0.0@@@1") << "not a link";
    const std::string third = "3.0.0";
    EXPECT_FALSE(manager->path_for_cached_npm_package("left-pad", semver::Version::parse(third).version(), third));
    EXPECT_FALSE(fs::exists(root + "/cache/left-pad/3.0.0@@@1"));
}

} // namespace
} // namespace kiv::install
