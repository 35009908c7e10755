/*
 * Checks how the tracing switch follows the DYLD_ROOT_PATH and KIV_INSTRUMENTS environment
 * variables, and that the root path keeps its first value once read. The parent process sets the
 * environment, a child started by EXPECT_EXIT reads it, and the child's exit code is the one
 * result that comes back. Both tests unset the variables at the end so that later tests in the
 * process don't inherit them.
 */
#include "sys/tracing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace kiv {
namespace {

// The decision is taken once per process, so each case runs in a freshly started test process
// that inherits the environment set here.
int decide_in_fresh_process()
{
    bool requested = tracing::requested();
    bool enabled = tracing::enabled();
    bool handle = tracing::log_handle.load() != nullptr;
    // One bit per answer, so exit code 1 means requested, but neither enabled nor holding a
    // handle.
    return (requested ? 1 : 0) | (enabled ? 2 : 0) | (handle ? 4 : 0);
}

void set_or_unset(const char* name, std::optional<const char*> value)
{
    // An empty string is still a set variable: the table expects "" to request tracing and nullopt
    // not to.
    if (value)
        setenv(name, *value, 1);
    else
        unsetenv(name);
}

TEST(TracingSwitch, DecisionFromTheEnvironment)
{
    // The threadsafe style starts the binary anew for the child; a plain fork would inherit a
    // decision already cached in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::optional<const char*> dyld_root_path;
        std::optional<const char*> instruments;
        bool requested;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {"", std::nullopt, true},
        {"/some/root", std::nullopt, true},
        {std::nullopt, "1", true},
        {std::nullopt, "yes", true},
        {std::nullopt, "0", false},
        {std::nullopt, "no", false},
        {std::nullopt, "OFF", false},
        {std::nullopt, "False", false},
    };
    for (const Case& c : cases) {
        set_or_unset("DYLD_ROOT_PATH", c.dyld_root_path);
        set_or_unset("KIV_INSTRUMENTS", c.instruments);
        // Linux has no unified logging: no handle is ever created, so the switch stays off.
        int expected = c.requested ? 1 : 0;
        EXPECT_EXIT(std::exit(decide_in_fresh_process()), testing::ExitedWithCode(expected), "")
            << (c.dyld_root_path ? *c.dyld_root_path : "(unset)") << " / "
            << (c.instruments ? *c.instruments : "(unset)");
    }
    unsetenv("DYLD_ROOT_PATH");
    unsetenv("KIV_INSTRUMENTS");
}

TEST(TracingSwitch, CachedDyldRootPathKeepsItsValue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("DYLD_ROOT_PATH", "/root/a", 1);
    // Comparing with "/root/a" after the second setenv also catches a view whose bytes were
    // overwritten.
    EXPECT_EXIT(
        {
            std::optional<std::string_view> first = tracing::dyld_root_path();
            setenv("DYLD_ROOT_PATH", "/root/b", 1);
            std::exit(first == tracing::dyld_root_path() && first == "/root/a" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    unsetenv("DYLD_ROOT_PATH");
}

} // namespace
} // namespace kiv
