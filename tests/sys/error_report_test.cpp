/*
 * Pins the text an error code turns into, the exit status after a failure, and several small
 * helpers: the Redis error mapping, the identifier check and the install timing. Most tests walk a
 * table of inputs and expected values in one loop. Where the bytes that really reach a descriptor
 * matter, the test points it at a temporary file, calls the printing function and compares what
 * the file received. Those tests also switch off stderr colors first, so that the expected strings
 * hold no escape sequences.
 */
#include "sys/any_error.h"
#include "sys/command_helpers.h"
#include "sys/error_report.h"
#include "sys/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace kiv {
namespace {

// Sends one standard descriptor to a temporary file while alive; `finish` returns what was written.
class DescriptorCapture {
public:
    explicit DescriptorCapture(int fd) : fd_(fd)
    {
        // Text buffered before the capture must leave through the old target, or it would show up
        // in the captured text.
        Output::flush();
        file_ = std::tmpfile();
        // The duplicate keeps the original target open while dup2 replaces `fd_`, so that `finish`
        // can put it back.
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~DescriptorCapture()
    {
        // `finish` sets `file_` to null, so a test that has already called it does not restore and
        // close a second time here.
        if (file_ != nullptr)
            finish();
    }
    std::string finish()
    {
        // Flushing comes before the switch back: text still buffered would otherwise go to the
        // restored target and be missing from the result.
        Output::flush();
        dup2(saved_, fd_);
        close(saved_);
        std::string text;
        // The redirected descriptor shares its offset with this stream and stands behind the last
        // byte written, so reading has to start with a rewind.
        std::rewind(file_);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            text.append(buffer, got);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    int fd_;
    int saved_ = -1;
    FILE* file_ = nullptr;
};

class WithoutColors : public testing::Test {
protected:
    void SetUp() override
    {
        Output::init(1, 2);
        // Read after `init`, so `TearDown` puts back the value that was in force once output was
        // set up.
        saved_stderr_colors_ = Output::stderr_colors;
        Output::stderr_colors = false;
    }
    void TearDown() override { Output::stderr_colors = saved_stderr_colors_; }

private:
    bool saved_stderr_colors_ = false;
};

TEST(ErrorLine, Table)
{
    const AnyErrorCode eacces = AnyError::from_errno(EACCES);
    // With colors the name is red and the colon dim, each closed by its own reset, and the message
    // stays unstyled. A code without a name falls back to "Unexpected".
    struct Case {
        AnyErrorCode code;
        bool colors;
        std::string expected;
    } cases[] = {
        {eacces, false, "EACCES: failed\n"},
        {eacces, true, "\x1b[31mEACCES\x1b[0m\x1b[2m:\x1b[0m failed\n"},
        {AnyError::OutOfMemory, false, "OutOfMemory: failed\n"},
        {60000, false, "Unexpected: failed\n"}, // above 45 and never registered
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_report::error_line(c.code, "failed", c.colors), c.expected);
}

TEST_F(WithoutColors, OutputErrPrintsOneLine)
{
    DescriptorCapture capture(2);
    // The name and colon are put in front of the formatted message, and the newline is part of the
    // caller's format; `error_line` above gets its text without one. With colors off, the `<b>`
    // and `<r>` tags leave nothing behind.
    Output::err(AnyError::from_errno(EACCES), "failed\n");
    Output::err(AnyError::from_name("SomeRegisteredError"), "<b>%s<r> is %d\n", "value", 42);
    EXPECT_EQ(capture.finish(), "EACCES: failed\nSomeRegisteredError: value is 42\n");
}

TEST(ExitWithFailure, ExitsWithCodeOne)
{
    // The call runs in a child process, so the exit does not end the test run. The empty pattern
    // accepts whatever the child printed.
    EXPECT_EXIT(exit_with_failure(), testing::ExitedWithCode(1), "");
}

TEST(RedisScriptError, Table)
{
    // Several names may share one code, and a name that is not a Redis one falls back to the
    // connection-closed code. The last two kinds carry no code, hence the empty strings.
    struct Case {
        std::string_view name;
        redis::ScriptErrorKind kind;
        std::string_view error_code;
    } cases[] = {
        {"InvalidMap", redis::ScriptErrorKind::error_code, "ERR_REDIS_INVALID_RESPONSE"},
        {"LineTooLong", redis::ScriptErrorKind::error_code, "ERR_REDIS_INVALID_RESPONSE"},
        {"AuthenticationFailed", redis::ScriptErrorKind::error_code, "ERR_REDIS_AUTHENTICATION_FAILED"},
        {"InvalidResponseType", redis::ScriptErrorKind::error_code, "ERR_REDIS_INVALID_RESPONSE_TYPE"},
        {"IdleTimeout", redis::ScriptErrorKind::error_code, "ERR_REDIS_IDLE_TIMEOUT"},
        {"ConnectionClosed", redis::ScriptErrorKind::error_code, "ERR_REDIS_CONNECTION_CLOSED"},
        {"NotARedisName", redis::ScriptErrorKind::error_code, "ERR_REDIS_CONNECTION_CLOSED"},
        {"JSError", redis::ScriptErrorKind::pending_exception, ""},
        {"JSTerminated", redis::ScriptErrorKind::pending_exception, ""},
        {"OutOfMemory", redis::ScriptErrorKind::out_of_memory, ""},
    };
    for (const Case& c : cases) {
        redis::ScriptErrorChoice choice = redis::choose_script_error(AnyError::from_name(c.name));
        EXPECT_EQ(choice.kind, c.kind) << c.name;
        EXPECT_EQ(choice.error_code, c.error_code) << c.name;
    }
    EXPECT_EQ(redis::redis_error_name(AnyError::from_errno(EACCES)), "ConnectionClosed");
}

TEST(PlainIdentifier, Table)
{
    // A digit is accepted after the first position only, and bytes above 0x7F are refused in any
    // encoding: both the Latin-1 and the UTF-8 form of the accented letter fail.
    struct Case {
        std::string_view text;
        bool plain;
    } cases[] = {
        {"", false},    {"_", true},     {"$", true},      {"a123", true},    {"Z_$9", true},
        {"1a", false},  {"a-b", false},  {"a b", false},   {"caf\xE9", false}, {"\xC3\xA9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_plain_identifier(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.plain)
            << c.text;
}

TEST(InstallTiming, ElapsedRoundsTowardZero)
{
    // 1,499,999,999 ns is 1499.999999 ms and gives 1499; the last case has a difference of
    // 1,999,999 ns and gives 1.
    EXPECT_EQ(init::elapsed_milliseconds(0, 1'499'999'999), 1499);
    EXPECT_EQ(init::elapsed_milliseconds(1'000, 1'000), 0);
    EXPECT_EQ(init::elapsed_milliseconds(5'000'000, 6'999'999), 1);
}

TEST_F(WithoutColors, InstallTimingLine)
{
    // The cases lie on both sides of 1500 ms: 1499 is still shown in milliseconds, 1501 as seconds
    // with two decimals.
    struct Case {
        int64_t milliseconds_ago;
        std::string expected_stderr;
    } cases[] = {
        {1'499, "\n[1499.00ms] kiv install\n"},
        {1'501, "\n[1.50s] kiv install\n"},
    };
    for (const Case& c : cases) {
        // Both descriptors are captured because the call writes to both: the timing line goes to
        // standard error and a lone newline to standard output.
        DescriptorCapture out(1);
        DescriptorCapture err(2);
        init::print_install_timing(init::realtime_now_ns() - c.milliseconds_ago * 1'000'000);
        EXPECT_EQ(err.finish(), c.expected_stderr);
        EXPECT_EQ(out.finish(), "\n");
    }
}

} // namespace
} // namespace kiv
