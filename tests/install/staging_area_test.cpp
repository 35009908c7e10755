// The install's own unpacking folders: what a later install removes and what it must leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/staging_area.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path root;
    Scratch()
    {
        char name[] = "/tmp/staging-area-XXXXXX";
        root = ::mkdtemp(name);
    }
    ~Scratch() { fs::remove_all(root); }
};

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(StagingArea, RemovesOnlyFoldersNobodyHolds)
{
    Scratch scratch;
    const fs::path& root = scratch.root;
    const std::string held = ".kiv-staging-00000000000000a1";
    const std::string dead = ".kiv-staging-00000000000000b2";
    const std::string emptied = ".kiv-staging-00000000000000c3";
    const std::string unlocked = ".kiv-staging-00000000000000d4";
    // A folder of another running install: its lock is taken on a description of its own.
    write(root / held / "lock", "");
    write(root / held / "p@1.0.0@@@1.0123456789abcdef/package.json", "{}");
    const int holder = ::open((root / held / "lock").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Killed installs: the lock is free, the half-unpacked packages are still there.
    write(root / dead / "lock", "");
    write(root / dead / "@scope/q@2.0.0@@@1.fedcba9876543210/lib/a.js", "1");
    fs::create_directories(root / emptied);
    // No lock but files: not provably dead, so left.
    write(root / unlocked / "file", "x");
    // Names that are not the install's, or not folders.
    const std::string others[] = { ".kiv-staging-00000000000000e5.new", ".kiv-staging-0000000000000E5F", "p@1.0.0@@@1.0123456789abcdef",
                                   ".kiv-staging-00000000000000f6", ".kiv-staging-short" };
    write(root / others[0] / "lock", "");
    fs::create_directories(root / others[1]);
    fs::create_directories(root / others[2]);
    write(root / "target" / "kept", "k");
    write(root / "target" / "lock", "");
    fs::create_directory_symlink(root / "target", root / others[3]);
    write(root / others[4], "");

    // Folders still being made name their maker (pid and start time): kept while it runs, also
    // when a lock is not in them yet.
    std::ifstream stat_file("/proc/self/stat");
    std::string stat_line((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; i++)
        fields >> field;
    const std::string me = std::to_string(::getpid());
    const std::string making = ".kiv-staging-00000000000000a7.new." + me + "." + field;
    const std::string reused = ".kiv-staging-00000000000000a8.new." + me + "." + field + "1";
    fs::create_directories(root / making);
    write(root / reused / "p@1.0.0@@@1.0123456789abcdef/package.json", "{}");

    EXPECT_EQ(remove_stale_staging_folders(root.string()), 3u);
    EXPECT_TRUE(fs::exists(root / making));
    EXPECT_FALSE(fs::exists(root / reused));
    EXPECT_TRUE(fs::exists(root / held / "p@1.0.0@@@1.0123456789abcdef/package.json"));
    EXPECT_FALSE(fs::exists(root / dead));
    EXPECT_FALSE(fs::exists(root / emptied));
    EXPECT_TRUE(fs::exists(root / unlocked / "file"));
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(fs::symlink_status(root / name))) << name;
    EXPECT_TRUE(fs::exists(root / "target" / "kept"));

    // Once its owner lets go, the held folder goes too.
    ::close(holder);
    EXPECT_EQ(remove_stale_staging_folders(root.string()), 1u);
    EXPECT_FALSE(fs::exists(root / held));
}

TEST(StagingArea, OwnFolderIsHeldAndReused)
{
    Scratch scratch;
    write(scratch.root / ".kiv-staging-00000000000000b2" / "lock", "");
    auto own = staging_folder(scratch.root.string());
    ASSERT_TRUE(own.has_value()) << own.error();
    // Made after the stale folders there were removed.
    EXPECT_FALSE(fs::exists(scratch.root / ".kiv-staging-00000000000000b2"));
    const fs::path path = *own;
    EXPECT_EQ(path.parent_path(), scratch.root);
    EXPECT_EQ(path.filename().string().size(), std::string(".kiv-staging-").size() + 16);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(staging_folder(scratch.root.string()).value_or(""), path.string());
    // Another install cleaning now finds it held.
    write(path / "p@1.0.0@@@1.0123456789abcdef/package.json", "{}");
    EXPECT_EQ(remove_stale_staging_folders(scratch.root.string()), 0u);
    EXPECT_TRUE(fs::exists(path / "p@1.0.0@@@1.0123456789abcdef/package.json"));
    const int other = ::open((path / "lock").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);

    auto missing = staging_folder((scratch.root / "no" / "such").string());
    EXPECT_FALSE(missing.has_value());
}

// Another process's folder: kept while it runs, removed once it was killed, gone with its
// normal exit.
TEST(StagingArea, OtherProcesses)
{
    Scratch scratch;
    const std::string root = scratch.root.string();
    auto start_owner = [&](bool wait_for_kill) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            auto own = staging_folder(root);
            if (own)
                write(fs::path(*own) / "p@1.0.0@@@1.0123456789abcdef/package.json", "{}");
            const char done = own ? 'y' : 'n';
            (void)!::write(ready[1], &done, 1);
            if (wait_for_kill)
                for (;;)
                    ::pause();
            std::exit(0);
        }
        char done = 0;
        EXPECT_EQ(::read(ready[0], &done, 1), 1);
        EXPECT_EQ(done, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    };
    auto folders = [&] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(scratch.root))
            count += entry.path().filename().string().starts_with(".kiv-staging-");
        return count;
    };

    const pid_t running = start_owner(true);
    EXPECT_EQ(remove_stale_staging_folders(root), 0u);
    EXPECT_EQ(folders(), 1u);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    EXPECT_EQ(remove_stale_staging_folders(root), 1u);
    EXPECT_EQ(folders(), 0u);

    const pid_t ending = start_owner(false);
    int status = -1;
    ::waitpid(ending, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(folders(), 0u);
}

} // namespace
} // namespace kiv::install
