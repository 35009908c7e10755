/*
 * Checks the bookkeeping for child processes and the small helpers used when spawning them. The
 * set tests build SpawnedProcess records by hand, some with the pid of a real forked child, and
 * follow their reference counts, their holds on the socket loop and the signals sent. The helper
 * tests run script snippets through the serialization mode parser, and pass real descriptors to
 * the reader that turns a file into a Uint8Array. Ownership is the common thread: who drops the
 * last reference, and who closes the descriptor.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "vm/process/live_child_processes.h"
#include "vm/process/process_object.h"
#include "vm/process/spawn_helpers.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

// The child blocks in pause() until a signal ends it, so the caller has to signal it and then reap
// it with waitpid.
pid_t sleeping_child()
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::pause();
        ::_exit(0);
    }
    return pid;
}

TEST(LiveChildProcesses, InsertingTwiceIsOneMemberWithTwoReferences)
{
    LiveChildProcesses set;
    auto* process = new SpawnedProcess();
    set.insert(process);
    set.insert(process);
    EXPECT_EQ(set.count(), 1u);
    // One reference from creation and one from each insert make 1 + 2 = 3, though the set has one
    // member.
    EXPECT_EQ(process->ref_count.load(), 3u);
    set.remove(process);
    EXPECT_FALSE(set.contains(process));
    // remove() gives back a single reference, so 3 becomes 2 even though insert ran twice.
    EXPECT_EQ(process->ref_count.load(), 2u);
    set.remove(process);  // not a member: left alone
    EXPECT_EQ(process->ref_count.load(), 2u);
    // The two references left are the one from creation and the one the second insert took.
    SpawnedProcess::deref(process);
    SpawnedProcess::deref(process);
}

TEST(LiveChildProcesses, KillAllSignalsRunningChildrenAndCountsTheGone)
{
    SocketLoop* loop = SocketLoop::create();
    ASSERT_NE(loop, nullptr);
    pid_t running = sleeping_child();
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);  // reaped: its pid answers ESRCH

    struct Row {
        pid_t pid;
        SpawnedProcess::Status status;
        SpawnedProcess::Poller poller;
    };
    // The first three rows make up the expected result of 3. The row with pid 0 counts but must
    // not reach kill(), because kill(0, SIGTERM) would signal the whole process group, this test
    // included. The last row shares the live child's pid, but its status is already exited.
    const Row rows[] = {
        { running, SpawnedProcess::Status::running, SpawnedProcess::Poller::waiter_thread },  // SIGTERM
        { gone, SpawnedProcess::Status::running, SpawnedProcess::Poller::waiter_thread },     // ESRCH counts
        { 0, SpawnedProcess::Status::running, SpawnedProcess::Poller::detached },             // no signal
        { running, SpawnedProcess::Status::exited, SpawnedProcess::Poller::waiter_thread },   // not counted
    };
    LiveChildProcesses set;
    for (const Row& row : rows) {
        auto* process = new SpawnedProcess();
        process->pid = row.pid;
        process->status = row.status;
        // A waiter row takes a real hold on the loop, which raises both counters by one. The
        // detached row sets its field and holds nothing, so four rows give counters of 3.
        if (row.poller == SpawnedProcess::Poller::waiter_thread)
            process->hold_loop_for_waiter(*loop);
        else
            process->poller = row.poller;
        set.insert(process);
        SpawnedProcess::deref(process);  // the set holds the last reference
    }
    EXPECT_EQ(loop->num_polls, 3u);
    EXPECT_EQ(loop->active, 3u);
    EXPECT_EQ(set.kill_all(), 3u);
    EXPECT_EQ(set.count(), 0u);
    // Every record went with its last reference and gave its hold on the loop back.
    EXPECT_EQ(loop->num_polls, 0u);
    EXPECT_EQ(loop->active, 0u);
    int status = 0;
    // Without WNOHANG this blocks until the signal has ended the child, so the status is final
    // when it is read.
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    loop->destroy();
}

TEST(LiveChildProcesses, ReleaseAllDropsReferencesWithoutSignals)
{
    pid_t child = sleeping_child();
    LiveChildProcesses set;
    auto* kept = new SpawnedProcess();
    kept->pid = child;
    kept->poller = SpawnedProcess::Poller::file_poll;  // no poll made: nothing to deinitialise
    set.insert(kept);
    // These 300 records have no reference but the set's once the loop body ends. With the kept
    // one, 301 members have to be let go in one call.
    for (int i = 0; i < 300; ++i) {
        auto* process = new SpawnedProcess();
        set.insert(process);
        SpawnedProcess::deref(process);
    }
    set.release_all();
    EXPECT_EQ(set.count(), 0u);
    // The kept record had two references, the test's and the set's, so it can still be read here
    // after the set gave its own back.
    EXPECT_EQ(kept->ref_count.load(), 1u);
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0);  // still running
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    SpawnedProcess::deref(kept);
}

class SpawnHelpersTest : public vm_test::ScriptVmTest {
protected:

    // A file of `size` bytes (byte i is i % 251), opened for reading and writing.
    int file_of(size_t size)
    {
        // mkstemp writes the final name over the X's, so the path must be a writable array. The
        // file is unlinked at once and lives on through its descriptor until that is closed.
        char path[] = "/tmp/kiv-read-fd-XXXXXX";
        int fd = ::mkstemp(path);
        ::unlink(path);
        std::string bytes(size, '\0');
        // With a period of 251 the pattern does not line up with blocks of a power of two: byte
        // 4096 holds 80, not 0, so a block in the wrong place shows.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        // The write leaves the file offset at the end, and it is not moved back. The reader under
        // test therefore gets a descriptor positioned at `size` and must still return the file
        // from byte 0.
        EXPECT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
        return fd;
    }
};

TEST_F(SpawnHelpersTest, SerializationModeIsAnExactName)
{
    // A String object is accepted like a plain string, but an object that merely has a toString
    // method is not. Other case and a trailing space do not match either. An unknown value is not
    // an error: the result is present and says not_given.
    const struct {
        const char* source;
        SerializationMode mode;
    } rows[] = {
        { "'advanced'", SerializationMode::advanced },
        { "'json'", SerializationMode::json },
        { "new String('json')", SerializationMode::json },
        { "'JSON'", SerializationMode::not_given },
        { "'json '", SerializationMode::not_given },
        { "undefined", SerializationMode::not_given },
        { "1", SerializationMode::not_given },
        { "({ toString() { return 'json'; } })", SerializationMode::not_given },
    };
    for (const auto& row : rows) {
        auto mode = parse_serialization_mode(bridge::encode(eval(row.source)), global);
        ASSERT_TRUE(mode.has_value()) << row.source;
        EXPECT_EQ(*mode, row.mode) << row.source;
    }
}

TEST_F(SpawnHelpersTest, ReadFdGivesTheWholeFileAndClosesIt)
{
    // The sizes cover an empty file and both sides of the mapping threshold: one byte below,
    // exactly on it and three above.
    for (size_t size : { size_t(0), size_t(1), size_t(70000), size_t(read_fd_map_threshold - 1), size_t(read_fd_map_threshold), size_t(read_fd_map_threshold + 3) }) {
        int fd = file_of(size);
        JSC::JSValue value = bridge::decode(read_fd_into_buffer(fd, global));
        auto* array = JSC::jsDynamicCast<JSC::JSUint8Array*>(value);
        ASSERT_NE(array, nullptr) << size;
        ASSERT_EQ(array->length(), size);
        bool same = true;
        // Samples every 4093rd byte to keep large files quick. For 70000 bytes that is 18 samples,
        // the last at index 69581, so the final byte needs its own check below.
        for (size_t i = 0; i < size && same; i += 4093)
            same = array->typedVector()[i] == static_cast<uint8_t>(i % 251);
        // An empty file has no last byte, and size - 1 would wrap around to a huge index.
        if (size)
            same = same && array->typedVector()[size - 1] == static_cast<uint8_t>((size - 1) % 251);
        EXPECT_TRUE(same) << size;
        errno = 0;
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << size;  // taken and closed
    }
}

TEST_F(SpawnHelpersTest, ReadFdOfAReadOnlyFileLeavesTheFileAsItWas)
{
    // Below and above the mapping threshold: a descriptor opened for reading only, and a buffer
    // written to afterwards.
    for (size_t size : { size_t(70000), size_t(read_fd_map_threshold), size_t(read_fd_map_threshold + 3) }) {
        char path[] = "/tmp/kiv-read-fd-ro-XXXXXX";
        int writer = ::mkstemp(path);
        ASSERT_GE(writer, 0);
        std::string bytes(size, 'a');
        ASSERT_EQ(::write(writer, bytes.data(), size), static_cast<ssize_t>(size));
        // The second descriptor cannot write, while `writer` stays open to look at the file
        // afterwards.
        int fd = ::open(path, O_RDONLY);
        ASSERT_GE(fd, 0);
        JSC::JSValue value = bridge::decode(read_fd_into_buffer(fd, global));
        auto* array = JSC::jsDynamicCast<JSC::JSUint8Array*>(value);
        ASSERT_NE(array, nullptr) << size;
        ASSERT_EQ(array->length(), size);
        EXPECT_EQ(array->typedVector()[size - 1], 'a') << size;
        // The buffer must be writable and private even here. If it shared its pages with the file,
        // this store would show up in the file.
        array->typedVector()[0] = 'b';
        char first = 0;
        // pread takes its own offset, so it does not matter that the earlier write left `writer`
        // at the end.
        EXPECT_EQ(::pread(writer, &first, 1, 0), 1);
        EXPECT_EQ(first, 'a') << size;
        ::close(writer);
        ::unlink(path);
    }
}

TEST_F(SpawnHelpersTest, ReadFdOfABadDescriptorThrowsTheFstatError)
{
    // Failure has two parts: the returned value is the empty one, and the exception is left
    // pending on the VM.
    EXPECT_EQ(read_fd_into_buffer(987654, global), js_value::empty);
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    ASSERT_TRUE(scope.exception());
    JSC::JSObject* error = scope.exception()->value().getObject();
    // The exception is cleared before the properties are read, since those reads and string
    // conversions go through the engine and expect none pending.
    scope.clearException();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->get(global, JSC::Identifier::fromString(global->vm(), "syscall"_s)).toWTFString(global).utf8().data()), "fstat");
    EXPECT_EQ(std::string(error->get(global, JSC::Identifier::fromString(global->vm(), "code"_s)).toWTFString(global).utf8().data()), "EBADF");
}

TEST_F(SpawnHelpersTest, ReadFdNeverClosesStandardStreams)
{
    // Standard input becomes a small file for the call; the helper must leave it open.
    int fd = file_of(5);
    // The original input is saved first, because dup2 below replaces descriptor 0 for the whole
    // process.
    int copy = ::dup(0);  // -1 when the run has no standard input
    ASSERT_EQ(::dup2(fd, 0), 0);
    ::close(fd);
    JSC::JSValue value = bridge::decode(read_fd_into_buffer(0, global));
    EXPECT_TRUE(value.isObject());
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
    // Puts descriptor 0 back as it was, closed if it was closed before, so that later tests are
    // not affected.
    if (copy >= 0) {
        ::dup2(copy, 0);
        ::close(copy);
    } else {
        ::close(0);
    }
}

}  // namespace
}  // namespace kiv
