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
} // namespace kiv::parser
