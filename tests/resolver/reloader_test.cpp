/*
 * Drives Reloader with real files and a live watcher, in hot mode, where changed files arrive as
 * path hashes, and in watch mode, where a change asks for a restart. Sink is the receiving end:
 * its hooks store under a mutex what the watcher hands over and wake the waits in the test body.
 * The fixture gives its tests a fresh directory each, and a file must be added to the watcher
 * before a change to it can be expected to show. One test calls the hot callback directly with
 * made-up events. The last two tests need no watcher and cover the terminal-clearing switch and
 * the trigger file.
 */
#include <gtest/gtest.h>
#include <string>
#include <sstream>
#include <fstream>
#include <cstdlib>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "resolver/reloader.h"
#include "resolver/resolver.h"
#include "resolver_test_support.h"
#include "sys/env_map.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;

// Collects what the hot mode hands to the script thread, or the restarts of watch mode.
struct Sink {
    // Guards hashes and restarts, which the hooks write while the test body may be reading them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> hashes;
    int restarts = 0;

    // The hooks capture this Sink by address, so it must outlive the reloader that holds them.
    Reloader::Hooks hooks()
    {
        Reloader::Hooks h;
        h.queue_reload = [this](const ReloadTask& task) {
            std::lock_guard guard(mutex);
            // The hashes are copied out during the call, so nothing here depends on how long the
            // task lives.
            hashes.insert(hashes.end(), task.hashes, task.hashes + task.count);
            changed.notify_all();
        };
        h.restart = [this] {
            std::lock_guard guard(mutex);
            restarts++;
            changed.notify_all();
        };
        return h;
    }
    bool wait_for_hash(uint32_t h)
    {
        std::unique_lock guard(mutex);
        // The predicate is tested before the first sleep, so a hash that arrived before this call
        // counts too. After five seconds without it the result is false.
        return changed.wait_for(guard, std::chrono::seconds(5), [&] {
            return std::find(hashes.begin(), hashes.end(), h) != hashes.end();
        });
    }
    bool wait_for_restart()
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return restarts > 0; });
    }
    void settle_and_clear()
    {
        // Late events of an earlier write get time to arrive and are then dropped with the rest.
        // The sleep must come before the lock, because the hook needs the mutex to store them.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard guard(mutex);
        hashes.clear();
    }
};

// The file-system cache's top-level directory is fixed per process, so the reloaders here watch
// files under it.
class ReloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string top(FileSystem::init().top_level_dir());
        char pattern[256];
        std::snprintf(pattern, sizeof pattern, "%s/.kiv-reloader-XXXXXX", top.c_str());
        // The tests compare hashes of path strings, so the root is put in its canonical form: two
        // spellings of one file would hash differently.
        root = std::filesystem::canonical(mkdtemp(pattern));
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::string path(const char* name) const { return (root / name).string(); }
    void write(const char* name, const char* text) const
    {
        // Mode "w" truncates an existing file, so a second write changes the same file in place.
        std::FILE* f = std::fopen(path(name).c_str(), "w");
        std::fputs(text, f);
        std::fclose(f);
    }
    std::filesystem::path root;
};

TEST_F(ReloaderTest, HotModeQueuesChangedFilesAndWaitsForAMovedEntryFile)
{
    write("entry.ts", "1");
    write("dep.ts", "1");
    // A reloader lives for the process, and so must what it calls.
    auto& log = *new logger::Log;
    auto& resolver = *new Resolver(log, ResolverOptions::runtime());
    auto& sink = *new Sink;
    Reloader* reloader = Reloader::enable(resolver, path("entry.ts"), ReloadMode::hot, sink.hooks());
    ASSERT_TRUE(reloader->watcher()->add_file(path("entry.ts"), Watcher::loader_file));
    ASSERT_TRUE(reloader->watcher()->add_file(path("dep.ts"), Watcher::loader_file));

    write("dep.ts", "2");
    EXPECT_TRUE(sink.wait_for_hash(hash::wyhash32(path("dep.ts"))));
    sink.settle_and_clear();

    // The entry file moved away: nothing is queued until its directory changes again.
    std::filesystem::rename(path("entry.ts"), path("entry.moved"));
    // An absence cannot be waited for with a condition, so the rename gets 200 ms to be handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(reloader->entry_missing());
    {
        // The lock ends with this block, since the hook must be able to take the mutex when the
        // file comes back.
        std::lock_guard guard(sink.mutex);
        EXPECT_TRUE(std::find(sink.hashes.begin(), sink.hashes.end(), hash::wyhash32(path("entry.ts"))) == sink.hashes.end());
    }
    std::filesystem::rename(path("entry.moved"), path("entry.ts"));
    EXPECT_TRUE(sink.wait_for_hash(hash::wyhash32(path("entry.ts"))));
    EXPECT_FALSE(reloader->entry_missing());
}

TEST_F(ReloaderTest, DirectoryChangesMakeTheResolverSeeNewFiles)
{
    write("main.ts", "1");
    // A reloader lives for the process, and so must what it calls.
    auto& log = *new logger::Log;
    auto& resolver = *new Resolver(log, ResolverOptions::runtime());
    auto& sink = *new Sink;
    Reloader* reloader = Reloader::enable(resolver, path("main.ts"), ReloadMode::hot, sink.hooks());
    ASSERT_TRUE(reloader->watcher()->add_file(path("main.ts"), Watcher::loader_file));
    // This miss makes the resolver look at the directory while later.ts is absent, so the success
    // below shows that the directory change refreshed what it knew.
    EXPECT_FALSE(resolver.resolve(root.string(), "./later", ImportKind::import_statement).ok());
    write("later.ts", "x");
    bool seen = false;
    // No hook reports a directory change, so the test polls, 100 times at 20 ms or about two
    // seconds at most.
    for (int i = 0; i < 100 && !seen; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = resolver.resolve(root.string(), "./later", ImportKind::import_statement).ok();
    }
    EXPECT_TRUE(seen);
    std::lock_guard guard(sink.mutex);
    EXPECT_TRUE(sink.hashes.empty()); // a new file is not a reload
}

TEST_F(ReloaderTest, WatchModeRestartsOnAnyChangeOfAWatchedFile)
{
    write("app.ts", "1");
    // A reloader lives for the process, and so must what it calls.
    auto& log = *new logger::Log;
    auto& resolver = *new Resolver(log, ResolverOptions::runtime());
    auto& sink = *new Sink;
    Reloader* reloader = Reloader::enable(resolver, path("app.ts"), ReloadMode::watch, sink.hooks());
    ASSERT_TRUE(reloader->watcher()->add_file(path("app.ts"), Watcher::loader_file));
    write("app.ts", "2");
    EXPECT_TRUE(sink.wait_for_restart());
}

TEST_F(ReloaderTest, HotBatchesHandOverEightHashesPerTask)
{
    write("entry.ts", "1");
    auto& log = *new logger::Log;
    auto& resolver = *new Resolver(log, ResolverOptions::runtime());
    // Never freed, because the hook refers to it for as long as the reloader exists.
    auto& tasks = *new std::vector<std::vector<uint32_t>>;
    Reloader::Hooks hooks;
    hooks.queue_reload = [&tasks](const ReloadTask& task) { tasks.emplace_back(task.hashes, task.hashes + task.count); };
    Reloader* reloader = Reloader::enable(resolver, path("entry.ts"), ReloadMode::hot, hooks);
    Watcher* watcher = reloader->watcher();
    // The callback runs with the watcher's lock held, as the watcher thread calls it.
    std::lock_guard guard(watcher->lock);
    WatchList& list = watcher->list;
    // Indexes are counted from the current size, so entries already on the list do not matter.
    const size_t first = list.size();
    std::vector<WatchEvent> events;
    // Items f0 to f8 get a write event and f9 a metadata event, so nine hashes are queued: f0 to
    // f7 fill the first task and f8 goes alone into the second.
    for (int i = 0; i < 10; i++) {
        const std::string name = path(("f" + std::to_string(i) + ".ts").c_str());
        list.append(name, nullptr, hash::wyhash32(name), fd_none, 0, Watcher::loader_file, WatchItemKind::file);
        events.push_back({uint16_t(first + i), i < 9 ? uint8_t(watch_write) : uint8_t(watch_metadata)});
    }
    events.push_back({uint16_t(list.size() + 5), watch_write}); // beyond the list: ignored
    Reloader::on_file_update_hot(reloader, events.data(), events.size(), nullptr, events.size(), list);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].size(), 8u);
    ASSERT_EQ(tasks[1].size(), 1u);
    EXPECT_EQ(tasks[1][0], hash::wyhash32(path("f8.ts")));
    // The hook here records tasks without consuming them, so both still count as pending.
    EXPECT_EQ(reloader->pending_reloads.load(), 2u);
    EXPECT_EQ(list.count[first + 9], 1u); // metadata only raises the count

    // A deleted file is queued and leaves the list at the end of the batch.
    const WatchEvent gone[] = {{uint16_t(first + 2), watch_delete}};
    const size_t before = list.size();
    Reloader::on_file_update_hot(reloader, gone, 1, nullptr, 1, list);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[2], std::vector<uint32_t> {hash::wyhash32(path("f2.ts"))});
    EXPECT_EQ(list.size(), before - 1);
    // A negative index means that the hash is not on the list.
    EXPECT_LT(list.index_of(hash::wyhash32(path("f2.ts"))), 0);
}

TEST(ReloaderClearTerminal, FollowsTheSwitchThenTheColours)
{
    // The switch wins over the colours: "1" gives false although colours are on, and "false" gives
    // true although they are off. When it is not set, the answer is the colours flag itself.
    const struct {
        const char* value; // null: not set
        bool colors;
        bool clear;
    } cases[] = {
        {nullptr, true, true}, {nullptr, false, false}, {"1", true, false},  {"true", false, false},
        {"0", true, true},     {"false", false, true},  {"", true, true},    {"off", false, true},
    };
    for (const auto& c : cases) {
        EnvMap env;
        if (c.value)
            env.put("KIV_CONFIG_NO_CLEAR_TERMINAL_ON_RELOAD", c.value);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(Reloader::clear_terminal_flag(env, c.colors), c.clear);
    }
}


TEST(TestChangedTrigger, WritesEveryPathOnItsLine)
{
    char dir[] = "/tmp/kiv-trigger-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string trigger = std::string(dir) + "/trigger";
    // The target file and the paths are kept between calls: set_up stores them and write uses what
    // was stored last.
    test_changed_trigger::set_up(trigger, {});
    test_changed_trigger::write();
    EXPECT_NE(::access(trigger.c_str(), F_OK), 0);  // no paths: nothing written
    // These 28 bytes outlast the 24 bytes of the new text, so a write that did not truncate would
    // leave a tail for the comparison below to catch.
    std::ofstream(trigger) << "old contents that are longer";
    test_changed_trigger::set_up(trigger, { "/a/b.test.ts", "/c.test.ts" });
    test_changed_trigger::write();
    std::stringstream text;
    text << std::ifstream(trigger).rdbuf();
    EXPECT_EQ(text.str(), "/a/b.test.ts\n/c.test.ts\n");
    // Replaces the stored file name and paths before the directory goes away.
    test_changed_trigger::set_up("", {});
    std::system((std::string("rm -rf ") + dir).c_str());
}

} // namespace
} // namespace kiv::resolver
