/*
 * Runs ReadFileTask on real files, a directory, a missing path and a slow pipe, and compares
 * content and error fields. The tests fill in a task, and read_whole starts it and blocks until
 * the completion callback fulfils a promise, so the asynchronous read can be checked like a plain
 * call. Files live in a temporary directory made for the test and removed after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>

#include "vm/io/file_read_task.h"

namespace kiv {
namespace {

// Copies of the task's results. On success code is empty, which is what the table's "" stands for.
struct Outcome {
    std::string content;
    std::string code;
    std::string message;
    std::string syscall;
};

// Runs one read to completion (the task's completion runs on the worker that finished it).
Outcome read_whole(ReadFileTask& task)
{
    std::promise<void> finished;
    // The callback captures nothing, so the promise travels through context. Both are set before
    // start, since a worker may finish the read at once.
    task.on_complete = [](ReadFileTask*, void* context) { static_cast<std::promise<void>*>(context)->set_value(); };
    task.context = &finished;
    auto ready = finished.get_future();
    ReadFileTask::start(&task);
    EXPECT_EQ(ready.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Read after the future is ready: fulfilling the promise makes what the worker wrote before it
    // visible to this thread.
    return { task.result, task.system_error.code, task.system_error.message, task.system_error.syscall };
}

class ReadFileTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and dir is
        // copied from it afterwards.
        char pattern[] = "/tmp/read-file-task-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = dir + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
        return path;
    }
    std::string dir;
};

TEST_F(ReadFileTaskTest, FilesAndFailures)
{
    // 300 KiB is 75 blocks of 4096 bytes. The first byte of a block is a letter, 'a' for block 0,
    // 'b' for block 1 and 'a' again for block 26, so swapped neighbours or a lost block change the
    // content.
    std::string big(300 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + (i / 4096) % 26);
    struct Case {
        const char* name;
        std::string content;  // written when the path is a file of ours
        uint64_t offset;
        // Counts bytes from the offset; UINT64_MAX means no limit. "hello world" gives "world"
        // from offset 6 and "hello" with limit 5.
        uint64_t limit;
        std::string want;
        const char* code;
    };
    const Case cases[] = {
        { "small", "hello", 0, UINT64_MAX, "hello", "" },
        { "big", big, 0, UINT64_MAX, big, "" },
        { "empty", "", 0, UINT64_MAX, "", "" },
        { "limit0", "hello", 0, 0, "", "" },
        { "limited", "hello world", 0, 5, "hello", "" },
        { "offset", "hello world", 6, UINT64_MAX, "world", "" },
    };
    for (const Case& c : cases) {
        ReadFileTask task;
        task.path = write(c.name, c.content);
        task.store.offset = c.offset;
        task.limit = c.limit;
        Outcome outcome = read_whole(task);
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_EQ(outcome.content.size(), c.want.size()) << c.name;
        // Compared as a bool so that a failure on the big file does not print 300 KiB twice.
        EXPECT_TRUE(outcome.content == c.want) << c.name;
        // The time is filled in even when no byte is delivered, as for the empty file and for
        // limit 0.
        EXPECT_NE(task.store.last_modified_ms, 0u) << c.name;
    }

    ReadFileTask directory;
    directory.path = dir;
    Outcome outcome = read_whole(directory);
    EXPECT_EQ(outcome.code, "EISDIR");
    EXPECT_EQ(outcome.message, "Directories cannot be read like files");
    EXPECT_EQ(outcome.syscall, "read");
    EXPECT_EQ(AnyError::name(directory.error), "EISDIR");

    ReadFileTask missing;
    missing.path = dir + "/missing";
    outcome = read_whole(missing);
    EXPECT_EQ(outcome.code, "ENOENT");
    EXPECT_EQ(outcome.syscall, "open");
    EXPECT_TRUE(outcome.content.empty());
}

TEST_F(ReadFileTaskTest, SlowPipeIsReadWholeAcrossParks)
{
    int fds[2];
    // Non-blocking, so reading the empty pipe fails at once instead of holding the worker, and the
    // task has to wait for readiness.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::string want;
    // The pauses let the reader drain the pipe between pieces. Closing the write end after the
    // last one gives the end of file that completes the read.
    std::thread writer([&] {
        for (int i = 0; i < 5; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::string piece = "piece " + std::to_string(i) + "\n";
            ASSERT_EQ(::write(fds[1], piece.data(), piece.size()), ssize_t(piece.size()));
        }
        ::close(fds[1]);
    });
    for (int i = 0; i < 5; i++)
        want += "piece " + std::to_string(i) + "\n";
    ReadFileTask task;
    task.given_fd = fds[0];
    task.store.is_file_store = false;
    Outcome outcome = read_whole(task);
    writer.join();
    EXPECT_EQ(outcome.code, "");
    EXPECT_EQ(outcome.content, want);
    EXPECT_EQ(task.fd, fds[0]) << "a descriptor the caller gave stays open";
    ::close(fds[0]);
}

}
}
