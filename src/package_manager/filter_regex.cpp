/*
 * Rewrites a wildcard name pattern as anchored regular-expression text and reduces a list of
 * negation flags to one matching mode. The text is built in a buffer the caller owns and the
 * returned source merely views it, so the buffer must outlive the source and stay unchanged while
 * that is in use.
 */
#include "package_manager/filter_regex.h"

namespace kiv {

namespace {

inline bool is_ascii_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

} // namespace

NamePattern::Source NamePattern::prepare(std::string_view pattern, std::string& buffer)
{
    while (!pattern.empty() && is_ascii_space(pattern.front()))
        pattern.remove_prefix(1);
    while (!pattern.empty() && is_ascii_space(pattern.back()))
        pattern.remove_suffix(1);

    Source source;
    if (!pattern.empty() && pattern.front() == '!') {
        source.negated = true;
        pattern.remove_prefix(1);
    }
    buffer.clear();
    if (pattern == "*") {
        source.match_all = true;
        return source;
    }

    buffer.reserve(pattern.size() * 2 + 2);
    buffer.push_back('^');
    size_t run_start = 0;
    // Ordinary characters are not copied one by one: they form a run that is appended when a
    // special character or the end closes it. "@a/b-*" becomes "^@a/b\x2d.*$".
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char* rewrite = nullptr;
        switch (c) {
        case '*': rewrite = ".*"; break;
        case '-': rewrite = "\\x2d"; break;
        case '|': case '\\': case '{': case '}': case '(': case ')': case '[': case ']':
        case '^': case '$': case '+': case '?': case '.':
            break;
        default:
            continue;
        }
        buffer.append(pattern.substr(run_start, i - run_start));
        if (rewrite) {
            buffer.append(rewrite);
        } else {
            buffer.push_back('\\');
            buffer.push_back(c);
        }
        run_start = i + 1;
    }
    buffer.append(pattern.substr(run_start));
    buffer.push_back('$');
    source.expression = buffer;
    return source;
}

NamePatternList::Mode NamePatternList::mode_of(std::span<const bool> negation_flags)
{
    // An empty list sets neither flag below and would otherwise come out as all_positive.
    if (negation_flags.empty())
        return Mode::all_negated;
    bool any_positive = false;
    bool any_negated = false;
    for (bool negated : negation_flags) {
        any_negated = any_negated || negated;
        any_positive = any_positive || !negated;
    }
    if (any_positive && any_negated)
        return Mode::mixed;
    return any_negated ? Mode::all_negated : Mode::all_positive;
}

} // namespace kiv
