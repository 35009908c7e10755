#pragma once
// One style-sheet token as the CSS Syntax tokenizer makes it. Tokens are plain values: their text
// borrows the input, or the parse's arena where an escape or a NUL forced a rewrite, so copying a
// token never copies text.

#include <cstdint>
#include <string_view>

namespace kiv {
struct Wyhash;
class WyhashBatch;
}

namespace kiv::css {

// In declared order; the order is part of token hashing.
enum class TokenKind : uint8_t {
    Ident,
    Function,
    AtKeyword,
    Hash,
    IDHash,
    QuotedString,
    BadString,
    UnquotedUrl,
    BadUrl,
    Delim,
    Number,
    Percentage,
    Dimension,
    WhiteSpace,
    CDO,
    CDC,
    IncludeMatch,
    DashMatch,
    PrefixMatch,
    SuffixMatch,
    SubstringMatch,
    Colon,
    Semicolon,
    Comma,
    SquareBracketBlock,
    CloseSquareBracket,
    ParenthesisBlock,
    CloseParenthesis,
    CurlyBracketBlock,
    CloseCurlyBracket,
    Comment,
};

enum class BlockType : uint8_t { Parenthesis, SquareBracket, CurlyBracket };

struct Token {
    TokenKind kind = TokenKind::Delim;
    // Number, Percentage, Dimension: an explicit leading "+" or "-".
    bool has_sign = false;
    // Number, Percentage, Dimension: written without fraction or exponent; `int_value` is then the
    // value saturated to 32 bits (for a percentage, before the division by 100).
    bool has_int_value = false;
    int32_t int_value = 0;
    // Number and Dimension: the value; Percentage: the value divided by 100.
    float value = 0;
    // Delim: the character.
    uint32_t delim = 0;
    // The text of the text-carrying kinds (names without "@", "#" or "(", strings without quotes);
    // for Dimension the unit.
    std::string_view text;

    static Token make(TokenKind kind, std::string_view text = {})
    {
        Token token;
        token.kind = kind;
        token.text = text;
        return token;
    }
    static Token make_delim(uint32_t character)
    {
        Token token;
        token.kind = TokenKind::Delim;
        token.delim = character;
        return token;
    }

    bool is(TokenKind other) const { return kind == other; }
    bool is_delim(uint32_t character) const { return kind == TokenKind::Delim && delim == character; }
    bool carries_text() const;
    bool is_numeric() const
    {
        return kind == TokenKind::Number || kind == TokenKind::Percentage || kind == TokenKind::Dimension;
    }
    // The block a Function, "(", "[" or "{" opens; false for every other kind. Asked of every
    // token the parser reads, so it stays inline.
    bool opens_block(BlockType& type) const
    {
        switch (kind) {
        case TokenKind::Function:
        case TokenKind::ParenthesisBlock:
            type = BlockType::Parenthesis;
            return true;
        case TokenKind::SquareBracketBlock:
            type = BlockType::SquareBracket;
            return true;
        case TokenKind::CurlyBracketBlock:
            type = BlockType::CurlyBracket;
            return true;
        default:
            return false;
        }
    }
    // The block a ")", "]" or "}" closes.
    bool closes_block(BlockType& type) const
    {
        switch (kind) {
        case TokenKind::CloseParenthesis:
            type = BlockType::Parenthesis;
            return true;
        case TokenKind::CloseSquareBracket:
            type = BlockType::SquareBracket;
            return true;
        case TokenKind::CloseCurlyBracket:
            type = BlockType::CurlyBracket;
            return true;
        default:
            return false;
        }
    }

    bool eql(const Token& other) const;
    void hash(Wyhash& state) const;
    void hash(WyhashBatch& batch) const;
};

std::string_view token_kind_name(TokenKind kind);

}
