#include "sys/progress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

// A pipe in place of the terminal, read back without blocking.
class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override
    {
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

    // Started as `start` does, drawing into the pipe. Time-based draws are put off for an hour so
    // that a slow machine cannot add one; the tests that want them say so.
    ProgressNode& start(Progress& progress, std::string_view name, size_t total, bool escapes)
    {
        ProgressNode& root = progress.start(name, total);
        progress.terminal = m_pipe[1];
        progress.escape_sequences = escapes;
        progress.initial_delay_ns = hour;
        return root;
    }

    static constexpr uint64_t hour = 3600000000000ull;

    std::string drain()
    {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_pipe[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(n));
        return out;
    }

    int m_pipe[2] = { -1, -1 };
};

TEST_F(ProgressTest, DefaultStateDrawsNothing)
{
    Progress progress;
    EXPECT_TRUE(progress.done);
    EXPECT_FALSE(progress.terminal);
    EXPECT_FALSE(progress.timer);
    EXPECT_EQ(progress.refresh_rate_ns, 50000000u);
    EXPECT_EQ(progress.initial_delay_ns, 500000000u);
    progress.maybe_refresh();
    progress.try_refresh();
    EXPECT_EQ(progress.columns_written, 0u);
}

TEST_F(ProgressTest, LineForms)
{
    struct Case {
        const char* name;
        size_t total;
        size_t completed;
        ProgressNode::Unit unit;
        const char* line;
    } cases[] = {
        { "Resolving", 20, 2, ProgressNode::Unit::items, "Resolving [3/20] " },
        { "Resolving", 20, 2, ProgressNode::Unit::files, "Resolving [3/20 files] " },
        { "Resolving", 0, 0, ProgressNode::Unit::items, "Resolving... " },
        { "Resolving", 0, 4, ProgressNode::Unit::items, "Resolving [5] " },
        { "Copying", 0, 4, ProgressNode::Unit::files, "Copying [5 files] " },
        { "", 0, 7, ProgressNode::Unit::items, "" },
        { "", 9, 0, ProgressNode::Unit::items, "[1/9] " },
    };
    for (const auto& c : cases) {
        Progress progress;
        ProgressNode& root = start(progress, c.name, c.total, true);
        root.completed_items = c.completed;
        root.unit = c.unit;
        progress.try_refresh();
        EXPECT_EQ(drain(), c.line) << c.name;
        EXPECT_EQ(progress.columns_written, std::string_view(c.line).size());
    }
}

TEST_F(ProgressTest, ChainFollowsTheRecentlyUpdatedChild)
{
    Progress progress;
    ProgressNode& root = start(progress, "Resolving", 0, true);
    ProgressNode child(root, "pkg");
    child.completed_items = 4;
    child.activate();
    progress.try_refresh();
    EXPECT_EQ(drain(), "Resolving... pkg [5] ");

    ProgressNode grandchild(child, "deep");
    grandchild.activate();
    progress.try_refresh();
    std::string second = drain();
    // Back over the 21 bytes of the first line, erase, then the longer chain ending in an ellipsis.
    EXPECT_EQ(second, "\x1b[21D\x1b[0KResolving... pkg [5] deep... ");
}

TEST_F(ProgressTest, WithoutEscapeSequencesEachDrawStartsANewLine)
{
    Progress progress;
    ProgressNode& root = start(progress, "Installing", 3, false);
    progress.try_refresh();
    root.completed_items = 1;
    progress.try_refresh();
    EXPECT_EQ(drain(), "Installing [1/3] \nInstalling [2/3] ");
    root.end();
    EXPECT_EQ(drain(), "\n");
}

TEST_F(ProgressTest, OverlongLineIsCutTo100BytesEndingInEllipsis)
{
    Progress progress;
    std::string name(150, 'n');
    ProgressNode& root = start(progress, name, 5, true);
    progress.try_refresh();
    std::string line = drain();
    ASSERT_EQ(line.size(), 100u);
    EXPECT_EQ(line.substr(0, 96), std::string(96, 'n'));
    EXPECT_EQ(line.substr(96), "... ");
    EXPECT_EQ(progress.columns_written, 100u);

    // The second draw's cursor sequence is inside the 100 bytes; the rest of the line is cut.
    progress.try_refresh();
    line = drain();
    ASSERT_EQ(line.size(), 100u);
    EXPECT_EQ(line.substr(0, 10), "\x1b[100D\x1b[0K");
    EXPECT_EQ(line.substr(96), "... ");
    EXPECT_EQ(progress.columns_written, 90u);
    (void)root;
}

TEST_F(ProgressTest, RateLimit)
{
    constexpr uint64_t second = 1000000000;
    Progress progress;
    ProgressNode& root = start(progress, "Task", 10, true);
    progress.initial_delay_ns = 500000000;
    // A start that lies ahead of the clock reads as 0 ns elapsed: inside the first 500 ms only
    // explicit refreshes draw.
    *progress.timer += 10 * second;
    root.complete_one();
    progress.maybe_refresh();
    EXPECT_EQ(drain(), "");
    progress.try_refresh();
    EXPECT_EQ(drain(), "Task [2/10] ");
    EXPECT_EQ(progress.last_refresh, 0u);

    // A start a minute back: the next refresh point draws.
    *progress.timer -= 10 * second + 60 * second;
    root.complete_one();
    EXPECT_EQ(drain(), "\x1b[12D\x1b[0KTask [3/10] ");
    EXPECT_GE(progress.last_refresh, 60 * second);
    // Within the refresh rate of the last draw nothing is drawn.
    progress.refresh_rate_ns = hour;
    root.complete_one();
    EXPECT_EQ(drain(), "");
    // A last draw that lies in the future (the clock is behind it) draws nothing either.
    progress.refresh_rate_ns = 50000000;
    progress.last_refresh += hour;
    root.complete_one();
    EXPECT_EQ(drain(), "");
    // Once the rate has passed, the line is drawn again with every count so far.
    progress.last_refresh -= hour + 100000000;
    root.complete_one();
    EXPECT_EQ(drain(), "\x1b[12D\x1b[0KTask [6/10] ");
}

TEST_F(ProgressTest, RefreshSkipsWhileAnotherThreadDraws)
{
    Progress progress;
    start(progress, "Busy", 2, true);
    progress.update_lock.lock();
    std::thread other([&] { progress.try_refresh(); });
    other.join();
    progress.update_lock.unlock();
    EXPECT_EQ(drain(), "");
}

TEST_F(ProgressTest, EndingAChildUnlinksItBeforeTheParentCounts)
{
    Progress progress;
    ProgressNode& root = start(progress, "Root", 0, true);
    ProgressNode first(root, "first");
    ProgressNode second(root, "second");
    first.activate();
    second.activate();
    // `first` is not the recently updated child: the link stays on `second`.
    first.end();
    EXPECT_EQ(root.recently_updated_child.load(), &second);
    EXPECT_EQ(root.completed_items, 1u);
    second.end();
    EXPECT_EQ(root.recently_updated_child.load(), nullptr);
    EXPECT_EQ(root.completed_items, 2u);
}

TEST_F(ProgressTest, EndingTheRootErasesTheLine)
{
    Progress progress;
    ProgressNode& root = start(progress, "Linking", 4, true);
    ProgressNode child(root, "step", 3);
    child.activate();
    progress.try_refresh();
    std::string first = drain();
    EXPECT_EQ(first, "Linking [1/4] step [1/3] ");
    child.end();
    root.end();
    EXPECT_TRUE(progress.done);
    EXPECT_EQ(drain(), "\x1b[25D\x1b[0K");
    EXPECT_EQ(progress.columns_written, 0u);
    // Nothing is left to erase.
    progress.try_refresh();
    EXPECT_EQ(drain(), "");
}

TEST_F(ProgressTest, LogPrintsAfterTheLineAndRestartsIt)
{
    Progress progress;
    start(progress, "Fetching", 2, true);
    progress.log("warn: %s\n", "slow mirror");
    EXPECT_EQ(drain(), "Fetching [1/2] warn: slow mirror\n");
    EXPECT_EQ(progress.columns_written, 0u);
    progress.try_refresh();
    EXPECT_EQ(drain(), "Fetching [1/2] ");
}

TEST_F(ProgressTest, ConcurrentUpdatesCountEveryItem)
{
    Progress progress;
    ProgressNode& root = start(progress, "Work", 0, true);
    // Every refresh point may draw, so the workers race for the lock.
    progress.initial_delay_ns = 0;
    progress.refresh_rate_ns = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++) {
        workers.emplace_back([&] {
            ProgressNode child(root, "worker");
            child.activate();
            for (int i = 0; i < 500; i++)
                child.complete_one();
            child.end();
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(root.completed_items, 4u);
    EXPECT_EQ(root.recently_updated_child.load(), nullptr);
    root.end();
    drain();
}

// Standard error as a terminal: `start` turns escape sequences on and draws on descriptor 2.
TEST(Progress, StartOnATerminalUsesEscapeSequences)
{
    int leader, follower;
    ASSERT_EQ(openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
    int saved = dup(2);
    ASSERT_GE(saved, 0);
    dup2(follower, 2);
    Progress progress;
    ProgressNode& root = progress.start("Building", 2);
    progress.initial_delay_ns = 3600000000000ull;
    bool escapes = progress.escape_sequences;
    Fd terminal = progress.terminal.value_or(-1);
    progress.try_refresh();
    root.end();
    dup2(saved, 2);
    close(saved);
    close(follower);
    EXPECT_TRUE(escapes);
    EXPECT_EQ(terminal, 2);
    std::string out;
    char buffer[256];
    fcntl(leader, F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(leader, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(leader);
    EXPECT_EQ(out, "Building [1/2] \x1b[15D\x1b[0K");
}

TEST(Progress, LogBeforeStartGoesToStandardError)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
    int saved = dup(2);
    dup2(pipe_fds[1], 2);
    Progress progress;
    progress.log("note: %d\n", 42);
    dup2(saved, 2);
    close(saved);
    char buffer[64];
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "note: 42\n");
    EXPECT_FALSE(progress.terminal);
    EXPECT_TRUE(progress.done);
}

}
}
