// Choosing and opening the global, bin, cache and temporary directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "install/install_directories.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

// Compares path choices as plain strings, then opens real directories under a throwaway folder in
// /tmp. Settings come from a map wrapped as a lookup function, so the process environment plays no
// part in the inputs. To force a fallback, a test puts a regular file where a parent directory is
// needed. A successful open yields a path and a descriptor that the test closes itself. The cache
// has to be opened before the temporary directory, because its descriptor is an argument of that
// second call.
EnvLookup env_of(std::map<std::string, std::string> values)
{
    // The map moves into the lambda, so the lookup owns its values and stays valid after this
    // function returns. A name that is not in the map gives nullopt, which differs from a variable
    // set to empty text.
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

TEST(InstallDirectories, Choices)
{
    EXPECT_EQ(global_dir_path(env_of({{"KIV_INSTALL_GLOBAL_DIR", "/g"}, {"KIV_INSTALL", "/opt/k"}}), "/conf"), "/g");
    // The configured directory beats KIV_INSTALL, though the line above shows it losing to
    // KIV_INSTALL_GLOBAL_DIR.
    EXPECT_EQ(global_dir_path(env_of({{"KIV_INSTALL", "/opt/k"}}), "/conf"), "/conf");
    // An empty configured directory counts as not given, and "/opt/k" is then extended with
    // "/install/global".
    EXPECT_EQ(global_dir_path(env_of({{"KIV_INSTALL", "/opt/k"}}), ""), "/opt/k/install/global");
    EXPECT_EQ(global_dir_path(env_of({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/xdg"}}), ""), "/xdg/.kiv/install/global");
    EXPECT_EQ(AnyError::name(global_dir_path(env_of({}), "").error()), "No global directory found");
    EXPECT_EQ(global_bin_dir_path(env_of({{"HOME", "/home/u"}}), ""), "/home/u/.kiv/bin");
    EXPECT_EQ(AnyError::name(global_bin_dir_path(env_of({}), "").error()),
        "Missing global bin directory: try setting $KIV_INSTALL");

    // A relative setting is joined to the project directory. The result lies under "/proj", yet
    // in_project stays false; it is true below, where no setting gives a place.
    const auto relative = cache_directory_path(env_of({{"KIV_INSTALL_CACHE_DIR", "cache/here"}}), "", "/proj");
    EXPECT_EQ(relative.path, "/proj/cache/here");
    EXPECT_FALSE(relative.in_project);
    EXPECT_EQ(cache_directory_path(env_of({{"HOME", "/home/u"}}), "", "/proj").path, "/home/u/.kiv/install/cache/");
    EXPECT_EQ(cache_directory_path(env_of({{"HOME", "/home/u"}}), "/npm/cache", "/proj").path, "/npm/cache");
    const auto none = cache_directory_path(env_of({}), "", "/proj");
    EXPECT_EQ(none.path, "/proj/node_modules/.kiv-cache");
    EXPECT_TRUE(none.in_project);
}

class Scratch {
public:
    Scratch()
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char path[] = "/tmp/kiv-install-dirs-XXXXXX";
        root = mkdtemp(path);
    }
    ~Scratch() { fs::remove_all(root); }
    std::string root;
};

TEST(InstallDirectories, CacheFallsBackInsideTheProject)
{
    Scratch scratch;
    // Neither "a" nor "b" exists yet, so opening has to create the whole chain.
    auto opened = open_cache_directory({scratch.root + "/a/b/cache", false}, scratch.root);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(opened->cache_enabled);
    EXPECT_TRUE(fs::is_directory(scratch.root + "/a/b/cache"));
    close(opened->fd);

    // A file where the cache should be: the project's node_modules/.cache serves instead.
    std::ofstream(scratch.root + "/blocked") << "x";
    auto fallback = open_cache_directory({scratch.root + "/blocked/cache", false}, scratch.root);
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_FALSE(fallback->cache_enabled);
    EXPECT_EQ(fallback->path, scratch.root + "/node_modules/.cache");
    close(fallback->fd);
}

TEST(InstallDirectories, TemporaryDirectoryRenamesIntoTheCache)
{
    Scratch scratch;
    auto cache = open_cache_directory({scratch.root + "/cache", false}, scratch.root);
    ASSERT_TRUE(cache);
    auto temp = open_temporary_directory(env_of({{"KIV_TMPDIR", scratch.root + "/tmp"}}), cache->fd, false);
    ASSERT_TRUE(temp) << temp.error();
    EXPECT_EQ(temp->path, scratch.root + "/tmp");
    // Whatever the call tries out in the cache, it must leave no entry behind there.
    EXPECT_TRUE(fs::is_empty(scratch.root + "/cache"));
    close(temp->fd);

    // A temporary folder that cannot exist: ".tmp" inside the cache.
    std::ofstream(scratch.root + "/file") << "x";
    // Only the cache's descriptor is passed, not its path, so the full path expected below has to
    // be worked out from the descriptor.
    auto fallback = open_temporary_directory(env_of({{"KIV_TMPDIR", scratch.root + "/file/tmp"}}), cache->fd, false);
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(fallback->path, scratch.root + "/cache/.tmp");
    close(fallback->fd);
    close(cache->fd);
}

} // namespace
} // namespace kiv::install
