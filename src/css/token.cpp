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
    // The fixed fields go in as one record: the streaming state pays per call, not per byte.
    uint8_t record[16];
    size_t length = 0;
    auto put = [&](const void* bytes, size_t size) {
        std::memcpy(record + length, bytes, size);
        length += size;
    };
    uint32_t index = static_cast<uint32_t>(kind);
    put(&index, 4);
    if (carries_text()) {
        // One update for the kind and a short text: the stream hashes the same bytes either way.
        if (text.size() <= 44) {
            char joined[48];
            std::memcpy(joined, record, length);
            if (!text.empty())
                std::memcpy(joined + length, text.data(), text.size());
            state.update(std::string_view(joined, length + text.size()));
            return;
        }
        state.update(std::string_view(reinterpret_cast<const char*>(record), length));
        state.update(text);
        return;
    }
    switch (kind) {
    case TokenKind::Delim:
        put(&delim, 4);
        break;
    case TokenKind::Number:
    case TokenKind::Percentage:
    case TokenKind::Dimension: {
        uint8_t sign = has_sign;
        put(&sign, 1);
        uint32_t bits = std::bit_cast<uint32_t>(value);
        put(&bits, 4);
        if (has_int_value)
            put(&int_value, 4);
        break;
    }
    default:
        break;
    }
    state.update(std::string_view(reinterpret_cast<const char*>(record), length));
    if (kind == TokenKind::Dimension)
        state.update(text);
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
