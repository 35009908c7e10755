/*
 * Compiles configured name patterns with the engine and decides whether a list selects a name.
 * Compiling keeps each entry's negation and derives one mode from them; matching uses that mode to
 * stop at the first hit where order cannot matter, and scans to the end only for mixed lists.
 */
#include "package_manager/pattern_list.h"

#if KIV_HAVE_ENGINE

namespace kiv::cli {

std::optional<PatternList> PatternList::compile(const std::vector<std::string>& patterns, std::vector<std::string>& errors)
{
    PatternList list;
    bool failed = false;
    for (const std::string& pattern : patterns) {
        const bool negated = pattern.starts_with('!');
        const std::string_view expression = std::string_view(pattern).substr(negated ? 1 : 0);
        KivString text = KivString::host(HostString::utf8(expression));
        std::unique_ptr<RegularExpressionHandle, ExpressionRelease> compiled(RegularExpression__create(&text, 0));
        if (!RegularExpression__isValid(compiled.get())) {
            errors.push_back(invalid_regex_message(pattern));
            failed = true;
            continue;
        }
        list.entries.push_back(Entry { std::move(compiled), negated });
    }
    if (failed)
        return std::nullopt;
    // A plain array, because std::vector<bool> packs its bits and cannot back a span of bool.
    std::unique_ptr<bool[]> negation(new bool[list.entries.size() + 1]);
    for (size_t i = 0; i < list.entries.size(); ++i)
        negation[i] = list.entries[i].negated;
    list.mode = NamePatternList::mode_of(std::span<const bool>(negation.get(), list.entries.size()));
    return list;
}

bool PatternList::matches(std::string_view utf8_name) const
{
    // An empty list carries mode all_negated, which would otherwise select every name.
    if (entries.empty())
        return false;
    KivString subject = KivString::host(HostString::utf8(utf8_name));
    auto found = [&](const Entry& entry) { return RegularExpression__match(entry.expression.get(), &subject) >= 0; };
    switch (mode) {
    case Mode::all_positive:
        for (const Entry& entry : entries)
            if (found(entry))
                return true;
        return false;
    case Mode::all_negated:
        for (const Entry& entry : entries)
            if (found(entry))
                return false;
        return true;
    case Mode::mixed:
        break;
    }
    // Later hits override earlier ones: with "a" then "!ab", the name "ab" turns true, then false.
    // A name without a hit stays unselected.
    bool selected = false;
    for (const Entry& entry : entries)
        if (found(entry))
            selected = !entry.negated;
    return selected;
}

}

#endif
