/*
 * Provokes crashes, exits and reloads in forked children, then checks each child's wait status and
 * captured output. Bodies set process-wide state, such as the current action, the colour switch or
 * the saved arguments, just before the crash; this changes only the child's copy, so the tests do
 * not affect each other. A reported crash ends in SIGTRAP. A parked exit, a failed reload and an
 * automatic restart end in other ways, and their tests check for those.
 */
#include "base/panic.h"
#include "child_process.h"
#include "startup/crash_handler.h"
#include "startup/stdio_guard.h"
#include "sys/argv.h"
#include "sys/global.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <exception>

namespace kiv::crash_handler {
namespace {

// Installs the crash handler in the child, with uploads and colours off, then runs `body`.
template<typename Body>
testing::ChildResult crash_in_child(Body body)
{
    // All of this runs after the fork, so the environment, the handlers and the output settings
    // belong to the child alone. Colours go off last, and a body that wants them turns them on
    // again.
    return testing::run_in_child([&] {
        setenv("KIV_ENABLE_CRASH_REPORTING", "0", 1);
        unsetenv("KIV_CRASH_REPORT_URL");
        disable_core_dumps();
        init();
        Output::init(1, 2);
        Output::stderr_colors = false;
        body();
    });
}

// Tests presence only. Where the order of lines matters, a test puts neighbouring lines into one
// text, so that nothing can stand between them.
bool has(const testing::ChildResult& result, std::string_view text) { return result.out.find(text) != std::string::npos; }

TEST(CrashHandler, UnreachableIsItsOwnReasonAndTheProcessDiesOfSigtrap)
{
    auto exact = crash_in_child([] { panic_impl("reached unreachable code", nullptr, 0); });
    EXPECT_TRUE(testing::died_of(exact, SIGTRAP));
    EXPECT_TRUE(has(exact, "\npanic: reached unreachable code\n")) << exact.out;
    EXPECT_TRUE(has(exact, "A1\n"));   // reason digit 1, no payload
    // Not on the recorded main thread (none recorded): no "(main thread)".
    EXPECT_FALSE(has(exact, "(main thread)"));

    // The message's own newline is kept, and the one that ends the panic line follows it, hence
    // two in a row.
    auto with_newline = crash_in_child([] { panic_impl("reached unreachable code\n", nullptr, 0); });
    EXPECT_TRUE(has(with_newline, "\npanic: reached unreachable code\n\n"));
}

TEST(CrashHandler, MainThreadIsMarked)
{
    auto result = crash_in_child([] {
        // The mark depends on the recorded id matching the panicking thread, so the child records
        // its own id.
        main_thread_id.store(current_thread_id());
        kiv::panic_with_message("on the main thread");
    });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    EXPECT_TRUE(has(result, "\npanic(main thread): on the main thread\n"));
}

TEST(CrashHandler, ActionLine)
{
    // The first field selects the wording: 0 is parsing, 7 is loading a native module, and 3
    // prints no action line, so "oh no" directly follows the panic line.
    auto parsing = crash_in_child([] {
        current_action() = { 0, "/src/a.ts" };
        kiv::panic_with_message("x");
    });
    EXPECT_TRUE(has(parsing, "panic: x\nCrashed while parsing /src/a.ts\noh no: "));
    auto silent = crash_in_child([] {
        current_action() = { 3, "/src/a.ts" };
        kiv::panic_with_message("x");
    });
    EXPECT_TRUE(has(silent, "panic: x\noh no: "));
    auto native = crash_in_child([] {
        current_action() = { 7, "/lib/addon.node" };
        kiv::panic_with_message("x");
    });
    EXPECT_TRUE(has(native, "Crashed while loading native module: /lib/addon.node\n"));
}

TEST(CrashHandler, CrashInsideTheReportIsTheShortNestedForm)
{
    // A slot being changed makes the action line itself panic.
    auto result = crash_in_child([] {
        current_action() = { -2, {} };
        kiv::panic_with_message("first");
    });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    // The first panic line is already out when the action line fails. The nested panic adds its
    // message and the closing line and skips the rest of the report, so no "oh no" summary
    // appears.
    EXPECT_TRUE(has(result, "panic: first\n\npanic: crash handler: the current action was being changed\npanicked during a panic. Aborting.\n"));
    EXPECT_FALSE(has(result, "oh no"));
}

TEST(CrashHandler, NativePluginAndUnsupportedUvNotes)
{
    auto plugin = crash_in_child([] {
        set_current_native_plugin("my-plugin");
        kiv::panic_with_message("x");
    });
    EXPECT_TRUE(has(plugin, "\nKiv has encountered a crash while running the \x1b[31m\x1b[2m\"my-plugin\"\x1b[0m native plugin.\n\nThis indicates either a bug in the native plugin or in Kiv.\n"));
    // The same note appears a second time as the summary, in the place where other crashes say
    // "Kiv has crashed."
    EXPECT_TRUE(has(plugin, "oh no: Kiv has encountered a crash while running the \x1b[31m\x1b[2m\"my-plugin\"\x1b[0m native plugin.\n\nTo send"));

    auto uv = crash_in_child([] { unsupported_uv_function("uv_fs_poll_start"); });
    EXPECT_TRUE(testing::died_of(uv, SIGTRAP));
    EXPECT_TRUE(has(uv, "the \x1b[31muv_fs_poll_start\x1b[0m libuv function."));
    EXPECT_TRUE(has(uv, "panic: unsupported uv function: uv_fs_poll_start\n"));
    EXPECT_FALSE(has(uv, "oh no"));   // the note stands in for the summary

    // The prefix "unsupported uv function: " takes 25 bytes, so 231 of the 400 letters fit and the
    // rest are cut off.
    auto long_name = crash_in_child([] {
        static std::string name(400, 'n');
        unsupported_uv_function(name.c_str());
    });
    // The 256-byte message buffer keeps all 256 bytes that fit.
    EXPECT_TRUE(has(long_name, "panic: unsupported uv function: " + std::string(256 - 25, 'n') + "\n"));
}

TEST(CrashHandler, SegfaultReportsTheFaultAddress)
{
    // The volatile store keeps the compiler from dropping the write. Address 0x1f lies in the
    // unmapped first page, so the write raises SIGSEGV; dying of SIGTRAP instead shows that the
    // handler ran and ended the process itself.
    auto result = crash_in_child([] { *reinterpret_cast<volatile int*>(uintptr_t(0x1f)) = 1; });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    EXPECT_TRUE(has(result, "panic: Segmentation fault at address 0x1F\n"));
    EXPECT_TRUE(result.out.starts_with(std::string(60, '=') + "\n"));
}

TEST(CrashHandler, TerminateGoesThroughThePanicHook)
{
    // The default terminate handler would abort with SIGABRT and print no report, so SIGTRAP shows
    // that init() put its own in place.
    auto result = crash_in_child([] { std::terminate(); });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    EXPECT_TRUE(has(result, "panic: std::terminate called\n"));
    EXPECT_TRUE(has(result, "oh no: Kiv has crashed."));
}

// With colours the crash path writes the cyan sequence before the link's leading space, the panic
// hook after it.
TEST(CrashHandler, ColouredLinkLines)
{
    auto crash = crash_in_child([] {
        Output::stderr_colors = true;
        kiv::panic_with_message("coloured");
    });
    EXPECT_TRUE(testing::died_of(crash, SIGTRAP));
    EXPECT_TRUE(has(crash, "\n\n\x1b[36m https://")) << crash.out;
    EXPECT_TRUE(has(crash, "\x1b[0m\n"));

    auto hook = crash_in_child([] {
        Output::stderr_colors = true;
        std::terminate();
    });
    EXPECT_TRUE(testing::died_of(hook, SIGTRAP));
    EXPECT_TRUE(has(hook, "\x1b[31mpanic\x1b[0m: std::terminate called\n")) << hook.out;
    EXPECT_TRUE(has(hook, "\n\n \x1b[36mhttps://")) << hook.out;
}

TEST(CrashHandler, ExitWhileCrashingParks)
{
    // With a crash under way elsewhere, an orderly exit never returns and never flushes.
    auto result = testing::run_in_child([] {
        // A nonzero count stands for a crash on another thread. The alarm has to be set before the
        // exit, which does not come back: its default action kills the child after a second, and
        // only then does the parent's read reach end of file.
        kiv::crash_handler::crashing_threads.store(1);
        alarm(1);
        Output::init(1, 2);
        Output::write_str(true, "never flushed");
        Global::exit(0);
    });
    EXPECT_TRUE(testing::died_of(result, SIGALRM));
    EXPECT_EQ(result.out, "");
}

TEST(Reload, FailedExecveIsReported)
{
    auto returning = testing::run_in_child([] {
        // One environment string above the kernel's 128 KiB limit makes execve fail with E2BIG.
        setenv("KIV_RELOAD_TEST_PADDING", std::string(200 * 1024, 'x').c_str(), 1);
        Output::init(1, 2);
        Output::stderr_colors = false;
        // With true as the second argument a failed reload prints an error and returns, so the
        // lines after it run; with false, as in the second child, it is fatal and ends in SIGABRT.
        // Errno 7 is E2BIG.
        Global::reload_process(false, true);
        Output::write_str(false, "returned\n");
        // The child leaves through _exit right after the body, so buffered text has to be written
        // out here.
        Output::flush();
    });
    EXPECT_TRUE(testing::exited_with(returning, 0));
    EXPECT_EQ(returning.out, "error: Failed to reload process: errno 7\nreturned\n");
    EXPECT_TRUE(Global::is_reloading() == false);

    auto fatal = testing::run_in_child([] {
        setenv("KIV_RELOAD_TEST_PADDING", std::string(200 * 1024, 'x').c_str(), 1);
        Global::reload_process(false, false);
    });
    EXPECT_TRUE(testing::died_of(fatal, SIGABRT));
    EXPECT_EQ(fatal.out, "panic: Unexpected error while reloading: errno 7\n");
}

}
}

namespace kiv::crash_handler {
namespace {

TEST(CrashHandler, BindingPanicWithNullMessageIsEmpty)
{
    // The null pointer outweighs the length of 12: the message counts as empty and nothing is
    // read.
    auto result = crash_in_child([] { Kiv__panic(nullptr, 12); });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    EXPECT_TRUE(has(result, "\npanic: \n"));
    auto invalid = crash_in_child([] { Kiv__panic("bad \xff", 5); });
    EXPECT_TRUE(has(invalid, "\npanic: bad \xef\xbf\xbd\n"));
}

}
}

namespace kiv::crash_handler {
namespace {

// Uses at least 256 bytes of stack per level. The addition after the call and the volatile array
// keep the compiler from turning the recursion into a loop, which would never overflow.
__attribute__((noinline)) int recurse_for_ever(volatile int* depth)
{
    volatile char frame[256];
    frame[0] = char(*depth);
    ++*depth;
    return recurse_for_ever(depth) + frame[0];
}

TEST(CrashHandler, StackOverflowIsReportedFromTheAlternateStack)
{
    // With the ordinary stack used up, a handler can only run on an alternate one; otherwise the
    // kernel would kill the child with SIGSEGV and no report. The fault address varies, so the
    // expected text stops after "0x".
    auto result = crash_in_child([] {
        volatile int depth = 0;
        recurse_for_ever(&depth);
    });
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    EXPECT_TRUE(has(result, "panic: Segmentation fault at address 0x"));
    EXPECT_TRUE(has(result, "oh no: Kiv has crashed."));
}

}
}

namespace kiv::crash_handler {
namespace {

TEST(CrashHandler, AutoRestartStartsTheProgramAgain)
{
    auto result = crash_in_child([] {
        // The restarted program is this test binary, asked to run no test at all.
        static char program[] = "startup_tests";
        static char filter[] = "--gtest_filter=NoTestHasThisName";
        static char* arguments[] = { program, filter, nullptr };
        program_argc = 2;
        program_argv = arguments;
        cli::auto_restart_on_crash.store(true);
        kiv::panic_with_message("crash before restart");
    });
    // The status is that of the restarted program, which runs in the same process and writes to
    // the same pipe.
    EXPECT_TRUE(testing::exited_with(result, 0)) << result.out;
    EXPECT_TRUE(has(result, "panic: crash before restart\n"));
    size_t at = result.out.find("--- Kiv is auto-restarting due to crash [time: ");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 47 characters long, so parsing starts at the first digit and stops at
    // the "]". The 13-digit lower bound would reject a time given in seconds.
    long long milliseconds = std::atoll(result.out.c_str() + at + 47);
    EXPECT_GT(milliseconds, 1700000000000LL);
    EXPECT_TRUE(has(result, "] ---\n"));
    EXPECT_TRUE(has(result, "0 tests from 0 test suites ran"));   // the new image ran
}

}
}
