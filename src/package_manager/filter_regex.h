#pragma once
// Package-name filters of the install options (hoistPattern, publicHoistPattern): a wildcard pattern
// with an optional leading '!' becomes an anchored regular expression. This file holds the rewriting and
// the list mode; compiling the expression needs the script engine's regular-expression engine.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv {

struct NamePattern {
    // A pattern after trimming and negation, ready for the regular-expression engine.
    struct Source {
        bool negated = false;
        bool match_all = false;       // the pattern "*": no expression, every name matches
        std::string_view expression;  // "^...$" inside the caller's buffer; empty for match-all
    };

    // Trims ASCII white space, takes a leading '!' as negation, and writes "^", the pattern with '*' as
    // ".*", '-' as "\x2d" and each of "|\{}()[]^$+?." escaped, then "$" into `buffer` (reused; cleared).
    static Source prepare(std::string_view pattern, std::string& buffer);
};

struct NamePatternList {
    enum class Mode : uint8_t {
        all_positive = 0,  // a name matches when any filter matches
        all_negated = 1,   // a name matches when no filter matches (also the empty list)
        mixed = 2,         // the last filter that matches decides
    };

    // The list mode that follows from the filters' negation flags, in list order.
    static Mode mode_of(std::span<const bool> negation_flags);
};

} // namespace kiv
