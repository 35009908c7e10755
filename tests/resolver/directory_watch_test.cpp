/*
 * Exercises directory watching on real temporary trees, then the batching and log lines of
 * FSWatcher without touching a disk. A watch delivers to the callbacks of a Seen, which records
 * events under a mutex and wakes the waiting test when a delivery ends. Tests change the tree one
 * step at a time and wait for the matching event before going on, since events arrive
 * asynchronously. A successful registration belongs to the test, which unregisters it and then
 * deletes it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resolver/directory_watch.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// What one registration delivered: (kind, relative path, is_file), and how many deliveries ended.
struct Seen {
    // Guards events and flushes, which the delivery callbacks write while a test reads them.
    std::mutex mutex;
    // Signalled when a delivery ends, not per event, so a woken test sees the delivery's events
    // together.
    std::condition_variable changed;
    std::vector<std::tuple<FSWatchEvent::Kind, std::string, bool>> events;
    int flushes = 0;

    // The context is the Seen given to watch. It lives on the test's stack, so the registration
    // has to be undone before the test returns.
    static void on_event(void* context, FSWatchEvent&& event, bool is_file)
    {
        auto* self = static_cast<Seen*>(context);
        std::lock_guard guard(self->mutex);
        self->events.emplace_back(event.kind, event.path, is_file);
    }
    static void on_flush(void* context)
    {
        auto* self = static_cast<Seen*>(context);
        std::lock_guard guard(self->mutex);
        self->flushes++;
        self->changed.notify_all();
    }
    // Waits (bounded) for the event; clears what was seen.
    bool wait_for(FSWatchEvent::Kind kind, const std::string& path, bool is_file)
    {
        std::unique_lock guard(mutex);
        // The condition is tested before sleeping, so an event that arrived before the call is
        // found at once. The five seconds are spent only when the event fails to come.
        const bool found = changed.wait_for(guard, std::chrono::seconds(5), [&] {
            for (const auto& [k, p, f] : events)
                if (k == kind && p == path && f == is_file)
                    return true;
            return false;
        });
        // Everything seen so far is dropped, found or not, so an old event cannot satisfy the next
        // wait. It also means two events of one delivery cannot be awaited by two calls in a row.
        events.clear();
        return found;
    }
    // Nothing about `path` within a short wait.
    bool quiet_about(const std::string& path)
    {
        std::unique_lock guard(mutex);
        changed.wait_for(guard, std::chrono::milliseconds(300));
        for (const auto& [k, p, f] : events)
            if (p == path)
                return false;
        return true;
    }
};

// Truncates and rewrites an existing file in place. The directory entry stays the same, which is
// why the tests expect change here and rename for files made, moved or removed.
void write_file(const std::string& path, const char* text)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(text, file);
    std::fclose(file);
}

TEST(DirectoryWatch, NamesCreatedChangedRemovedAndRenamedEntries)
{
    TempTree tree;
    fs::create_directories(tree.root / "sub");
    tree.touch("old.txt", "1");
    Seen seen;
    auto registration = DirectoryWatchLoop::get().watch(tree.path(), false, &seen, &Seen::on_event, &Seen::on_flush);
    ASSERT_TRUE(registration.has_value());

    tree.touch("new.txt", "1");
    // Kind rename covers an entry appearing or vanishing, and the last argument tells a file
    // (true) from a directory (false).
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "new.txt", true));
    write_file(tree.path("new.txt"), "22");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::change, "new.txt", true));
    // A file created in the directory is watched for writes from then on, and so is an old one.
    write_file(tree.path("old.txt"), "33");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::change, "old.txt", true));
    fs::rename(tree.root / "old.txt", tree.root / "moved.txt");
    {
        // One move reports two names, perhaps in separate deliveries. wait_for would discard the
        // second name on finding the first, so this waits for both without clearing.
        std::unique_lock guard(seen.mutex);
        seen.changed.wait_for(guard, std::chrono::seconds(5), [&] {
            std::set<std::string> names;
            for (const auto& [k, p, f] : seen.events)
                if (k == FSWatchEvent::rename)
                    names.insert(p);
            return names.count("old.txt") && names.count("moved.txt");
        });
        std::set<std::string> names;
        for (const auto& [k, p, f] : seen.events)
            names.insert(p);
        EXPECT_TRUE(names.count("old.txt") && names.count("moved.txt"));
        seen.events.clear();
    }
    fs::remove(tree.root / "new.txt");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "new.txt", true));
    fs::create_directories(tree.root / "made");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "made", false));
    // Not recursive: entries below a child directory are not reported.
    tree.touch("sub/deep.txt", "1");
    EXPECT_TRUE(seen.quiet_about("sub/deep.txt"));
    registration.value()->unregister();
    delete registration.value();
}

TEST(DirectoryWatch, RecursiveWatchFollowsNewDirectories)
{
    TempTree tree;
    fs::create_directories(tree.root / "a");
    Seen seen;
    auto registration = DirectoryWatchLoop::get().watch(tree.path(), true, &seen, &Seen::on_event, &Seen::on_flush);
    ASSERT_TRUE(registration.has_value());
    // Paths are relative to the watched root, so a file in a child directory is reported as
    // "a/x.txt".
    tree.touch("a/x.txt", "1");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "a/x.txt", true));
    fs::create_directories(tree.root / "a/b");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "a/b", false));
    // The event for a/b has been received by now, so this file tests that the new directory is
    // itself being watched.
    tree.touch("a/b/y.txt", "1");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "a/b/y.txt", true));
    // A directory removed and made again, in one burst or two, is watched afresh.
    fs::remove_all(tree.root / "a/b");
    fs::create_directories(tree.root / "a/b");
    // Removal and creation both show up as rename of a/b, so this may be met by the first of them.
    // The pause that follows gives the loop time to deal with the rest before the file is made.
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "a/b", false));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tree.touch("a/b/z.txt", "1");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "a/b/z.txt", true));
    registration.value()->unregister();
    delete registration.value();
}

TEST(DirectoryWatch, FileSavedByRenameKeepsReportingWrites)
{
    TempTree tree;
    tree.touch("saved.ts", "v1");
    Seen seen;
    auto registration = DirectoryWatchLoop::get().watch(tree.path(), false, &seen, &Seen::on_event, &Seen::on_flush);
    ASSERT_TRUE(registration.has_value());
    // Saving by rename puts a different file under the old name. A watch tied to the former file
    // would miss the write of "v3" below.
    tree.touch("saved.ts.tmp", "v2");
    fs::rename(tree.root / "saved.ts.tmp", tree.root / "saved.ts");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "saved.ts", true));
    // Late events of the save get time to arrive and are then cleared, so the wait below answers
    // for the last write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard guard(seen.mutex);
        seen.events.clear();
    }
    write_file(tree.path("saved.ts"), "v3");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::change, "saved.ts", true));
    registration.value()->unregister();
    delete registration.value();
}

TEST(DirectoryWatch, WatchedFileAndMissingPath)
{
    TempTree tree;
    tree.touch("one.txt", "1");
    Seen seen;
    // Here the watched path is a file, and its events carry the bare file name.
    auto registration = DirectoryWatchLoop::get().watch(tree.path("one.txt"), false, &seen, &Seen::on_event, &Seen::on_flush);
    ASSERT_TRUE(registration.has_value());
    write_file(tree.path("one.txt"), "2");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::change, "one.txt", true));
    fs::remove(tree.root / "one.txt");
    EXPECT_TRUE(seen.wait_for(FSWatchEvent::rename, "one.txt", true));
    registration.value()->unregister();
    delete registration.value();

    // A missing path is returned as an error holding ENOENT and the path as given; there is no
    // registration to release.
    auto missing = DirectoryWatchLoop::get().watch(tree.path("nope"), false, &seen, &Seen::on_event, &Seen::on_flush);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().errnum, ENOENT);
    EXPECT_EQ(missing.error().path, tree.path("nope"));
}

TEST(DirectoryWatch, UnregisteredSlotsAreReused)
{
    TempTree tree;
    fs::create_directories(tree.root / "a");
    fs::create_directories(tree.root / "b");
    DirectoryWatchLoop& loop = DirectoryWatchLoop::get();
    // The loop is shared by the whole process, so counts are compared with their values at the
    // start and not with zero.
    const size_t slots_before = loop.slot_count();
    const uint32_t count_before = loop.watcher_count();
    Seen seen;
    auto first = loop.watch(tree.path("a"), false, &seen, &Seen::on_event, &Seen::on_flush);
    auto second = loop.watch(tree.path("b"), false, &seen, &Seen::on_event, &Seen::on_flush);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(loop.slot_count(), slots_before + 2);
    first.value()->unregister();
    delete first.value();
    // The first watch leaves a hole before the second one's slot, so the array keeps its length
    // while the number of live watchers drops.
    EXPECT_EQ(loop.slot_count(), slots_before + 2);
    EXPECT_EQ(loop.watcher_count(), count_before + 1);
    auto third = loop.watch(tree.path("a"), false, &seen, &Seen::on_event, &Seen::on_flush);
    ASSERT_TRUE(third);
    // The third watch fills that hole instead of lengthening the array.
    EXPECT_EQ(loop.slot_count(), slots_before + 2);
    // The last slot emptied shortens the array.
    third.value()->unregister();
    second.value()->unregister();
    delete third.value();
    delete second.value();
    EXPECT_EQ(loop.watcher_count(), count_before);
    // Only the slot at the end is given back: the third watch sat in the earlier slot, so removing
    // both leaves the array one longer than at the start.
    EXPECT_EQ(loop.slot_count(), slots_before + 1);
}

TEST(DirectoryWatch, HandleBatchesEightEventsAtATime)
{
    // Static so that the handler, which captures nothing, can reach it; cleared because a static
    // outlives one run of the test.
    static std::vector<std::vector<std::string>> batches;
    batches.clear();
    FSWatcher handle;
    handle.flush_batch = [](FSWatcher&, FSWatchEvent* events, uint8_t count) {
        std::vector<std::string> paths;
        for (uint8_t i = 0; i < count; i++)
            paths.push_back(events[i].path);
        batches.push_back(paths);
    };
    for (int i = 0; i < 9; i++) {
        // The batch holds eight events, so the ninth (i = 8) lands in slot 0 again. By then f0 to
        // f7 have gone out as one batch and f8 waits for a flush.
        const uint8_t slot = handle.enqueue_event(FSWatchEvent {FSWatchEvent::change, "f" + std::to_string(i), {}}, true);
        EXPECT_EQ(slot, i % 8);
    }
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].size(), 8u);
    EXPECT_EQ(batches[0][7], "f7");
    EXPECT_EQ(handle.count, 1);
    EXPECT_TRUE(handle.present[0]);
    handle.flush();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1], std::vector<std::string> {"f8"});
    EXPECT_EQ(handle.count, 0);
    // Flushing with nothing queued must not call the handler.
    handle.flush();
    EXPECT_EQ(batches.size(), 2u);
}

TEST(DirectoryWatch, VerboseLines)
{
    // The last argument turns on terminal colours: the text is dimmed and the style reset after
    // it, with the line break outside the styling.
    EXPECT_EQ(FSWatcher::verbose_line("src/a.ts", true, false), " File changed: src/a.ts\n");
    EXPECT_EQ(FSWatcher::verbose_line("src", false, false), " Dir changed: src\n");
    EXPECT_EQ(FSWatcher::verbose_line("src/a.ts", true, true), "\x1b[0m \x1b[2mFile changed: src/a.ts\x1b[0m\n");
    EXPECT_EQ(FSWatcher::verbose_line("src", false, true), "\x1b[0m \x1b[2mDir changed: src\x1b[0m\n");
}

} // namespace
} // namespace kiv::resolver
