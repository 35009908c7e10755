#pragma once
// Version ranges (^1.2.3, >=1.0.0 <2.0.0, 1.x || >=2.5.0, 1.2.3 - 2.3.4): parsed once into a
// `semver::QueryGroup`, then asked many times whether a version satisfies them.
//
// A group is a list of alternatives ("||"); each alternative is a list of ranges that must all
// hold; each range has up to two comparators. The first alternative and its first range are
// embedded, so a single-range group needs no heap node and questions allocate nothing. Tag strings
// point into the buffer the text lies in, which every question and display takes.

#include <cstdint>
#include <string_view>

#include "base/fmt.h"
#include "formats/semver_version.h"

namespace kiv::semver {

struct Comparator {
    enum class Op : uint8_t { unset = 0, eql = 1, lt = 3, lte = 4, gt = 5, gte = 6 };

    Version version;
    Op op = Op::unset;

    bool is_set() const { return op != Op::unset; }
    bool satisfies(const Version& v, std::string_view comparator_buffer, std::string_view version_buffer) const;
    bool display(std::string_view buffer, fmt::Sink& sink) const;
};

struct Range {
    Comparator left;
    Comparator right;

    bool has_left() const { return left.is_set(); }
    bool has_right() const { return right.is_set(); }
    bool satisfies(const Version& v, std::string_view range_buffer, std::string_view version_buffer) const;
    bool display(std::string_view buffer, fmt::Sink& sink) const;
};

struct QueryGroup;

struct Query {
    Query* next = nullptr;
    Range range;

    enum class TokenTag : uint8_t { none = 0, gt = 1, gte = 2, lt = 3, lte = 4, version = 5, tilde = 6, caret = 7 };
    struct Token {
        TokenTag tag = TokenTag::none;
        Version::Wildcard wildcard = Version::Wildcard::none;

        static Range to_range(TokenTag tag, Version::Wildcard wildcard, const Version::ParseResult& version);
        Range to_range(const Version::ParseResult& version) const { return to_range(tag, wildcard, version); }
    };

    // Parses `text`, which lies inside `buffer`. Never fails.
    static QueryGroup parse(std::string_view text, std::string_view buffer);
    static QueryGroup parse(std::string_view text);

    // Frees `first` and every node after it.
    static void drop_chain(Query* first);
    // The ranges of one alternative starting at this node, joined by " && ".
    bool display(std::string_view buffer, fmt::Sink& sink) const;
};

struct QueryList {
    Query* tail = nullptr;
    QueryList* next = nullptr;
    Query head;

    void and_range(const Range& range);
    bool satisfies(const Version& v, std::string_view list_buffer, std::string_view version_buffer) const;
    // True when every range holds and one of them names a pre-release of v's numbers.
    bool satisfies_pre(const Version& v, std::string_view list_buffer, std::string_view version_buffer) const;

    static void drop_chain(QueryList* first);
    // The alternatives from this one on, joined by " || ".
    bool display(std::string_view buffer, fmt::Sink& sink) const;
};

struct QueryGroup {
    static constexpr uint64_t flag_build = 1;
    static constexpr uint64_t flag_pre = 2;

    std::string_view input;
    QueryList* tail = nullptr;
    uint64_t flags = 0;
    QueryList head;

    QueryGroup() = default;
    QueryGroup(const QueryGroup&) = delete;
    QueryGroup& operator=(const QueryGroup&) = delete;
    QueryGroup(QueryGroup&& other) noexcept;
    QueryGroup& operator=(QueryGroup&& other) noexcept;
    ~QueryGroup() { release(); }

    void or_range(const Range& range);
    bool satisfies(const Version& v, std::string_view group_buffer, std::string_view version_buffer) const;
    bool satisfies_pre(const Version& v, std::string_view group_buffer, std::string_view version_buffer) const;
    bool is_star() const;
    // A deep copy of the alternatives and ranges; strings still read from the same buffer.
    QueryGroup clone() const;
    bool display(std::string_view buffer, fmt::Sink& sink) const;

    // Frees every node (the embedded head stays, emptied).
    void release();
};

} // namespace kiv::semver
