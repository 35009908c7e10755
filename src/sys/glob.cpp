/*
 * Matches a path against a pattern by walking both from the left and, on a mismatch, going back to
 * one saved star that then takes in more of the path. match_path strips the leading '!' signs and
 * hands the rest to run. The first visit to a brace group calls match_brace_group, which starts a
 * nested run for one alternative after another until one matches. Such a run covers the
 * alternative and the whole pattern after the group, so its answer is final. The nested runs share
 * one Context, while each gets its own copy of State.
 */
#include "sys/glob.h"

#include <cstddef>

namespace kiv::glob {

namespace {

constexpr uint32_t brace_stack_limit = 10;
constexpr uint32_t brace_budget = 10000;
constexpr uint32_t replacement_character = 0xFFFD;

// A retry point: the star (or pair of stars) to process again, the path index to retry from (0: no
// point) and the brace depth at the star, so that backtracking out of an alternative restores it.
struct Point {
    uint32_t glob = 0;
    // Zero can mean no point because each saved index lies at least one byte past the star's
    // position in the path.
    uint32_t path = 0;
    uint32_t depth = 0;
};

struct BraceEntry {
    uint32_t open;         // pattern index of the group's '{'
    uint32_t alternative;  // pattern index of the alternative being matched
};

struct Context {
    const char* pattern;
    uint32_t pattern_length;
    const char* path;
    uint32_t path_length;
    uint32_t body_start;
    uint32_t budget = brace_budget;
    uint32_t stack_size = 0;
    bool aborted = false;  // an unclosed class or a trailing '\': the whole call answers no
    BraceEntry stack[brace_stack_limit];
};

// Passed to run by value, so a failed alternative leaves the position and retry points intact for
// the next one. A mismatch goes back to `wildcard`; `segment` keeps the last whole-segment '**' as
// a fallback once a later star cannot help. `depth` counts the groups entered and not yet left,
// which tells a separating ',' from a literal one.
struct State {
    uint32_t glob = 0;
    uint32_t path = 0;
    Point wildcard;
    Point segment;
    uint32_t depth = 0;
};

// Stray continuation bytes and leads above 0xF7 count as one byte, so the matcher moves forward on
// malformed text too.
inline uint32_t utf8_length(unsigned char lead)
{
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    return 1;
}

// Bytes of the character at `index`, cut at the end of the text.
inline uint32_t char_length(const char* text, uint32_t length, uint32_t index)
{
    const uint32_t size = utf8_length(static_cast<unsigned char>(text[index]));
    return index + size <= length ? size : length - index;
}

// The code point at `index` (U+FFFD for an invalid or cut sequence) and its byte length.
uint32_t decode(const char* text, uint32_t length, uint32_t index, uint32_t& size)
{
    const unsigned char lead = static_cast<unsigned char>(text[index]);
    const uint32_t want = utf8_length(lead);
    size = index + want <= length ? want : length - index;
    if (want == 1)
        return lead < 0x80 ? lead : replacement_character;
    if (size < want)
        return replacement_character;
    // The lead byte keeps its payload bits and each further byte adds six: C3 A9 gives 3, then 3 *
    // 64 + 0x29 = 0xE9.
    uint32_t code = lead & (want == 2 ? 0x1F : want == 3 ? 0x0F : 0x07);
    for (uint32_t k = 1; k < want; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[index + k]);
        if ((next & 0xC0) != 0x80)
            return replacement_character;
        code = (code << 6) | (next & 0x3F);
    }
    return code;
}

inline uint32_t escaped_code(char c)
{
    switch (c) {
    case 'b': return 8;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return static_cast<unsigned char>(c);
    }
}

// One class item at `index` (possibly escaped, possibly multi-byte); advances `index`. False when the
// pattern ends inside the item.
bool read_class_item(const Context& c, uint32_t& index, uint32_t& code)
{
    if (c.pattern[index] == '\\') {
        ++index;
        if (index >= c.pattern_length)
            return false;
        if (static_cast<unsigned char>(c.pattern[index]) < 0x80) {
            code = escaped_code(c.pattern[index]);
            ++index;
            return true;
        }
    }
    uint32_t size = 0;
    code = decode(c.pattern, c.pattern_length, index, size);
    index += size;
    return true;
}

// Index just after the '}' that closes the group open at `from` (a ',' or '}' of it, or a position
// after its '{'), skipping nested groups, classes and escaped bytes; 0 when it is not closed.
uint32_t skip_to_group_end(const Context& c, uint32_t from)
{
    uint32_t level = 0;
    bool in_class = false;
    for (uint32_t k = from; k < c.pattern_length; ++k) {
        const char ch = c.pattern[k];
        if (ch == '\\') {
            ++k;
        } else if (in_class) {
            if (ch == ']')
                in_class = false;
        } else if (ch == '[') {
            in_class = true;
        } else if (ch == '{') {
            ++level;
        } else if (ch == '}') {
            // From index 1 of "{a,{b,c}}d" the '{' at 3 raises the level, the '}' at 7 lowers it,
            // and the '}' at 8 gives 9.
            if (level == 0)
                return k + 1;
            --level;
        }
    }
    return 0;
}

inline bool is_alternative_start(const Context& c, uint32_t index)
{
    for (uint32_t k = 0; k < c.stack_size; ++k) {
        if (c.stack[k].alternative == index)
            return true;
    }
    return false;
}

// Star retry point; a star matches no '/', so at a '/' only a whole-segment '**' before it can retry.
inline void set_wildcard(const Context& c, State& s)
{
    const uint32_t next = s.path < c.path_length ? s.path + char_length(c.path, c.path_length, s.path) : s.path + 1;
    s.wildcard = Point { s.glob, next, s.depth };
    if (s.path < c.path_length && c.path[s.path] == '/')
        s.wildcard = s.segment;
}

bool match_brace_group(Context& c, const State& s);

// Success needs pattern and path to be used up together, so path left over after the pattern's end
// also goes to the backtracking at the bottom of the loop, just as a mismatch does.
bool run(Context& c, State s)
{
    const char* p = c.pattern;
    const uint32_t m = c.pattern_length;
    const char* x = c.path;
    const uint32_t n = c.path_length;

    while (s.glob < m || s.path < n) {
        if (s.glob < m) {
            const char ch = p[s.glob];
            switch (ch) {
            case '*': {
                if (s.glob + 1 >= m || p[s.glob + 1] != '*') {
                    set_wildcard(c, s);
                    ++s.glob;
                    continue;
                }
                uint32_t after = s.glob + 2;
                while (after + 3 <= m && p[after] == '/' && p[after + 1] == '*' && p[after + 2] == '*') {
                    if (after + 3 == m) {
                        after += 3;
                        break;
                    }
                    if (p[after + 3] != '/')
                        break;
                    after += 3;
                }
                s.glob = after - 2;
                set_wildcard(c, s);
                if (s.path == n && m - (s.glob + 2) == 2 && p[s.glob + 2] == '/' && p[s.glob + 3] == '*') {
                    s.glob += 2;
                    continue;
                }
                const uint32_t stars = s.glob;
                const bool starts_segment = stars == c.body_start || p[stars - 1] == '/' || is_alternative_start(c, stars);
                // The end of a brace alternative ends the body too, so "{src/**,lib}" keeps its
                // whole-segment stars.
                const bool ends_alternative = s.depth > 0 && stars + 2 < m && (p[stars + 2] == ',' || p[stars + 2] == '}');
                const bool ends_segment = stars + 2 == m || p[stars + 2] == '/' || ends_alternative;
                s.glob += 2;
                // In "a**" or "**b" the pair acts as a single star, using the point that
                // set_wildcard has just saved.
                if (!starts_segment || !ends_segment)
                    continue;
                if (s.glob < m && p[s.glob] == '/')
                    ++s.glob;
                // Each retry of these stars skips one whole path segment.
                if (s.path == n) {
                    // UINT32_MAX lies past any path length that match_path accepts, so this point
                    // is never retried.
                    s.wildcard = Point { stars, UINT32_MAX, s.depth };
                } else if (ends_alternative) {
                    // What follows the group supplies its own '/', so each retry ends at a segment's end
                    // instead of after its separator.
                    uint32_t segment_end = x[s.path] == '/' ? s.path + 1 : s.path;
                    while (segment_end < n && x[segment_end] != '/')
                        ++segment_end;
                    s.wildcard = Point { stars, segment_end, s.depth };
                    s.segment = s.wildcard;
                } else {
                    uint32_t segment_end = s.path;
                    while (segment_end < n && x[segment_end] != '/')
                        ++segment_end;
                    s.wildcard = Point { stars, segment_end + ((s.glob < m || segment_end < n) ? 1 : 0), s.depth };
                    s.segment = s.wildcard;
                }
                continue;
            }
            case '?':
                if (s.path < n && x[s.path] != '/') {
                    s.path += char_length(x, n, s.path);
                    ++s.glob;
                    continue;
                }
                break;
            case '[': {
                if (s.path >= n)
                    break;
                uint32_t k = s.glob + 1;
                bool negated = false;
                if (k < m && (p[k] == '^' || p[k] == '!')) {
                    negated = true;
                    ++k;
                }
                uint32_t path_size = 0;
                const uint32_t code = decode(x, n, s.path, path_size);
                bool hit = false;
                bool first = true;
                for (;;) {
                    if (k >= m) {
                        c.aborted = true;
                        return false;
                    }
                    // A ']' in first place is an ordinary item, so "[]a]" matches ']' or 'a'.
                    if (p[k] == ']' && !first)
                        break;
                    first = false;
                    uint32_t low = 0;
                    if (!read_class_item(c, k, low)) {
                        c.aborted = true;
                        return false;
                    }
                    uint32_t high = low;
                    // A '-' just before the ']' is an ordinary item: "[a-]" matches 'a' or '-'.
                    if (k + 1 < m && p[k] == '-' && p[k + 1] != ']') {
                        ++k;
                        if (!read_class_item(c, k, high)) {
                            c.aborted = true;
                            return false;
                        }
                    }
                    // A hit does not end the loop, which must still find the closing ']' to know
                    // where the pattern goes on. A reversed range such as "[z-a]" matches nothing.
                    if (code >= low && code <= high)
                        hit = true;
                }
                if (hit != negated) {
                    s.path += path_size;
                    s.glob = k + 1;
                    continue;
                }
                break;
            }
            case '{': {
                // Reached again by backtracking to a star before it: stay in the recorded alternative.
                bool reentered = false;
                // For "*{a,b}" on "xa", the first try of 'a' fails at 'x' and the star retries
                // from 1. The walk meets the '{' again, finds it on the stack and jumps to the
                // same 'a'; starting the group anew would nest it inside itself and spend more of
                // the budget.
                for (uint32_t k = 0; k < c.stack_size; ++k) {
                    if (c.stack[k].open == s.glob) {
                        s.glob = c.stack[k].alternative;
                        ++s.depth;
                        reentered = true;
                        break;
                    }
                }
                if (reentered)
                    continue;
                return match_brace_group(c, s);
            }
            case ',':
            case '}':
                if (s.depth > 0) {
                    // A ',' ends the current alternative, so the ones after it are skipped.
                    // Outside a group both bytes are literals.
                    const uint32_t end = skip_to_group_end(c, ch == ',' ? s.glob + 1 : s.glob);
                    if (end == 0)
                        return false;
                    s.glob = end;
                    --s.depth;
                    continue;
                }
                [[fallthrough]];
            default: {
                uint32_t size = 1;
                char literal = ch;
                uint32_t start = s.glob;
                bool escaped_control = false;
                if (ch == '\\') {
                    if (s.glob + 1 >= m) {
                        c.aborted = true;
                        return false;
                    }
                    start = s.glob + 1;
                    literal = p[start];
                    const uint32_t code = escaped_code(literal);
                    if (code != static_cast<unsigned char>(literal)) {
                        literal = static_cast<char>(code);
                        escaped_control = true;
                    }
                }
                if (!escaped_control)
                    size = char_length(p, m, start);
                if (s.path + size <= n) {
                    bool same = true;
                    if (escaped_control) {
                        same = x[s.path] == literal;
                    } else {
                        for (uint32_t k = 0; k < size; ++k) {
                            if (x[s.path + k] != p[start + k]) {
                                same = false;
                                break;
                            }
                        }
                    }
                    if (same) {
                        s.path += size;
                        s.glob = start + (escaped_control ? 1 : size);
                        // Once a '/' has matched, an earlier '*' cannot stretch past it, so only
                        // the last whole-segment '**' is worth retrying.
                        if (literal == '/' && !escaped_control)
                            s.wildcard = s.segment;
                        continue;
                    }
                }
                break;
            }
            }
        }
        // Backtrack to the last star, if its retry index is still inside the path.
        if (s.wildcard.path == 0 || s.wildcard.path > n)
            return false;
        s.glob = s.wildcard.glob;
        s.path = s.wildcard.path;
        s.depth = s.wildcard.depth;
    }
    return true;
}

// Tries one alternative together with everything after its group. The entry stays on the stack
// during that run, so groups in a row count towards the limit of 10 just as nested ones do. The
// budget is not given back: two groups of two can use 2 + 4 = 6 attempts. When either limit is
// reached, the alternative counts as not matching.
bool match_alternative(Context& c, const State& s, uint32_t open, uint32_t alternative)
{
    if (c.budget == 0)
        return false;
    --c.budget;
    if (c.stack_size >= brace_stack_limit)
        return false;
    c.stack[c.stack_size++] = BraceEntry { open, alternative };
    State attempt = s;
    attempt.glob = alternative;
    attempt.depth = s.depth + 1;
    const bool matched = run(c, attempt);
    --c.stack_size;
    return matched;
}

bool match_brace_group(Context& c, const State& s)
{
    const uint32_t open = s.glob;
    // An unclosed '{' fails before an alternative is tried; it is not taken as a literal.
    if (skip_to_group_end(c, open + 1) == 0)
        return false;
    uint32_t level = 0;
    bool in_class = false;
    uint32_t alternative = open + 1;
    for (uint32_t k = open + 1; k < c.pattern_length; ++k) {
        const char ch = c.pattern[k];
        if (ch == '\\') {
            ++k;
        } else if (in_class) {
            if (ch == ']')
                in_class = false;
        } else if (ch == '[') {
            in_class = true;
        } else if (ch == '{') {
            ++level;
        } else if (ch == '}' && level > 0) {
            --level;
        } else if ((ch == ',' || ch == '}') && level == 0) {
            // Empty alternatives are tried too, so "x{a,}" matches both "x" and "xa".
            if (match_alternative(c, s, open, alternative))
                return true;
            // An abort condemns the whole pattern, so the remaining alternatives are not tried.
            if (c.aborted || ch == '}')
                return false;
            alternative = k + 1;
        }
    }
    return false;
}

} // namespace

GlobResult match_path(std::string_view pattern, std::string_view path)
{
    // Indexes are 32-bit, and the margin keeps sums such as index + 4 from wrapping. Input this
    // long gets a plain `no` even with a leading '!'.
    if (pattern.size() >= UINT32_MAX - 4 || path.size() >= UINT32_MAX - 4)
        return GlobResult::no;
    Context c;
    c.pattern = pattern.data();
    c.pattern_length = static_cast<uint32_t>(pattern.size());
    c.path = path.data();
    c.path_length = static_cast<uint32_t>(path.size());
    uint32_t start = 0;
    while (start < c.pattern_length && c.pattern[start] == '!')
        ++start;
    // Pairs cancel out: "!!a" has start 2 and behaves as "a", while "!a" on "b" gives
    // negated_miss.
    const bool negated = (start & 1) != 0;
    c.body_start = start;
    State s;
    s.glob = start;
    const bool matched = run(c, s) && !c.aborted;
    if (negated)
        return matched ? GlobResult::negated_hit : GlobResult::negated_miss;
    return matched ? GlobResult::yes : GlobResult::no;
}

} // namespace kiv::glob
