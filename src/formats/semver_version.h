#pragma once
// Parsed version texts (1.2.3-beta.1+build.5), their tolerant parser and their order.
//
// A version never owns its strings: tags longer than 8 bytes point into the buffer the version
// was parsed from, and every operation takes that buffer. The record is stored unchanged in the
// binary lockfile.

#include <cstdint>
#include <string_view>

#include "base/fmt.h"
#include "formats/semver_string.h"

namespace kiv::semver {

struct Tag {
    // Pre-release without its '-' and build without its '+'; the zero value means none.
    ExternalString pre;
    ExternalString build;

    bool has_pre() const { return !pre.value.is_empty_word(); }
    bool has_build() const { return !build.value.is_empty_word(); }

    struct ParseResult;
    // Reads a tag at the start of `text` (inside `buffer`); `implicit` for a pre-release written
    // without '-' (1.2.3beta).
    static ParseResult parse(std::string_view buffer, std::string_view text, bool implicit);

    static int order(const Tag& a, std::string_view a_buffer, const Tag& b, std::string_view b_buffer);
    static int order_without_build(const Tag& a, std::string_view a_buffer, const Tag& b, std::string_view b_buffer);
    // Dot-separated identifier order of two non-empty pre-release texts.
    static int order_pre(std::string_view a, std::string_view b);

    // Copies the external texts to `destination` (which the caller sized for both) and returns the
    // tag read against that region.
    Tag clone_into(std::string_view buffer, char* destination, size_t destination_length) const;
};
static_assert(sizeof(Tag) == 32);

struct Tag::ParseResult {
    Tag tag;
    uint32_t len = 0;
};

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    Tag tag;

    enum class Wildcard : uint8_t { none = 0, major = 1, minor = 2, patch = 3 };

    struct Number {
        bool present = false;
        uint64_t value = 0;
    };
    struct ParseResult;

    static ParseResult parse(std::string_view buffer, std::string_view text);
    // The text is its own buffer.
    static ParseResult parse(std::string_view text);
    // At most 20 digits; a 21st makes the number absent; a 20-digit overflow reads as 0.
    static Number parse_number(std::string_view digits);

    bool has_pre() const { return tag.has_pre(); }
    bool has_build() const { return tag.has_build(); }

    // Sorting order of the package manager: build texts order versions without pre-release.
    static int order(const Version& a, std::string_view a_buffer, const Version& b, std::string_view b_buffer);
    static int order_without_build(const Version& a, std::string_view a_buffer, const Version& b,
        std::string_view b_buffer);

    // "{major}.{minor}.{patch}", then "-pre" and "+build" when present.
    bool display(std::string_view buffer, fmt::Sink& sink) const;
};
static_assert(sizeof(Version) == 56 && alignof(Version) == 8);

struct Version::ParseResult {
    Number major;
    Number minor;
    Number patch;
    Tag tag;
    uint32_t len = 0;
    bool valid = true;
    Wildcard wildcard = Wildcard::none;

    Version version() const { return {major.value, minor.value, patch.value, tag}; }
};

// Numeric compare of the three numbers: -1, 0 or 1.
inline int order_numbers(const Version& a, const Version& b)
{
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch)
        return a.patch < b.patch ? -1 : 1;
    return 0;
}

} // namespace kiv::semver
