#pragma once
// Raw token values: the preludes of unknown at-rules and their blocks, custom properties and every
// declaration value that is not typed yet. Tokens are kept flat, a block's opening token followed
// by its contents and its closing token, so copying, comparing and printing never recurse.

#include <string_view>
#include <vector>

#include "css/parser.h"
#include "css/printer.h"

namespace kiv::css {

// ASCII case-insensitive equality against a lowercase keyword.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower);
// The ASCII case-insensitive prefix test; `lower` is lowercase.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view lower);

struct TokenList {
    std::vector<Token> tokens;

    bool empty() const { return tokens.empty(); }
    bool operator==(const TokenList& other) const;

    // Everything to the end of the parser's input; white space at its two ends (and inside the
    // ends of functions) is dropped, comments are kept for the unminified output.
    static Result<TokenList> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

}
