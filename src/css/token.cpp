// Token equality, hashing and the kind names used in messages and test output.

#include "css/token.h"

#include <bit>
#include <cstring>

#include "base/wyhash.h"

namespace kiv::css {

bool Token::carries_text() const
{
    switch (kind) {
    case TokenKind::Ident:
    case TokenKind::Function:
    case TokenKind::AtKeyword:
    case TokenKind::Hash:
    case TokenKind::IDHash:
    case TokenKind::QuotedString:
    case TokenKind::BadString:
    case TokenKind::UnquotedUrl:
    case TokenKind::BadUrl:
    case TokenKind::WhiteSpace:
    case TokenKind::Comment:
        return true;
    default:
        return false;
    }
}

bool Token::eql(const Token& other) const
{
    if (kind != other.kind)
        return false;
    if (carries_text())
        return text == other.text;
    switch (kind) {
    case TokenKind::Delim:
        return delim == other.delim;
    case TokenKind::Number:
    case TokenKind::Percentage:
    case TokenKind::Dimension:
        if (has_sign != other.has_sign || value != other.value || has_int_value != other.has_int_value)
            return false;
        if (has_int_value && int_value != other.int_value)
            return false;
        return kind != TokenKind::Dimension || text == other.text;
    default:
        return true;
    }
}

void Token::hash(Wyhash& state) const
{
    auto feed = [&](const void* bytes, size_t length) {
        state.update(std::string_view(static_cast<const char*>(bytes), length));
    };
    uint32_t index = static_cast<uint32_t>(kind);
    feed(&index, 4);
    if (carries_text()) {
        state.update(text);
        return;
    }
    switch (kind) {
    case TokenKind::Delim:
        feed(&delim, 4);
        break;
    case TokenKind::Number:
    case TokenKind::Percentage:
    case TokenKind::Dimension: {
        uint8_t sign = has_sign;
        feed(&sign, 1);
        uint32_t bits = std::bit_cast<uint32_t>(value);
        feed(&bits, 4);
        if (has_int_value)
            feed(&int_value, 4);
        if (kind == TokenKind::Dimension)
            state.update(text);
        break;
    }
    default:
        break;
    }
}

std::string_view token_kind_name(TokenKind kind)
{
    static constexpr std::string_view names[] = {"Ident", "Function", "AtKeyword", "Hash", "IDHash",
        "QuotedString", "BadString", "UnquotedUrl", "BadUrl", "Delim", "Number", "Percentage", "Dimension",
        "WhiteSpace", "CDO", "CDC", "IncludeMatch", "DashMatch", "PrefixMatch", "SuffixMatch",
        "SubstringMatch", "Colon", "Semicolon", "Comma", "SquareBracketBlock", "CloseSquareBracket",
        "ParenthesisBlock", "CloseParenthesis", "CurlyBracketBlock", "CloseCurlyBracket", "Comment"};
    return names[static_cast<size_t>(kind)];
}

}
