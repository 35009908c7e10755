// Token equality, hashing and the kind names used in messages and test output.

#include "css/token.h"

#include <bit>
#include <cstring>

#include "base/wyhash.h"

namespace kiv::css {

// Compares and hashes tokens by the fields that matter for their kind, and names the kinds for
// printing. `carries_text` splits the work: for the kinds it lists, `eql` and `hash` look at the
// kind and the text alone. Dimension is not among them because its text is a unit that counts
// beside the number, so both methods treat it separately. A new kind with data of its own must be
// added to these switches, since their defaults look at nothing but the kind.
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
        // The float above cannot tell large integers apart: 16777216 and 16777217 give the same
        // `value` and differ only here.
        if (has_int_value && int_value != other.int_value)
            return false;
        return kind != TokenKind::Dimension || text == other.text;
    default:
        return true;
    }
}

void Token::hash(Wyhash& state) const
{
    WyhashBatch batch(state);
    hash(batch);
}

void Token::hash(WyhashBatch& batch) const
{
    batch.put_u32(static_cast<uint32_t>(kind));
    if (carries_text()) {
        batch.put(text);
        return;
    }
    switch (kind) {
    case TokenKind::Delim:
        batch.put_u32(delim);
        break;
    case TokenKind::Number:
    case TokenKind::Percentage:
    case TokenKind::Dimension: {
        uint8_t sign = has_sign;
        batch.put(&sign, 1);
        batch.put_u32(std::bit_cast<uint32_t>(value));
        if (has_int_value)
            batch.put(&int_value, 4);
        break;
    }
    default:
        break;
    }
    if (kind == TokenKind::Dimension)
        batch.put(text);
}

std::string_view token_kind_name(TokenKind kind)
{
    // Indexed by the enumerator's value, so the list must keep the exact order of `TokenKind`;
    // value 9 gives "Delim".
    static constexpr std::string_view names[] = {"Ident", "Function", "AtKeyword", "Hash", "IDHash",
        "QuotedString", "BadString", "UnquotedUrl", "BadUrl", "Delim", "Number", "Percentage", "Dimension",
        "WhiteSpace", "CDO", "CDC", "IncludeMatch", "DashMatch", "PrefixMatch", "SuffixMatch",
        "SubstringMatch", "Colon", "Semicolon", "Comma", "SquareBracketBlock", "CloseSquareBracket",
        "ParenthesisBlock", "CloseParenthesis", "CurlyBracketBlock", "CloseCurlyBracket", "Comment"};
    return names[static_cast<size_t>(kind)];
}

}
