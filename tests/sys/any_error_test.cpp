#include "sys/any_error.h"
#include "sys/sys_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv {
namespace {

TEST(AnyError, FixedNamesNeedNoRegistration)
{
    struct Case {
        const char* name;
        AnyErrorCode code;
    } cases[] = {
        { "Unexpected", 1 }, { "OutOfMemory", 2 }, { "NoSpaceLeft", 5 }, { "WouldBlock", 11 },
        { "EPERM", 12 }, { "ENOENT", 13 }, { "EAGAIN", 22 }, { "EEXIST", 28 }, { "EPIPE", 43 }, { "ERANGE", 45 },
    };
    size_t before = AnyError::registered_count();
    for (const Case& c : cases) {
        EXPECT_EQ(AnyError::from_name(c.name), c.code) << c.name;
        EXPECT_EQ(AnyError::name(c.code), c.name) << c.code;
    }
    EXPECT_EQ(AnyError::registered_count(), before);
}

TEST(AnyError, RegisteredNamesKeepTheCallersBytes)
{
    static constexpr std::string_view lower = "eperm";   // differs from a fixed name only in case
    static constexpr std::string_view empty = "";
    AnyErrorCode lower_code = AnyError::from_name(lower);
    EXPECT_GE(lower_code, AnyError::first_registered_code);
    AnyErrorCode empty_code = AnyError::from_name(empty);
    EXPECT_GE(empty_code, AnyError::first_registered_code);
    EXPECT_NE(empty_code, lower_code);

    // The second use finds the name under the shared lock without adding an entry.
    size_t count = AnyError::registered_count();
    EXPECT_EQ(AnyError::from_name(std::string_view("eperm")), lower_code);
    EXPECT_EQ(AnyError::from_name(""), empty_code);
    EXPECT_EQ(AnyError::registered_count(), count);

    // A reference, not a copy: the name handed back is the very bytes that were added.
    EXPECT_EQ(AnyError::name(lower_code).data(), lower.data());
    EXPECT_EQ(AnyError::name(lower_code), "eperm");
    EXPECT_EQ(AnyError::name(empty_code), "");
    EXPECT_EQ(AnyError::name(65000), "Unexpected");
    EXPECT_EQ(AnyError::intern("EPERM"), 12);
}

TEST(AnyError, FromErrnoByLinuxNames)
{
    struct Case {
        int errnum;
        const char* name;
    } cases[] = {
        { 0, "Unexpected" }, { -1, "Unexpected" }, { ErrnoCodeTable::slots, "Unexpected" }, { 70000, "Unexpected" },
        { 41, "Unexpected" }, { 58, "Unexpected" },   // numbers Linux leaves without a name
        { ENOENT, "ENOENT" }, { EAGAIN, "EAGAIN" }, { ERANGE, "ERANGE" },
        { EDEADLK, "EDEADLK" }, { ELOOP, "ELOOP" }, { ENOTCONN, "ENOTCONN" }, { EHWPOISON, "EHWPOISON" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnyError::name(AnyError::from_errno(c.errnum)), c.name) << c.errnum;
    EXPECT_EQ(AnyError::from_errno(ENOENT), 13);
    EXPECT_EQ(AnyError::from_errno(EAGAIN), 22);   // Linux's 11 is the fixed EAGAIN
    EXPECT_GE(AnyError::from_errno(EDEADLK), AnyError::first_registered_code);
    EXPECT_EQ(AnyError::from_errno(EDEADLK), AnyError::from_name("EDEADLK"));
}

// The first use of the errno table has to happen in a fresh process: this binary again, running only
// the probe below, which exits 0 when every check held.
TEST(ErrnoCodeTableProbe, FirstUseFromManyThreads)
{
    if (!getenv("KIV_ERRNO_TABLE_PROBE"))
        GTEST_SKIP() << "runs only as the probe of ErrnoCodeTable.BuiltOnceWithEveryName";
    // Two errno names registered by other code before the table exists must not be added twice.
    AnyErrorCode loop = AnyError::from_name("ELOOP");
    AnyErrorCode notconn = AnyError::from_name("ENOTCONN");
    size_t before = AnyError::registered_count();

    constexpr int thread_count = 16;
    std::vector<std::vector<AnyErrorCode>> codes(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; t++) {
        threads.emplace_back([&, t] {
            for (int e = 0; e < ErrnoCodeTable::slots; e++)
                codes[t].push_back(AnyError::from_errno(e));
        });
    }
    for (auto& thread : threads)
        thread.join();
    int failures = 0;
    for (int t = 1; t < thread_count; t++)
        failures += codes[t] != codes[0];
    failures += AnyError::from_errno(ELOOP) != loop;
    failures += AnyError::from_errno(ENOTCONN) != notconn;

    size_t unfixed = 0;
    std::set<std::string_view> seen;
    for (int e = 1; e < ErrnoCodeTable::slots; e++) {
        if (!SystemErrno::has_name(e))
            continue;
        if (AnyError::from_name(SystemErrno::name(e)) > AnyError::last_fixed_code)
            unfixed++;
    }
    size_t after = AnyError::registered_count();
    failures += after != before + unfixed - 2;
    for (AnyErrorCode code = AnyError::first_registered_code; code < AnyError::first_registered_code + after; code++)
        failures += !seen.insert(AnyError::name(code)).second;   // each name once
    _exit(failures == 0 ? 0 : 1);
}

TEST(ErrnoCodeTable, BuiltOnceWithEveryName)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("KIV_ERRNO_TABLE_PROBE", "1", 1);
        char filter[] = "--gtest_filter=ErrnoCodeTableProbe.FirstUseFromManyThreads";
        char* argv[] = { const_cast<char*>("probe"), filter, nullptr };
        execv("/proc/self/exe", argv);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace kiv
