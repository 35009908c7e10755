/*
 * Checks the text and exit status produced when an error reaches the top of the program. An error
 * name is turned into a code and handled in a child whose descriptor limit is set first, because
 * some messages depend on that limit. Ordinary errors end with status 1, whereas running out of
 * memory takes the crash path and dies of SIGTRAP. Exact string comparison makes line breaks and
 * colour codes part of the contract.
 */
#include "child_process.h"
#include "startup/crash_handler.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace kiv::crash_handler {
namespace {

// A name that is not yet known is registered by reference to the caller's bytes, so it must
// outlive the registry's use of it. The string literals passed here do.
AnyErrorCode code_of(std::string_view name) { return AnyError::from_name(name); }

// Lowers or raises only the soft limit, and only inside the child, so the test runner keeps its
// own. setrlimit refuses a soft limit above the hard one and leaves the old value in force, so the
// 65536 cases need a hard limit at least that high.
testing::ChildResult root_error(std::string_view name, rlim_t descriptor_limit, bool colors = false)
{
    return testing::run_in_child([&] {
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = descriptor_limit;
        setrlimit(RLIMIT_NOFILE, &limit);
        Output::init(1, 2);
        Output::stderr_colors = colors;
        handle_root_error(code_of(name));
    });
}

TEST(RootError, MessagesByErrorName)
{
    // An empty message means the process still exits with 1 but prints nothing. The same name can
    // give different texts: NotOpenForReading at 256 gets the low-limit advice and is shown as
    // Unexpected, while at 16384 it keeps its own name. FileNotFound and ENOENT share one message,
    // and a name without a text of its own falls through to the internal error line.
    struct Case {
        const char* name;
        rlim_t limit;
        const char* message;
    } cases[] = {
        { "InvalidArgument", 1024, "" },
        { "InstallFailed", 1024, "" },
        { "SyntaxError", 1024, "SyntaxError: An error occurred while parsing code\n" },
        { "CurrentWorkingDirectoryUnlinked", 1024, "error: The current working directory was deleted, so that command didn't work. Please cd into a different directory and try again.\n" },
        { "Unexpected", 256, "\nerror: An unknown error occurred, possibly due to low max file descriptors (Unexpected)\n\nCurrent limit: 256\n\nTo fix this, try running:\n\n  ulimit -n 2147483646\n\nIf that still doesn't work, you may need to run:\n\n  sudo launchctl limit maxfiles 2147483646\n" },
        { "NotOpenForReading", 256, "\nerror: An unknown error occurred, possibly due to low max file descriptors (Unexpected)\n\nCurrent limit: 256\n\nTo fix this, try running:\n\n  ulimit -n 2147483646\n\nIf that still doesn't work, you may need to run:\n\n  sudo launchctl limit maxfiles 2147483646\n" },
        { "Unexpected", 65536, "error: An unknown error occurred (Unexpected)\n" },
        { "NotOpenForReading", 16384, "error: An unknown error occurred (NotOpenForReading)\n" },
        { "SystemFdQuotaExceeded", 300, "error: Your computer ran out of file descriptors (SystemFdQuotaExceeded)\n\nCurrent limit: 300\n\nTo fix this, try running:\n\n  sudo launchctl limit maxfiles 2147483646\n  ulimit -n 2147483646\n\nThat will only work until you reboot.\n" },
        { "ProcessFdQuotaExceeded", 300, "\nerror: kiv ran out of file descriptors (ProcessFdQuotaExceeded)\n\nCurrent limit: 300\n\nTo fix this, try running:\n\n  ulimit -n 2147483646\n\nYou may also need to run:\n\n  sudo launchctl limit maxfiles 2147483646\n" },
        { "ENOENT", 1024, "ENOENT: Kiv could not find a file, and the code that produces this error is missing a better error.\n" },
        { "FileNotFound", 1024, "ENOENT: Kiv could not find a file, and the code that produces this error is missing a better error.\n" },
        { "MissingPackageJSON", 1024, "error: Kiv could not find a package.json file to install from\nnote: Run \"kiv init\" to initialize a project\n" },
        { "SomeRuntimeAddedName", 1024, "error: An internal error occurred (SomeRuntimeAddedName)\n" },
    };
    for (const auto& c : cases) {
        auto result = root_error(c.name, c.limit);
        EXPECT_TRUE(testing::exited_with(result, 1)) << c.name;
        EXPECT_EQ(result.out, c.message) << c.name;
    }
}

TEST(RootError, ColouredForms)
{
    auto generic = root_error("Unexpected", 65536, true);
    EXPECT_EQ(generic.out, "\x1b[0m\x1b[31merror\x1b[0m\x1b[2m:\x1b[0m An unknown error occurred \x1b[2m(\x1b[0m\x1b[31mUnexpected\x1b[0m\x1b[2m)\x1b[0m\n");
    // The parentheses are plain in this form but dimmed in the one above, so the two cannot share
    // one coloured template.
    auto internal = root_error("OtherName", 65536, true);
    EXPECT_EQ(internal.out, "\x1b[0m\x1b[31merror\x1b[0m\x1b[2m:\x1b[0m An internal error occurred (\x1b[31mOtherName\x1b[0m)\n");
    auto low = root_error("Unexpected", 256, true);
    EXPECT_NE(low.out.find("\x1b[2mCurrent limit: 256\x1b[0m"), std::string::npos);
    EXPECT_NE(low.out.find("  \x1b[36mulimit -n 2147483646\x1b[0m\n"), std::string::npos);
    // The launchctl hint is 103 bytes with the command in cyan.
    std::string hint = "\nIf that still doesn't work, you may need to run:\n\n  \x1b[36msudo launchctl limit maxfiles 2147483646\x1b[0m\n";
    // Guards the expected string itself: 51 bytes of sentence and line breaks, 2 spaces, 5 for the
    // cyan code, 40 for the command, 4 for the reset and 1 final line break make 103.
    EXPECT_EQ(hint.size(), 103u);
    // Matching the end also proves that nothing is printed after the hint.
    EXPECT_TRUE(low.out.ends_with(hint));
    auto named = root_error("SyntaxError", 1024, true);
    EXPECT_EQ(named.out, "\x1b[31mSyntaxError\x1b[0m\x1b[2m:\x1b[0m An error occurred while parsing code\n");
}

// Doubled braces become single ones, so {{b}} prints {b}. The group {x} vanishes and leaves the
// spaces on both sides, hence two in a row, and the tags print nothing with colours off. The
// result ends in exactly one line break.
TEST(RootError, NamedErrorDropsOneLineBreakAndBraceGroups)
{
    auto result = testing::run_in_child([] {
        Output::init(1, 2);
        Output::stderr_colors = false;
        print_named_error("Name", "a {{b}} {x} <b>c</b>\n");
        Output::flush();
    });
    EXPECT_EQ(result.out, "Name: a {b}  c\n");
}

TEST(RootError, OutOfMemoryIsACrashReport)
{
    auto result = testing::run_in_child([] {
        disable_core_dumps();
        init();
        Output::init(1, 2);
        Output::stderr_colors = false;
        setenv("KIV_ENABLE_CRASH_REPORTING", "0", 1);
        handle_root_error(code_of("OutOfMemory"));
    });
    // Dying of a signal separates this case from the other errors, which exit with 1.
    EXPECT_TRUE(testing::died_of(result, SIGTRAP));
    EXPECT_NE(result.out.find("oh no: Kiv has run out of memory."), std::string::npos);
}

}
}
