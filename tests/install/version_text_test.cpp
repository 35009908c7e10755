// Version texts: the lenient version parser the package manager reads package.json and lockfile
// versions with, and the quick looks at version and range texts.
#include <gtest/gtest.h>

#include <string>

#include "formats/semver_version.h"
#include "install/version_text.h"

namespace kiv::install {
namespace {

using Wildcard = semver::Version::Wildcard;

// Fixes, row by row, what the version parser and the quick text checks return for tidy and for odd
// input. This helper prints a whole ParseResult as one line, with "_" for an absent number, so a
// single string comparison covers every part of it. Tags are slices, so the text they were parsed
// from has to be passed along whenever they are printed or ordered.
std::string show(std::string_view text)
{
    const semver::Version::ParseResult r = semver::Version::parse(text);
    auto part = [](const semver::Version::Number& n) { return n.present ? std::to_string(n.value) : "_"; };
    std::string out = part(r.major) + "." + part(r.minor) + "." + part(r.patch);
    if (r.tag.has_pre())
        out += "-" + std::string(r.tag.pre.slice(text));
    if (r.tag.has_build())
        out += "+" + std::string(r.tag.build.slice(text));
    out += r.valid ? " valid" : " invalid";
    out += " w" + std::to_string(static_cast<int>(r.wildcard)) + " len" + std::to_string(r.len);
    return out;
}

TEST(VersionText, LenientParse)
{
    // A leading "v" or "=" counts in len, so "v1.2.3" gives 6. The first absent part sets the
    // wildcard: w1 for major, w2 for minor, w3 for patch, and "1.x.5" is w2 although its 5 is
    // kept. Empty text breaks that pattern with w0 and is invalid, while two spaces are valid with
    // w1. Invalid results still carry what was read before the stop: "1..2" keeps its 1.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"1.2.3", "1.2.3 valid w0 len5"},
        {"v1.2.3", "1.2.3 valid w0 len6"},
        {"=1.2.3", "1.2.3 valid w0 len6"},
        {"1.2", "1.2._ valid w3 len3"},
        {"1", "1._._ valid w2 len1"},
        {"1.x", "1._._ valid w2 len3"},
        {"1.*.*", "1._._ valid w2 len5"},
        {"1.x.5", "1._.5 valid w2 len5"},
        {"1.2.3-beta.1+build", "1.2.3-beta.1+build valid w0 len18"},
        {"1.2beta", "1.2._-beta valid w3 len7"},
        {"1-beta", "1._._ invalid w2 len1"},
        {"1.x-beta", "1._._-beta valid w2 len8"},
        {"1.2.3 || 2", "1.2.3 valid w0 len5"},
        {"1.2.3||2", "1.2.3 valid w0 len4"},
        {"1..2", "1._._ invalid w2 len2"},
        {".1", "_._._ invalid w1 len0"},
        {"a.b.c", "_._._ invalid w1 len0"},
        {"1.2.3.4", "1.2.3 invalid w0 len5"},
        {"v", "_._._ invalid w1 len0"},
        {"  ", "_._._ valid w1 len0"},
        {"", "_._._ invalid w0 len0"},
        {"1.2.3\t", "1.2.3 invalid w0 len5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(c.text), c.expected) << '"' << c.text << '"';
}

TEST(VersionText, LeadingNumber)
{
    // Characters before the number may be skipped, as the sign in "-3" is, but "x.1" has no value.
    // Twenty nines exceed 64 bits and give 0, while the 21-digit text gives no value, so a 0 need
    // not mean that the text began with one.
    const struct {
        const char* text;
        std::optional<uint64_t> value;
    } cases[] = {
        {"1.2.3", 1}, {"V12", 12}, {"1.x", 1}, {"x.1", std::nullopt}, {"-3", 3}, {"", std::nullopt},
        {"*", std::nullopt}, {"123456789012345678901", std::nullopt}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_leading_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(VersionText, PlainIdentifier)
{
    // Outer spaces are ignored and digits may follow a letter, but a leading digit, a dot or a
    // hyphen rules the text out.
    for (const char* yes : {"latest", "  beta2 ", "X"})
        EXPECT_TRUE(is_plain_identifier(yes)) << yes;
    for (const char* no : {"1.0", "next-1", "", "  ", "2beta"})
        EXPECT_FALSE(is_plain_identifier(no)) << no;
}

TEST(VersionText, RangeUpdateLevel)
{
    // An exact version, with "=", "v" or a pre-release tag, allows no update. A tilde, or a
    // version lacking only its patch, gives minor. The caret counts as major, as do alternatives,
    // tags and empty text. "~1" is minor while a bare "1" is major.
    const struct {
        const char* text;
        UpdateLevel level;
    } cases[] = {
        {"=1.2.3", UpdateLevel::none}, {"v1.2.3", UpdateLevel::none}, {"1.2.3-rc.1", UpdateLevel::none},
        {">=1.2.3", UpdateLevel::major}, {"^ 1.2.3", UpdateLevel::major}, {"^1.2.3", UpdateLevel::major},
        {"~1", UpdateLevel::minor}, {"~1.2.3", UpdateLevel::minor}, {"1.2", UpdateLevel::minor},
        {"1", UpdateLevel::major}, {"latest", UpdateLevel::major}, {"1.2.3 || 2", UpdateLevel::major},
        {"", UpdateLevel::major},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(range_update_level(c.text)), static_cast<int>(c.level)) << '"' << c.text << '"';
}

TEST(VersionText, Order)
{
    // Both texts go in beside the parsed versions, because the pre-release parts being compared
    // are slices of them.
    const auto order = [](std::string_view a, std::string_view b) {
        return semver::Version::order(semver::Version::parse(a).version(), a, semver::Version::parse(b).version(), b);
    };
    EXPECT_EQ(order("1.0.0-rc.1", "1.0.0"), -1);
    EXPECT_EQ(order("1.0.0", "1.0.1"), -1);
    // Numeric identifiers compare as numbers, 2 before 10; compared as text, "10" would come
    // first.
    EXPECT_EQ(order("1.0.0-alpha.2", "1.0.0-alpha.10"), -1);
    EXPECT_EQ(order("2.0.0", "2.0.0"), 0);
}

} // namespace
} // namespace kiv::install
