/*
 * Checks switches that read an environment variable as a boolean, a number or a string. A switch
 * reads its variable at the first get and keeps that answer, so the tests set the variable first
 * and build new switch objects for each value. The named getters share this rule but live as long
 * as the process, which is why their variables must all be in place before the first call.
 */
#include "sys/env_switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace kiv;
using namespace kiv::env_switch;

namespace {

// Sets (or, with null, unsets) a variable of the process environment for the test.
void set_env(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(EnvSwitches, BooleanWords)
{
    // An unset variable gives no value in the three-state form and false in the two-state form. A
    // variable set to an empty string is false in both.
    struct Case {
        const char* value;   // null = unset
        std::optional<bool> three_state;
    };
    // The false words are matched whole and without regard to case, and nothing is trimmed or read
    // as a number. So "00", " 0" and "false " are all true, as is any other text.
    const Case cases[] = {
        { nullptr, std::nullopt }, { "", false }, { "0", false }, { "no", false }, { "NO", false },
        { "Off", false }, { "off", false }, { "FALSE", false }, { "false", false }, { "fAlSe", false },
        { "1", true }, { "yes", true }, { "true", true }, { "00", true }, { " 0", true },
        { "offf", true }, { "false ", true }, { "2", true }, { "n", true }, { "nope", true },
    };
    for (const Case& c : cases) {
        set_env("KIV_TEST_SWITCH_BOOL", c.value);
        // Each form gets its own object, so each makes its own first read of the variable.
        BoolSwitch two("KIV_TEST_SWITCH_BOOL");
        BoolSwitch three("KIV_TEST_SWITCH_BOOL");
        const std::string label = c.value ? std::string("value '") + c.value + "'" : "unset";
        EXPECT_EQ(three.get3(), c.three_state) << label;
        EXPECT_EQ(two.get(), c.three_state.value_or(false)) << label;
    }
    unsetenv("KIV_TEST_SWITCH_BOOL");
}

TEST(EnvSwitches, NumberParse)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    };
    // The largest accepted value is 2^64 - 3, or 18446744073709551613; the two above it are
    // refused although they fit in 64 bits. Signs and underscores follow the same pattern as in a
    // 32-bit parse, but a failure gives no reason, only nullopt.
    const Case cases[] = {
        { "0", 0 }, { "600", 600 }, { "+600", 600 }, { "6_0_0", 600 }, { "1_000", 1000 }, { "1__0", 10 },
        { "-0", 0 }, { "-1", std::nullopt }, { "-5", std::nullopt }, { "+", std::nullopt }, { "-", std::nullopt },
        { "_1", std::nullopt }, { "1_", std::nullopt }, { "+_1", std::nullopt }, { "abc", std::nullopt },
        { "1.5", std::nullopt }, { " 1", std::nullopt }, { "18446744073709551613", 18446744073709551613ull },
        { "18446744073709551614", std::nullopt }, { "18446744073709551615", std::nullopt },
        { "340282366920938463463374607431768211455", std::nullopt },   // 2^128 - 1: fits 128 bits, not 64
        { "340282366920938463463374607431768211456", std::nullopt },   // 128-bit overflow
        { "-0000", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

TEST(EnvSwitches, NumberSwitchKinds)
{
    struct Case {
        const char* value;
        std::optional<uint64_t> force_color;   // FORCE_COLOR's descriptor
        uint64_t idle_timeout;                 // a number with default 300
    };
    // Both switches read the same text. For the first, a set value that is not a number becomes 1,
    // except that false words such as "no" and "OFF" become 0. The second falls back to 300 for
    // all of these. A text that parses gives its number in both, so "0" is 0 and not the default.
    const Case cases[] = {
        { nullptr, std::nullopt, 300 }, { "", 1, 300 }, { "3", 3, 3 }, { "0", 0, 0 }, { "no", 0, 300 },
        { "yes", 1, 300 }, { "-0", 0, 0 }, { "-1", 1, 300 }, { "1_0", 10, 10 }, { "_1", 1, 300 },
        { "abc", 1, 300 }, { "-5", 1, 300 }, { "18446744073709551615", 1, 300 }, { "600", 600, 600 },
        { "+600", 600, 600 }, { "6_0_0", 600, 600 }, { "OFF", 0, 300 },
    };
    for (const Case& c : cases) {
        set_env("KIV_TEST_SWITCH_NUMBER", c.value);
        NumberSwitch color("KIV_TEST_SWITCH_NUMBER", { 1, true, 0 });
        NumberSwitch timeout("KIV_TEST_SWITCH_NUMBER", { std::nullopt, false, 300 });
        const std::string label = c.value ? std::string("value '") + c.value + "'" : "unset";
        EXPECT_EQ(color.get_optional(), c.force_color) << label;
        EXPECT_EQ(timeout.get(), c.idle_timeout) << label;
    }
    unsetenv("KIV_TEST_SWITCH_NUMBER");
}

TEST(EnvSwitches, StringSwitchTellsEmptyFromUnset)
{
    // Every step needs a new switch, since the first one would go on answering that the variable
    // is unset.
    unsetenv("KIV_TEST_SWITCH_STRING");
    StringSwitch unset("KIV_TEST_SWITCH_STRING");
    EXPECT_EQ(unset.get(), std::nullopt);

    setenv("KIV_TEST_SWITCH_STRING", "", 1);
    StringSwitch empty("KIV_TEST_SWITCH_STRING");
    ASSERT_TRUE(empty.get().has_value());
    EXPECT_EQ(*empty.get(), "");

    setenv("KIV_TEST_SWITCH_STRING", "/home/x", 1);
    StringSwitch value("KIV_TEST_SWITCH_STRING");
    EXPECT_EQ(value.get(), "/home/x");
    unsetenv("KIV_TEST_SWITCH_STRING");
}

// A switch read once keeps its value whatever happens to the variable afterwards.
TEST(EnvSwitches, FirstReadIsFinal)
{
    setenv("KIV_TEST_SWITCH_FINAL", "1", 1);
    BoolSwitch flag("KIV_TEST_SWITCH_FINAL");
    // The default of 7 differs from the value in the variable, so a second read after the unset
    // would show up as 7 instead of 1.
    NumberSwitch number("KIV_TEST_SWITCH_FINAL", { std::nullopt, false, 7 });
    StringSwitch text("KIV_TEST_SWITCH_FINAL");
    EXPECT_TRUE(flag.get());
    EXPECT_EQ(number.get(), 1u);
    EXPECT_EQ(text.get(), "1");
    unsetenv("KIV_TEST_SWITCH_FINAL");
    EXPECT_TRUE(flag.get());
    EXPECT_EQ(number.get(), 1u);
    EXPECT_EQ(text.get(), "1");
}

// The named getters of the table, with their own descriptors. Only switches that no other code of
// this test program reads are used, so the order of tests does not matter.
TEST(EnvSwitches, NamedGetters)
{
    // Each variable shows a different path: a false word, unset without a default, unset with a
    // default, a real zero, a text that is not a number, and set but empty.
    setenv("KIV_FEATURE_FLAG_NO_ORPHANS", "Off", 1);
    unsetenv("KIV_ASSUME_PERFECT_INCREMENTAL");
    unsetenv("KIV_INSTALL_STREAMING_MIN_SIZE");
    setenv("KIV_CONFIG_DNS_TIME_TO_LIVE_SECONDS", "0", 1);
    setenv("KIV_CONFIG_HTTP_IDLE_TIMEOUT", "abc", 1);
    setenv("GITHUB_REPOSITORY", "", 1);
    unsetenv("XDG_CONFIG_HOME");

    EXPECT_FALSE(env_var::KIV_FEATURE_FLAG_NO_ORPHANS());
    EXPECT_EQ(env_var::KIV_ASSUME_PERFECT_INCREMENTAL(), std::nullopt);
    EXPECT_EQ(env_var::KIV_INSTALL_STREAMING_MIN_SIZE(), 2097152u);
    EXPECT_EQ(env_var::KIV_CONFIG_DNS_TIME_TO_LIVE_SECONDS(), 0u);
    // "abc" does not parse, so the default of 300 applies as if the variable were unset.
    EXPECT_EQ(env_var::KIV_CONFIG_HTTP_IDLE_TIMEOUT(), 300u);
    ASSERT_TRUE(env_var::GITHUB_REPOSITORY().has_value());
    EXPECT_TRUE(env_var::GITHUB_REPOSITORY()->empty());
    EXPECT_EQ(env_var::XDG_CONFIG_HOME(), std::nullopt);

    // no_orphans::enable sets the variable later; the switch already read stays false.
    setenv("KIV_FEATURE_FLAG_NO_ORPHANS", "1", 1);
    // Having found the variable unset is an answer that is kept too, so the later "true" is not
    // seen.
    setenv("KIV_ASSUME_PERFECT_INCREMENTAL", "true", 1);
    EXPECT_FALSE(env_var::KIV_FEATURE_FLAG_NO_ORPHANS());
    EXPECT_EQ(env_var::KIV_ASSUME_PERFECT_INCREMENTAL(), std::nullopt);
    // The getters keep their answers, so this only clears the process environment for the tests
    // that follow.
    unsetenv("KIV_ASSUME_PERFECT_INCREMENTAL");
    unsetenv("KIV_FEATURE_FLAG_NO_ORPHANS");
    unsetenv("GITHUB_REPOSITORY");
    unsetenv("KIV_CONFIG_DNS_TIME_TO_LIVE_SECONDS");
    unsetenv("KIV_CONFIG_HTTP_IDLE_TIMEOUT");
}

} // namespace
