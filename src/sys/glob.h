#pragma once
// The one glob matcher: does a path match a pattern? One pass with saved retry points (linear in the
// common case), extended with path-segment wildcards, classes, brace alternatives and negation.
// Never allocates and never touches the file system.

#include <cstdint>
#include <string_view>

namespace kiv {

enum class GlobResult : uint8_t {
    no = 0,            // the pattern (without negation) does not match
    yes = 1,           // it matches
    negated_hit = 2,   // odd number of leading '!' and the body matches: the path is excluded
    negated_miss = 3,  // odd number of leading '!' and the body does not match: the path is selected
};

namespace glob {

// Pattern syntax: '*' (no '/'), '**' (whole segments when it stands alone between '/'), '?', classes
// "[a-z]" "[!x]" "[^x]", braces "{a,b}" (nested, at most 10 open, 10,000 alternative attempts),
// '\' escapes ("\n" "\t" "\r" "\b" are control characters), leading '!' negates.
GlobResult match_path(std::string_view pattern, std::string_view path);

// Yes-or-no answer: `yes` and `negated_miss` select the path.
inline bool is_match(GlobResult result) { return (static_cast<uint8_t>(result) & ~2u) == 1; }

} // namespace glob

} // namespace kiv
