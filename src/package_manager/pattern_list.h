#pragma once
// A configured list of name patterns, each compiled by the engine's regular expressions and possibly
// negated by a leading "!" (the package manager's hoist patterns): whether the list selects a name.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package_manager/filter_regex.h"

#if KIV_HAVE_ENGINE
#include "engine/patterns.h"
#endif

namespace kiv::cli {

#if KIV_HAVE_ENGINE

struct PatternList {
    struct ExpressionRelease {
        void operator()(RegularExpressionHandle* handle) const { RegularExpression__destroy(handle); }
    };
    struct Entry {
        std::unique_ptr<RegularExpressionHandle, ExpressionRelease> expression;
        bool negated = false;
    };
    // 0: every entry positive; 1: every entry negated (also the empty list); 2: mixed.
    using Mode = NamePatternList::Mode;

    std::vector<Entry> entries; // in configuration order
    Mode mode = Mode::all_negated;

    // Compiles the patterns in order. None when any does not compile: each such pattern adds its
    // `invalid_regex_message` to `errors`.
    static std::optional<PatternList> compile(const std::vector<std::string>& patterns, std::vector<std::string>& errors);
    // An empty list selects nothing; mode 0 selects a name any entry finds, mode 1 a name no entry
    // finds, mode 2 follows the last entry that finds it. An entry finds a name when its expression
    // matches anywhere in it.
    bool matches(std::string_view utf8_name) const;

    static std::string invalid_regex_message(std::string_view pattern) { return "Invalid regex: " + std::string(pattern); }
};

#endif

}
