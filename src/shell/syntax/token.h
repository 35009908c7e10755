#pragma once
// The shell lexer's tokens: a kind byte, one data byte (a `VarArgv` digit, `Redirect` flags) and two
// 32-bit offsets (a range of the string pool, or a `JSObjRef` index in `start`).

#include <cstdint>
#include <string_view>

namespace kiv::shell {

struct Token {
    enum class Kind : uint8_t {
        Pipe,
        DoublePipe,
        Ampersand,
        DoubleAmpersand,
        Redirect,         // data: ast::RedirectFlags
        Dollar,           // never produced
        Asterisk,
        DoubleAsterisk,
        Eq,               // never produced
        Semicolon,
        Newline,
        BraceBegin,
        Comma,
        BraceEnd,
        CmdSubstBegin,    // `$(` or an opening backtick
        CmdSubstQuoted,   // follows CmdSubstBegin inside double quotes
        CmdSubstEnd,
        OpenParen,
        CloseParen,
        Var,              // range: the name
        VarArgv,          // data: the digit 0-9
        Text,
        SingleQuotedText,
        DoubleQuotedText,
        JSObjRef,         // start: index into the script's values
        DoubleBracketOpen,
        DoubleBracketClose,
        Delimit,          // the end of a word
        Eof,
    };
    static constexpr uint32_t kind_count = 29;

    Kind kind;
    uint8_t data;
    uint32_t start;
    uint32_t end;

    static Token of(Kind kind) { return {kind, 0, 0, 0}; }
    static Token range(Kind kind, uint32_t start, uint32_t end) { return {kind, 0, start, end}; }

    // Parts that join into one word unless a Delimit stands between them.
    bool is_word_part() const
    {
        switch (kind) {
        case Kind::Asterisk:
        case Kind::BraceBegin:
        case Kind::Comma:
        case Kind::BraceEnd:
        case Kind::CmdSubstEnd:
        case Kind::Var:
        case Kind::VarArgv:
        case Kind::Text:
        case Kind::SingleQuotedText:
        case Kind::DoubleQuotedText:
            return true;
        default:
            return false;
        }
    }
    bool has_text() const
    {
        return kind == Kind::Var || kind == Kind::Text || kind == Kind::SingleQuotedText || kind == Kind::DoubleQuotedText;
    }

    static std::string_view tag_name(Kind kind);
    // How a token is shown in the messages of conditional expressions.
    static std::string_view display_text(const Token& token, std::string_view pool);
};

} // namespace kiv::shell
