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

void age(const std::string& dir, int seconds_ago)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds_ago;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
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
