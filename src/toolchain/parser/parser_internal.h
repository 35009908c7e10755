#pragma once
// Shorthands shared by the parser's source files.

#include "toolchain/parser/parser.h"

#include <unordered_map>
#include <unordered_set>

#define KIV_TRY(expr)                                                                                    \
    do {                                                                                                 \
        if (auto kiv_try_result_ = (expr); !kiv_try_result_)                                             \
            return std::unexpected(kiv_try_result_.error());                                             \
    } while (0)

#define KIV_TRY_SET(target, expr)                                                                        \
    do {                                                                                                 \
        auto kiv_try_value_ = (expr);                                                                    \
        if (!kiv_try_value_)                                                                             \
            return std::unexpected(kiv_try_value_.error());                                              \
        target = std::move(*kiv_try_value_);                                                             \
    } while (0)

namespace kiv::parser {
using namespace lexer;
using enum TokenKind;
using namespace ast;
inline Level below(Level level) { return Level(uint8_t(level) - 1); }

// Set while skipping the check type after a conditional type's "extends" (or an "infer" constraint),
// where no conditional type can start: there "infer X extends C ? A : B" keeps C as the constraint
// and the "?" belongs to the enclosing conditional type. Parses nest, so a scoped flag suffices.
inline thread_local bool conditional_types_disallowed = false;

// Forms only sloppy code may use ("with", legacy octal numbers and escapes) met while their scope was
// still sloppy: a file becomes a strict module by an import, export or top-level await that may come
// later, so the top-level statement list reports them at its end when the file turned out strict.
struct SloppyOnlyUse {
    logger::Range range;
    std::string_view what; // "With statements", "Legacy octal literals", ...
};

// State of one file's parse pass that lives as long as its top-level statement list is read.
struct FileParseState {
    std::vector<SloppyOnlyUse> sloppy_only_uses;
    // Where an "infer X extends C" attempt failed: the "extends" offset shifted left by one, bit 0 set
    // where conditional types were disallowed. Sorted; each position is tried once per file, which
    // keeps nested attempts from taking exponential time.
    std::vector<uint32_t> failed_infer_constraints;
    // Starts of type argument lists that failed to skip during a speculative parse: "a < b < c ..."
    // tries each "<" in turn, and every attempt would run to the end of the chain again.
    std::unordered_set<uint32_t> failed_type_arguments;
    // "(" groups scanned inside an outer group, by offset: the token after the group's ")" ("=>" makes
    // a function type or an arrow function).
    std::unordered_map<uint32_t, TokenKind> paren_groups_before_arrow;
};
inline thread_local FileParseState* current_file_parse = nullptr;

// True when the use is an error now (its scope is strict by a directive or as class code); otherwise
// it waits for the end of the file, whose note then names the keyword that made the module strict.
inline bool sloppy_only_use_is_error_now(const Scope& scope, logger::Range range, std::string_view what)
{
    if (scope.strict_mode == StrictModeKind::explicit_ || scope.strict_mode == StrictModeKind::implicit_class)
        return true;
    if (current_file_parse)
        current_file_parse->sloppy_only_uses.push_back({ range, what });
    return false;
}

// Whether a string literal's raw text holds an escape strict code forbids: an octal escape ("\01",
// "\7") or "\8" and "\9". "\0" alone is the null character and allowed.
inline bool has_legacy_octal_escape(std::string_view raw)
{
    for (size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\')
            continue;
        const char c = raw[i + 1];
        if ((c >= '1' && c <= '9') || (c == '0' && i + 2 < raw.size() && raw[i + 2] >= '0' && raw[i + 2] <= '9'))
            return true;
        ++i;
    }
    return false;
}

// A function, arrow or class without its own name: where it is assigned or bound it takes the
// target's name, but not when it stands behind a comma, `||` or `?:`, so a fold that leaves it bare
// keeps `(0, value)`.
inline bool is_anonymous_function_definition(Expr value)
{
    return value.is(ExprTag::e_arrow) || (value.is(ExprTag::e_function) && value.as<EFunction>()->func.name.ref.is_null())
        || (value.is(ExprTag::e_class) && value.as<EClass>()->class_def.class_name.ref.is_null());
}

struct ConditionalTypesScope {
    bool saved;
    explicit ConditionalTypesScope(bool disallowed) : saved(conditional_types_disallowed)
    {
        conditional_types_disallowed = disallowed;
    }
    ~ConditionalTypesScope() { conditional_types_disallowed = saved; }
};
} // namespace kiv::parser
