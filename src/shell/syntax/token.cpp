/*
 * Gives token kinds their names and tokens their readable form for error messages. `tag_name`
 * indexes a table by the kind's numeric value, while `display_text` switches on the kind and, for
 * kinds that carry text, cuts the range out of the string pool the token was lexed into. Both
 * return views without allocating; a view into the pool is good for as long as the pool's bytes
 * are.
 */
#include "shell/syntax/token.h"

namespace kiv::shell {

std::string_view Token::tag_name(Kind kind)
{
    // The order must match `Kind` exactly: Comma is enumerator 12 and finds its name at index 12.
    // A kind added in the middle needs its name at the same place and a larger `kind_count`.
    static constexpr std::string_view names[kind_count] = {"Pipe", "DoublePipe", "Ampersand", "DoubleAmpersand", "Redirect",
        "Dollar", "Asterisk", "DoubleAsterisk", "Eq", "Semicolon", "Newline", "BraceBegin", "Comma", "BraceEnd", "CmdSubstBegin",
        "CmdSubstQuoted", "CmdSubstEnd", "OpenParen", "CloseParen", "Var", "VarArgv", "Text", "SingleQuotedText",
        "DoubleQuotedText", "JSObjRef", "DoubleBracketOpen", "DoubleBracketClose", "Delimit", "Eof"};
    return names[static_cast<uint8_t>(kind)];
}

std::string_view Token::display_text(const Token& token, std::string_view pool)
{
    static constexpr std::string_view argv[] = {"$0", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$9"};
    switch (token.kind) {
    case Kind::Pipe: return "`|`";
    case Kind::DoublePipe: return "`||`";
    case Kind::Ampersand: return "`&`";
    case Kind::DoubleAmpersand: return "`&&`";
    case Kind::Redirect: return "`>`";
    case Kind::Dollar: return "`$`";
    case Kind::Asterisk: return "`*`";
    case Kind::DoubleAsterisk: return "`**`";
    case Kind::Eq: return "`=`";
    case Kind::Semicolon: return "`;`";
    case Kind::Newline: return "`\\n`";
    case Kind::BraceBegin: return "`{`";
    case Kind::Comma: return "`,`";
    case Kind::BraceEnd: return "`}`";
    case Kind::CmdSubstBegin: return "`$(`";
    case Kind::CmdSubstQuoted: return "CmdSubstQuoted";
    case Kind::CmdSubstEnd: return "`)`";
    case Kind::OpenParen: return "`(`";
    case Kind::CloseParen: return "`)`";
    case Kind::Var:
    case Kind::Text:
    case Kind::SingleQuotedText:
    case Kind::DoubleQuotedText: return pool.substr(token.start, token.end - token.start);
    // The remainder keeps the index within the ten entries whatever the data byte holds.
    case Kind::VarArgv: return argv[token.data % 10];
    case Kind::JSObjRef: return "JSObjRef";
    case Kind::DoubleBracketOpen: return "[[";
    case Kind::DoubleBracketClose: return "]]";
    case Kind::Delimit: return "Delimit";
    case Kind::Eof: return "EOF";
    }
    // Reached when the kind is none of the enumerators.
    return {};
}

} // namespace kiv::shell
