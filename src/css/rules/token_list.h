#pragma once
// Raw token values: the preludes of unknown at-rules and their blocks, custom properties and every
// declaration value that is not typed yet. Tokens are kept flat, a block's opening token followed
// by its contents and its closing token, so copying, comparing and printing never recurse.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/allocator.h"

#include "css/ascii_case.h"
#include "css/parser.h"
#include "css/printer.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

// A run of tokens; it owns nothing (the tokens live in the parse's arena or, for a list built to
// be printed at once, on the caller's stack).
struct TokenSpan {
    const Token* items = nullptr;
    uint32_t count = 0;

    const Token* begin() const { return items; }
    const Token* end() const { return items + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const Token& operator[](size_t index) const { return items[index]; }
    const Token& front() const { return items[0]; }
    const Token& back() const { return items[count - 1]; }
};

struct TokenList {
    TokenSpan tokens;

    bool empty() const { return tokens.empty(); }
    bool operator==(const TokenList& other) const;

    // Everything to the end of the parser's input, into the parse's arena; white space at its two
    // ends (and inside the ends of functions) is dropped, comments are kept for the unminified
    // output. No heap allocation once the reader's scratch list has grown to the longest value.
    static Result<TokenList> parse(Parser& parser);
    // The tokens copied into `arena`.
    static TokenList copy(Allocator arena, const Token* tokens, size_t count);
    // Colours (hash tokens and colour functions that read as one) print in their shortest form
    // for the targets; everything else as it was read.
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;
};

}
