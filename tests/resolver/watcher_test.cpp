/*
 * Runs a live Watcher over a private temporary tree and checks both the events it reports and the
 * way its column-wise list grows, shrinks and links files to directories. The fixture registers a
 * Recorder as the consumer; a test changes a file, then blocks in wait_for until the callback has
 * stored a matching path and op bit. Reads of watcher->list are made under watcher->lock, while
 * additions are made with that lock released. The trace check at the end needs no running watcher:
 * it writes one batch from a hand-made list and compares the resulting JSON line.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "resolver/watcher.h"
#include "sys/env_map.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;

// What the consumer saw: the path and op of every event, in order.
struct Recorder {
    // Guards `seen`: the callback fills it while the test thread is blocked in wait_for.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, uint8_t>> seen;

    static void on_update(void* context, const WatchEvent* events, size_t count, std::optional<std::string>*, size_t,
                          WatchList& list)
    {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->mutex);
        // An event is only an index into the current list, so its path is copied out here, before
        // an eviction can move another entry into that slot. An index past the end is skipped,
        // since there is no path to read.
        for (size_t i = 0; i < count; i++)
            if (events[i].index < list.size())
                self->seen.emplace_back(list.path[events[i].index], events[i].op);
        self->changed.notify_all();
    }

    // Waits (bounded) until `path` was reported with any of the `op` bits; clears what was seen.
    bool wait_for(const std::string& path, uint8_t op)
    {
        std::unique_lock guard(mutex);
        // The predicate is tested before the first sleep, so an event delivered before this call
        // still counts. After five seconds without a match the result is false, and the test fails
        // instead of hanging.
        const bool found = changed.wait_for(guard, std::chrono::seconds(5), [&] {
            for (const auto& [p, o] : seen)
                if (p == path && (o & op))
                    return true;
            return false;
        });
        // Everything goes, including events for other paths and even after a timeout. Each wait
        // therefore has to follow the change it is about, and cannot be satisfied by leftovers of
        // an earlier step.
        seen.clear();
        return found;
    }
    void clear()
    {
        std::lock_guard guard(mutex);
        seen.clear();
    }
};

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder's address comes back as `context` in on_update, so the recorder has to stay
        // alive for as long as the watcher may deliver events.
        watcher = Watcher::create(tree.path(), &recorder, Recorder::on_update);
        ASSERT_EQ(watcher->open_kqueue(), AnyError::none);
        watcher->start();
    }
    // Runs before the fixture's members are destroyed, so the watcher is stopped while the
    // recorder and the tree still exist.
    void TearDown() override { watcher->stop(); }

    TempTree tree;
    Recorder recorder;
    Watcher* watcher = nullptr;
};

TEST_F(WatcherTest, ReportsWritesCreationDeletionAndRenames)
{
    // The files must exist before they are added, because add_file refuses a missing path.
    tree.touch("a.txt", "1");
    tree.touch("c.txt", "1");
    tree.touch("d.txt", "1");
    const std::string dir = tree.path() + "/";
    for (const char* name : {"a.txt", "c.txt", "d.txt"})
        ASSERT_TRUE(watcher->add_file(tree.path(name), Watcher::loader_file));
    {
        std::lock_guard guard(watcher->lock);
        // The project directory came along with the first file, once.
        ASSERT_EQ(watcher->list.size(), 4u);
        // The directory is entered ahead of the file that brought it, and its path is stored with
        // a trailing slash.
        EXPECT_EQ(watcher->list.kind[0], WatchItemKind::directory);
        EXPECT_EQ(watcher->list.path[0], dir);
    }
    EXPECT_TRUE(watcher->add_file(tree.path("a.txt"), Watcher::loader_file)); // already watched

    tree.touch("a.txt", "changed");
    EXPECT_TRUE(recorder.wait_for(tree.path("a.txt"), watch_write));

    // This file was never added itself, so its creation shows up as a write to the directory that
    // holds it.
    tree.touch("new.txt", "x");
    EXPECT_TRUE(recorder.wait_for(dir, watch_write));

    std::filesystem::remove(tree.root / "c.txt");
    EXPECT_TRUE(recorder.wait_for(tree.path("c.txt"), watch_delete));

    // A rename is reported under the old path, the one the list knows; nothing is expected for
    // e.txt.
    std::filesystem::rename(tree.root / "d.txt", tree.root / "e.txt");
    EXPECT_TRUE(recorder.wait_for(tree.path("d.txt"), watch_rename));
}

TEST_F(WatcherTest, FileReplacedByRenameIsStillWatched)
{
    tree.touch("saved.ts", "v1");
    ASSERT_TRUE(watcher->add_file(tree.path("saved.ts"), Watcher::loader_file));
    // An editor's atomic save: write a temporary file, rename it over the original.
    tree.touch("saved.ts.tmp", "v2");
    // The rename puts a different file behind the same path. A descriptor opened for the old file
    // would not see later writes to the new one, so the last wait passes only if the path is being
    // watched afresh.
    std::filesystem::rename(tree.root / "saved.ts.tmp", tree.root / "saved.ts");
    EXPECT_TRUE(recorder.wait_for(tree.path("saved.ts"), watch_delete | watch_rename));
    // Let the burst of the save settle, then change the new file in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Drops late events of the save, so that a write among them cannot stand in for the one made
    // next.
    recorder.clear();
    tree.touch("saved.ts", "v3");
    EXPECT_TRUE(recorder.wait_for(tree.path("saved.ts"), watch_write));
}

TEST_F(WatcherTest, EvictionsCompactTheList)
{
    std::vector<std::string> names;
    for (int i = 0; i < 9; i++) {
        names.push_back("f" + std::to_string(i));
        tree.touch(names.back(), "x");
        ASSERT_TRUE(watcher->add_file(tree.path(names.back()), Watcher::loader_file));
    }
    // Held from the first queued index to the last check, because a queued index is only
    // meaningful while the list keeps its order.
    std::lock_guard guard(watcher->lock);
    ASSERT_EQ(watcher->list.size(), 10u); // the directory and nine files
    const std::string last = watcher->list.path[9], before_last = watcher->list.path[8];
    // The list is the directory at 0 and f0 to f8 at 1 to 9. Removing 7 first moves f8 from 9 into
    // slot 7; removing 3 then moves f7 from 8 into slot 3, leaving eight entries. The repeated 7
    // must count once, or f8 would be lost as well.
    watcher->queue_eviction(3);
    watcher->queue_eviction(7);
    watcher->queue_eviction(7);
    watcher->flush_evictions();
    ASSERT_EQ(watcher->list.size(), 8u);
    EXPECT_EQ(watcher->list.path[7], last);
    EXPECT_EQ(watcher->list.path[3], before_last);
    // Slot 7 is now the last one, so nothing has to move into it. A drop of exactly one also shows
    // that the first flush left no old indices queued.
    watcher->queue_eviction(7);
    watcher->flush_evictions();
    EXPECT_EQ(watcher->list.size(), 7u);
}

TEST_F(WatcherTest, OnlyProjectDirectoriesOutsideNodeModulesComeAlong)
{
    TempTree outside;
    outside.touch("o.txt", "x");
    std::filesystem::create_directories(tree.root / "node_modules/pkg");
    tree.touch("node_modules/pkg/i.js", "x");
    const struct {
        std::string path;
        size_t added; // entries the add brings
    } cases[] = {
        {outside.path("o.txt"), 1},
        {tree.path("node_modules/pkg/i.js"), 1},
        {tree.path("missing.txt"), 0},
        {"", 0},
    };
    // The list keeps growing from case to case, so each case compares sizes before and after. An
    // added file brings one entry here, not two: its directory is either outside the project root
    // or below node_modules.
    for (const auto& c : cases) {
        size_t before;
        {
            std::lock_guard guard(watcher->lock);
            before = watcher->list.size();
        }
        EXPECT_EQ(watcher->add_file(c.path, Watcher::loader_file), c.added > 0) << c.path;
        std::lock_guard guard(watcher->lock);
        EXPECT_EQ(watcher->list.size() - before, c.added) << c.path;
        if (c.added)
            EXPECT_EQ(watcher->list.kind.back(), WatchItemKind::file);
    }
}

TEST_F(WatcherTest, MissedDirectoryAndFileDirectoryAreOneEntry)
{
    std::filesystem::create_directories(tree.root / "src");
    tree.touch("src/a.ts", "x");
    // The two spellings, with and without the final slash, must end up as one entry, which the
    // file added next then uses as its parent. That makes two entries in all.
    watcher->add_missed_directory(tree.path("src"), fd_none);
    watcher->add_missed_directory(tree.path("src") + "/", fd_none);
    ASSERT_TRUE(watcher->add_file(tree.path("src/a.ts"), Watcher::loader_file));
    std::lock_guard guard(watcher->lock);
    ASSERT_EQ(watcher->list.size(), 2u);
    EXPECT_EQ(watcher->list.path[0], tree.path("src") + "/");
    EXPECT_EQ(watcher->list.parent_hash[1], watcher->list.hash[0]);
}

TEST_F(WatcherTest, FilesAddedWithoutADescriptorAreOpenedHere)
{
    tree.touch("opened.txt", "x");
    tree.touch("own.txt", "x");
    // A missing path of 1,023 bytes reaches the open (ENOENT); 1,024 bytes are refused before it.
    std::string long_path = "/missing-kiv-dir";
    // Short components keep the failure about the whole path and not about one overlong name. From
    // 16 bytes, ten pieces of 100 reach 1,016; the last piece is a slash and six letters, which
    // gives 1,023.
    while (long_path.size() < 1023)
        long_path += "/" + std::string(std::min<size_t>(99, 1023 - long_path.size() - 1), 'a');
    ASSERT_EQ(long_path.size(), 1023u);
    struct Case {
        std::string path;
        bool own_descriptor;
        int errnum;  // 0: added
    };
    const Case cases[] = {
        {tree.path("opened.txt"), false, 0},
        {tree.path("own.txt"), true, 0},
        {tree.path("missing.txt"), false, ENOENT},
        {long_path, false, ENOENT},
        {long_path + "a", false, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        Fd own = c.own_descriptor ? ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC) : fd_none;
        size_t before;
        {
            std::lock_guard guard(watcher->lock);
            before = watcher->list.size();
        }
        auto added = watcher->add_file_with_fd(own, c.path, hash::wyhash32(c.path), Watcher::loader_file, nullptr);
        std::lock_guard guard(watcher->lock);
        if (c.errnum) {
            ASSERT_FALSE(added);
            EXPECT_EQ(added.error().errnum, c.errnum);
            EXPECT_EQ(added.error().path, c.path);
            EXPECT_EQ(watcher->list.size(), before);
            continue;
        }
        ASSERT_TRUE(added);
        // The project directory comes along with the first file.
        ASSERT_GT(watcher->list.size(), before);
        EXPECT_EQ(watcher->list.path.back(), c.path);
        EXPECT_GE(watcher->list.fd.back(), 0);
        // A descriptor handed in is stored as it is, not reopened or duplicated.
        if (c.own_descriptor)
            EXPECT_EQ(watcher->list.fd.back(), own);
        EXPECT_EQ(watcher->list.kind.back(), WatchItemKind::file);
        EXPECT_EQ(watcher->list.parent_hash.back(), hash::wyhash32(tree.path() + "/"));
    }
    // A path without a directory part has the parent "./".
    tree.touch("bare.txt", "x");
    // Opened through the full path because "bare.txt" alone would be looked up in the working
    // directory. With a descriptor supplied, the add succeeds without such a lookup.
    Fd bare = ::open(tree.path("bare.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(watcher->add_file_with_fd(bare, "bare.txt", hash::wyhash32("bare.txt"), Watcher::loader_file, nullptr));
    std::lock_guard guard(watcher->lock);
    EXPECT_EQ(watcher->list.path.back(), "bare.txt");
    EXPECT_EQ(watcher->list.parent_hash.back(), hash::wyhash32("./"));
}

// A literal and a std::string with the same text must hash alike, since parent and entry hashes
// are compared across callers that pass either.
TEST(WatcherHash, IsTheLowHalfOfWyhash)
{
    EXPECT_EQ(hash::wyhash32("/a"), hash::wyhash32(std::string("/a")));
    EXPECT_NE(hash::wyhash32("/a"), hash::wyhash32("/b"));
}

} // namespace
} // namespace kiv::resolver

namespace kiv::resolver {
namespace {

// The trace variable is read once per process, so the check runs in a fresh process of its own.
bool trace_writes_one_line_per_batch()
{
    TempTree tree;
    const std::string trace_path = tree.path("trace.jsonl");
    // Has to be set before open(), which is where the trace path is picked up.
    EnvMap::process().put("KIV_WATCHER_TRACE", trace_path);
    WatcherTrace::open();
    WatchList list;
    list.append("/app/src/a.ts", nullptr, 1, fd_none, 0, Watcher::loader_file, WatchItemKind::file);
    list.append("/app/src/\"q\".ts", nullptr, 2, fd_none, 0, Watcher::loader_file, WatchItemKind::file);
    // The second event has two op bits and a path with quotes, so it covers several names in one
    // array and JSON escaping. Index 7 lies past the two entries and must come out as "(unknown)".
    const WatchEvent events[] = {{0, watch_write}, {1, watch_delete | watch_rename}, {7, watch_metadata}};
    std::optional<std::string> names[128];
    WatcherTrace::write_batch(list, events, 3, names);
    std::FILE* file = std::fopen(trace_path.c_str(), "r");
    if (!file)
        return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const std::string text(line);
    // The timestamp differs from run to run, so the exact comparison starts at the files key.
    // fgets keeps the newline, so the match also proves that the whole batch sits on one line.
    const size_t files = text.find(",\"files\":");
    return read && text.starts_with("{\"timestamp\":") && files != std::string::npos
        && text.substr(files)
        == ",\"files\":{\"/app/src/a.ts\":{\"events\":[\"write\"]},\"/app/src/\\\"q\\\".ts\":{\"events\":[\"delete\",\"rename\"]},"
           "\"(unknown)\":{\"events\":[\"metadata\"]}}}\n";
}

TEST(WatcherTraceFile, OneJsonObjectPerBatch)
{
    // In this style the child runs the test binary again instead of continuing from a fork, so it
    // starts with the trace variable unread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(trace_writes_one_line_per_batch() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kiv::resolver
