#pragma once
// Shorthands shared by the parser's source files.

#include "toolchain/parser/parser.h"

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

struct ConditionalTypesScope {
    bool saved;
    explicit ConditionalTypesScope(bool disallowed) : saved(conditional_types_disallowed)
    {
        conditional_types_disallowed = disallowed;
    }
    ~ConditionalTypesScope() { conditional_types_disallowed = saved; }
};
} // namespace kiv::parser
