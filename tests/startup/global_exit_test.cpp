/*
 * Checks that raising a signal ends the process by that signal, and that a reload swaps in a new
 * image. Both outcomes destroy the calling process, so each scenario runs in a child and the
 * parent judges only its end status and captured text. Descriptors 1 and 2 of the child both land
 * in that text, so ordinary output and error messages are compared as one string.
 */
#include "child_process.h"
#include "startup/crash_handler.h"
#include "sys/argv.h"
#include "sys/global.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace kiv {
namespace {

TEST(RaiseSignal, EndsByTheSignalAfterFlushing)
{
    struct Case {
        int signal;
        bool crash_handler;
    } cases[] = {
        { SIGTERM, false }, { SIGINT, true }, { SIGSEGV, true }, { SIGBUS, true }, { SIGKILL, false },
    };
    for (const Case& c : cases) {
        auto result = testing::run_in_child([&] {
            if (c.crash_handler) {
                setenv("KIV_ENABLE_CRASH_REPORTING", "0", 1);
                crash_handler::disable_core_dumps();
                crash_handler::init();
            }
            Output::init(1, 2);
            Output::write_str(true, "flushed first");
            // A fatal signal must not turn into a crash report: the handler's signals are reset.
            Global::raise_signal(int32_t(c.signal));
        });
        EXPECT_TRUE(testing::died_of(result, c.signal)) << c.signal << ": " << result.out;
        // No test code flushes, so the text can only appear if raise_signal wrote it out first.
        // For SIGKILL the output is left unchecked.
        if (c.signal != SIGKILL)
            EXPECT_EQ(result.out, "flushed first") << c.signal;
    }
    // A uint8_t argument must work like the int32_t one used above.
    auto byte = testing::run_in_child([] { Global::raise_signal(uint8_t(SIGUSR1)); });
    EXPECT_TRUE(testing::died_of(byte, SIGUSR1));
}

TEST(Reload, ReplacesTheProcessWithTheRawArguments)
{
    auto result = testing::run_in_child([] {
        // The new image is this test binary, asked to run no test at all.
        static char program[] = "startup_tests";
        static char filter[] = "--gtest_filter=NoTestHasThisName";
        static char* arguments[] = { program, filter, nullptr };
        // The count leaves out the closing nullptr, which execve needs as the end of the list.
        program_argc = 2;
        program_argv = arguments;
        Output::init(1, 2);
        Output::stdout_colors = false;
        Output::stderr_colors = true;
        Output::write_str(true, "before ");
        Global::reload_process(true, false);
    });
    EXPECT_TRUE(testing::exited_with(result, 0)) << result.out;
    // Flushed, then the terminal cleared on the coloured stream only, then the new image ran.
    EXPECT_EQ(result.out.rfind("before \x1b[2J\x1b[3J\x1b[H", 0), 0u) << result.out;
    // The count also shows that the filter argument arrived: without it the new image would have
    // selected real tests.
    EXPECT_NE(result.out.find("0 tests from 0 test suites ran"), std::string::npos);
}

TEST(Reload, OtherThreadsEndQuietlyWhileReloading)
{
    auto result = testing::run_in_child([] {
        // Linux refuses a single environment string above 32 pages, 131072 bytes with 4 KiB pages.
        // The value here has 200 * 1024 = 204800, so exec fails with errno 7.
        setenv("KIV_RELOAD_TEST_PADDING", std::string(200 * 1024, 'x').c_str(), 1);
        Output::init(1, 2);
        Output::stderr_colors = false;
        Global::reload_process(false, true);   // fails with E2BIG; the flag stays set
        Global::exit_thread_if_reloading();    // the reloading thread goes on
        // The worker leaves "worker " unflushed, so its presence in the result shows that the exit
        // call flushes before ending the thread. The join returning shows that only the thread
        // ended, not the process.
        std::thread([] {
            Output::init_thread_source();
            Output::write_str(true, "worker ");
            Global::exit_thread_if_reloading();
            Output::write_str(true, "not reached");
            Output::flush();
        }).join();
        Output::write_str(true, "joined\n");
        Output::flush();
    });
    EXPECT_TRUE(testing::exited_with(result, 0));
    EXPECT_EQ(result.out, "error: Failed to reload process: errno 7\nworker joined\n");
}

}
}
