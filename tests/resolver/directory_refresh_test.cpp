#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "resolver/fs_cache.h"
#include "resolver/resolver.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;

// Sets a directory's modification time `seconds_ago` into the past.
void age(const std::string& dir, int seconds_ago)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds_ago;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// A failed lookup's retry re-reads a folder only when it may have changed since it was listed.
TEST(DirectoryRefresh, ReReadsOnlyAFolderThatMayHaveChanged)
{
    struct Case {
        const char* name;
        int aged_seconds;    // the folder's modification time before the listing (0: just now)
        bool add_file;       // a file is made after the listing
        bool refreshed;      // the retry drops the listing
    } cases[] = {
        {"unchanged for an hour", 3600, false, false},
        {"file made after the listing", 3600, true, true},
        // Changed just before the listing: a change in the same clock tick would not show.
        {"changed just before the listing", 0, false, true},
    };
    FileSystem& fs = FileSystem::init();
    logger::Log log;
    Resolver resolver(log, ResolverOptions {});
    for (const Case& c : cases) {
        TempTree tree;
        tree.touch("a.js");
        if (c.aged_seconds)
            age(tree.path(), c.aged_seconds);
        ASSERT_NE(fs.read_directory(tree.path()).entries, nullptr) << c.name;
        if (c.add_file)
            tree.touch("b.js");
        EXPECT_EQ(resolver.refresh_dir_cache(tree.path() + "/"), c.refreshed) << c.name;
        EXPECT_EQ(fs.cached_directory(tree.path()) == nullptr, c.refreshed) << c.name;
    }
    // A folder never listed has nothing stale: the call answers whether anything was dropped.
    TempTree fresh;
    EXPECT_FALSE(resolver.refresh_dir_cache(fresh.path()));
}

// Many failed lookups in a large, unchanged folder read it once.
TEST(DirectoryRefresh, MissesInAnUnchangedFolderReadItOnce)
{
    TempTree tree;
    for (int i = 0; i < 200; i++)
        tree.touch("f" + std::to_string(i) + ".js");
    age(tree.path(), 3600);
    FileSystem& fs = FileSystem::init();
    logger::Log log;
    Resolver resolver(log, ResolverOptions {});
    fs.read_directory(tree.path());
    const uint64_t reads = fs.directory_reads.load();
    for (int i = 0; i < 100; i++) {
        EXPECT_FALSE(resolver.refresh_dir_cache(tree.path()));
        fs.read_directory(tree.path());
    }
    EXPECT_EQ(fs.directory_reads.load(), reads);
}

// A failed lookup's retry refreshes the folder the specifier points into, found from the
// importing folder for a relative specifier; other specifiers refresh nothing.
TEST(SpecifierDirectoryRefresh, RefreshesTheFolderTheSpecifierNames)
{
    FileSystem& fs = FileSystem::init();
    logger::Log log;
    Resolver resolver(log, ResolverOptions {});
    struct Case {
        const char* name;
        std::string from;       // the importing folder, relative to the tree
        std::string specifier;  // "@" stands for the tree's absolute path
        bool refreshed;
    } cases[] = {
        {"relative", "lib", "./late.js", true},
        {"parent", "lib/deep", "../late.js", true},
        {"absolute", "elsewhere", "@/lib/late.js", true},
        {"bare", "lib", "late", false},
        {"dot alone", "lib/deep", "./", false},
        {"relative from a relative folder", "", "./late.js", false},
    };
    for (const Case& c : cases) {
        TempTree tree;
        std::filesystem::create_directories(tree.path("lib/deep"));
        std::filesystem::create_directories(tree.path("elsewhere"));
        age(tree.path() + "/lib", 3600);
        ASSERT_NE(fs.read_directory(tree.path() + "/lib").entries, nullptr) << c.name;
        tree.touch("lib/late.js");
        std::string from = c.from.empty() ? "lib" : tree.path() + "/" + c.from;
        std::string specifier = c.specifier.starts_with('@') ? tree.path() + c.specifier.substr(1) : c.specifier;
        EXPECT_EQ(resolver.refresh_dir_cache_from_specifier(from, specifier), c.refreshed) << c.name;
        EXPECT_EQ(fs.cached_directory(tree.path() + "/lib") == nullptr, c.refreshed) << c.name;
    }
}

// A specifier longer than any path the resolver looks up names nothing to refresh or drop (the
// join used to write past its buffer).
TEST(SpecifierDirectoryRefresh, OverlongSpecifiersNameNoFolder)
{
    FileSystem::init();
    logger::Log log;
    Resolver resolver(log, ResolverOptions {});
    TempTree tree;
    const std::string importer = tree.path() + "/main.js";
    for (const std::string& specifier : {"./" + std::string(5000, 'a'), "/" + std::string(5000, 'b'), "../" + std::string(2000, 'c')}) {
        EXPECT_FALSE(resolver.bust_dir_cache_from_specifier(importer, specifier)) << specifier.size();
        EXPECT_FALSE(resolver.refresh_dir_cache_from_specifier(tree.path(), specifier)) << specifier.size();
    }
}

}  // namespace
}  // namespace kiv::resolver
