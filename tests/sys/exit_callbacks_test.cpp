/*
 * Checks what happens when a process ends: the order of the exit callbacks, the flushing of
 * buffered output and the exit code, and also how shutdown callbacks run. The exits happen in
 * forked children, so the test process survives them. A child reports through a pipe, which the
 * parent reads to its end before it compares the collected text.
 */
#include "sys/global.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kiv {
namespace {

// Set in the child by `run_child`. Callbacks take no arguments, so they find the pipe through this
// global.
int marker_fd = -1;

// Writes straight to the descriptor, so marks appear in call order and do not depend on any output
// flush.
void mark(const char* text) { (void)!write(marker_fd, text, strlen(text)); }
void first() { mark("first "); }
void second() { mark("second "); }
void late() { mark("late "); }
void registers_late()
{
    mark("registers ");
    Global::add_exit_callback(late);
    Global::add_early_exit_callback(late);
}

// Runs `body` in a child that ends through exit(), and returns what it wrote to the marker pipe.
template<typename Body>
std::string run_child(Body body)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        marker_fd = fds[1];
        // Registered in the child alone, so the callbacks run on each path through exit(),
        // including a body that calls it itself.
        atexit(Global::run_exit_callbacks);
        body();
        exit(0);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang.
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    // The pipe is drained before waitpid; a child blocked on a full pipe could otherwise never
    // exit.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

TEST(ExitCallbacks, EarlyListThenMainListInInsertionOrder)
{
    std::string out = run_child([] {
        // The early list gives "first", then the main list gives "second first". The same function
        // may stand in both lists and runs once for each.
        Global::add_exit_callback(second);
        Global::add_exit_callback(first);
        Global::add_exit_callback(second);   // already there: runs once
        Global::add_early_exit_callback(first);
    });
    EXPECT_EQ(out, "first second first ");
}

TEST(ExitCallbacks, CallbacksRegisteredDuringTheRunAreNotRun)
{
    // `late` is added to both lists while the run is under way, yet its mark never appears.
    std::string out = run_child([] { Global::add_exit_callback(registers_late); });
    EXPECT_EQ(out, "registers ");
}

TEST(ExitCallbacks, HookFlushesTheExitingThreadsOutput)
{
    std::string out = run_child([] {
        // The body does not flush, so the text can reach the pipe only through the exit hook.
        Output::init(marker_fd, marker_fd);
        Output::write_str(true, "buffered");
    });
    EXPECT_EQ(out, "buffered");
}

TEST(ExitCallbacks, NoCallbacksStillFlushAndAThreadThatNeverPrintedFlushesNothing)
{
    EXPECT_EQ(run_child([] {
        Output::init(marker_fd, marker_fd);
        // Written in the opposite order to the expected text, so the result shows the order of
        // flushing and not of writing.
        Output::write_str(false, "err ");
        Output::write_str(true, "out");
    }), "out" "err ");   // standard output first, then standard error
    // The exiting thread never set up its writers: the main thread's buffered text is not its to flush.
    EXPECT_EQ(run_child([] {
        Output::init(marker_fd, marker_fd);
        Output::write_str(true, "main thread text");
        // The hook runs on the thread that calls exit(), while the main thread waits in join with
        // its text still buffered.
        std::thread([] { exit(0); }).join();
    }), "");
}

// Filled in the child's own memory; the body sends it through the pipe once both runs are over.
std::string shutdown_marks;
void shutdown_a() { shutdown_marks += "a "; }
void shutdown_b() { shutdown_marks += "b "; }
void shutdown_registers()
{
    shutdown_marks += "registers ";
    Global::add_shutdown_callback(shutdown_a);
}

TEST(ShutdownCallbacks, RunInOrderFromACopyAndStayRegistered)
{
    std::string out = run_child([] {
        Global::add_shutdown_callback(shutdown_b);
        Global::add_shutdown_callback(shutdown_registers);
        // This run prints "b registers" and adds `shutdown_a` to the list but not to the copy
        // being walked. The next run copies all three.
        Global::run_shutdown_callbacks();
        shutdown_marks += "| ";
        Global::run_shutdown_callbacks();   // the list is unchanged by a run, and grew during it
        mark(shutdown_marks.c_str());
    });
    EXPECT_EQ(out, "b registers | b registers a ");
}

TEST(ExitCallbacks, GlobalExitPassesTheCode)
{
    pid_t pid = fork();
    if (pid == 0)
        Global::exit(7);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}
}
