// The messages of the parse, selector and printer error kinds, and tokens as messages show them.

#include "css/parse_error.h"

#include <charconv>

namespace kiv::css {

namespace {

// Turns error values into readable text, with each function appending to the caller's string and
// leaving what is already there in place. The three append_message methods use the error's kind as
// an index into a table of templates, and fill() puts the offending name, token or URL where the
// template has its hole. A ParseError that wraps a selector error hands the hole to
// SelectorError::append_message, so one message nests in the other. Tokens go through
// append_token_display, which relies on the UTF-8 and float helpers for delimiters and numbers.
void append_utf8(uint32_t c, std::string& out)
{
    // Surrogates and values above U+10FFFF have no UTF-8 form, so they become U+FFFD, which the
    // three-byte branch writes as EF BF BD. Doing this first lets the last branch assume at most
    // 21 bits.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // The lead byte holds the top bits and each following byte six more: U+00E9 gives C3 A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 gives F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Shortest digits that read back as the same float, never an exponent.
void append_plain_float(float value, std::string& out)
{
    // Fixed notation of a float needs about fifty characters at worst, for tiny values with many
    // leading zeros, so 64 is enough.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Fills the one "{}" of a template.
void fill(std::string& out, std::string_view message, auto&& payload)
{
    // For "Unexpected identifier '{}'" the hole is at 23, so with the name foo the parts are the
    // text up to the quote, foo, and the closing quote from 25 on. The payload goes straight to
    // the output, so braces inside it are not taken for a hole.
    size_t hole = message.find("{}");
    out.append(message.substr(0, hole));
    // With no hole the substr above has already copied the whole message. The payload is not
    // called, so a kind without a hole never reads the name or token fields.
    if (hole == std::string_view::npos)
        return;
    payload();
    out.append(message.substr(hole + 2));
}

}

void append_token_display(const Token& token, std::string& out)
{
    // This has to come before the switch: kinds that carry text print it as it stands and never
    // reach the cases below.
    if (token.carries_text()) {
        out.append(token.text);
        return;
    }
    switch (token.kind) {
    case TokenKind::Delim:
        append_utf8(token.delim, out);
        return;
    case TokenKind::Number:
        append_plain_float(token.value, out);
        return;
    case TokenKind::Percentage:
        // The value is held as a fraction, so 0.5 prints as 50%.
        append_plain_float(token.value * 100.0f, out);
        out.push_back('%');
        return;
    case TokenKind::Dimension:
        // Here the text is just the unit, so the number is written first: 1.5 and px give 1.5px.
        append_plain_float(token.value, out);
        out.append(token.text);
        return;
    case TokenKind::CDO:
        out.append("<!--");
        return;
    case TokenKind::CDC:
        out.append("-->");
        return;
    case TokenKind::IncludeMatch:
        out.append("~=");
        return;
    case TokenKind::DashMatch:
        out.append("|=");
        return;
    case TokenKind::PrefixMatch:
        out.append("^=");
        return;
    case TokenKind::SuffixMatch:
        out.append("$=");
        return;
    case TokenKind::SubstringMatch:
        out.append("*=");
        return;
    case TokenKind::Colon:
        out.push_back(':');
        return;
    case TokenKind::Semicolon:
        out.push_back(';');
        return;
    case TokenKind::Comma:
        out.push_back(',');
        return;
    // A block token shows only its opening bracket, not its contents.
    case TokenKind::SquareBracketBlock:
        out.push_back('[');
        return;
    case TokenKind::CloseSquareBracket:
        out.push_back(']');
        return;
    case TokenKind::ParenthesisBlock:
        out.push_back('(');
        return;
    case TokenKind::CloseParenthesis:
        out.push_back(')');
        return;
    case TokenKind::CurlyBracketBlock:
        out.push_back('{');
        return;
    case TokenKind::CloseCurlyBracket:
        out.push_back('}');
        return;
    // Other kinds add nothing, which leaves the hole in the message empty.
    default:
        return;
    }
}

void SelectorError::append_message(std::string& out) const
{
    // Indexed by the numeric value of SelectorErrorKind, so the entries must stay in the enum's
    // order and a new kind needs its message at the same position.
    static constexpr std::string_view messages[] = {
        "Invalid value in attribute selector: {}",
        "Expected identifier after '.' in class selector, found: {}",
        "Found a dangling combinator with no selector",
        "Empty selector is not allowed",
        "Expected '|' in attribute selector, found: {}",
        "Expected namespace '{}'",
        "Unexpected token in namespace: {}",
        "Invalid pseudo-class after pseudo-element",
        "Invalid pseudo-class after -webkit-scrollbar",
        "-webkit-scrollbar state found before -webkit-scrollbar pseudo-element",
        "Invalid qualified name in attribute selector: {}",
        "Token is not allowed in this state",
        "Selector must start with the '&' nesting selector",
        "Missing '&' nesting selector",
        "Missing qualified name in attribute selector: {}",
        "Expected identifier in pseudo-element, found: {}",
        "Unexpected identifier '{}'",
        "Unexpected token in attribute selector: {}",
        "Unsupported pseudo-class or pseudo-element '{}'",
        "Unexpected selector after pseudo-element: {}",
        "CSS module class: '{}' is currently not supported.",
    };
    // These kinds fill the hole from `name`, and the others from `token`. A new kind whose
    // template shows a name must be added here, or the token is printed instead.
    bool names = kind == SelectorErrorKind::NamespaceExpected || kind == SelectorErrorKind::UnexpectedIdentifier
        || kind == SelectorErrorKind::UnsupportedPseudo || kind == SelectorErrorKind::CssModuleClassUnsupported;
    fill(out, messages[static_cast<size_t>(kind)], [&] {
        if (names)
            out.append(name);
        else
            append_token_display(token, out);
    });
}

void ParseError::append_message(std::string& out) const
{
    // The flag tells which of the two enums applies: `kind.basic` here, `kind.custom` below. Each
    // has its own table in its own order.
    if (!kind.is_custom) {
        static constexpr std::string_view messages[] = {
            "unexpected token: {}",
            "unexpected end of input",
            "invalid @ rule encountered: '@{}'",
            "invalid @ body rule encountered",
            "invalid qualified rule encountered",
        };
        fill(out, messages[static_cast<size_t>(kind.basic)], [&] {
            if (kind.basic == BasicParseErrorKind::UnexpectedToken)
                append_token_display(kind.token, out);
            else
                out.append(kind.name);
        });
        return;
    }
    static constexpr std::string_view messages[] = {
        "Invalid at-rule body",
        "Invalid at-rule prelude",
        "Unknown at-rule @{}",
        "Unexpected end of input",
        "Invalid declaration",
        "Invalid media query",
        "Invalid CSS nesting",
        "The @nest rule is deprecated, use standard CSS nesting instead",
        "Invalid @page selector",
        "Invalid value",
        "Invalid qualified rule",
        "Invalid selector. {}",
        "@import rules must come before any other rules except @charset and @layer",
        "@namespace rules must come before any other rules except @charset, @import, and @layer",
        "Unexpected token: {}",
        "Maximum CSS nesting depth exceeded",
        "Expected {}, received {}",
    };
    std::string_view message = messages[static_cast<size_t>(kind.custom)];
    switch (kind.custom) {
    case CustomParseErrorKind::UnknownAtRule:
        fill(out, message, [&] { out.append(kind.name); });
        return;
    case CustomParseErrorKind::SelectorError:
        // The inner message follows the prefix, as in "Invalid selector. Empty selector is not
        // allowed".
        fill(out, message, [&] { kind.selector().append_message(out); });
        return;
    case CustomParseErrorKind::UnexpectedToken:
        fill(out, message, [&] { append_token_display(kind.token, out); });
        return;
    case CustomParseErrorKind::UnexpectedValue:
        // This template has two holes and fill() handles one, so the sentence is built by hand.
        // Its table entry only keeps the later positions aligned, and a change of wording has to
        // be made here.
        out.append("Expected ");
        out.append(kind.name);
        out.append(", received ");
        out.append(kind.received);
        return;
    // The message is appended as it stands, so a custom kind whose template has a hole needs its
    // own case above, or the braces would be printed.
    default:
        out.append(message);
        return;
    }
}

void PrinterError::append_message(std::string& out) const
{
    static constexpr std::string_view messages[] = {
        "Ambiguous relative URL '{}' in custom property declaration",
        "Formatting error occurred",
        "The 'composes' property cannot be used within nested rules",
        "The 'composes' property can only be used with a simple class selector",
        "CSS modules pattern must end with '[local]' when used in CSS grid",
        "Maximum nesting expansion exceeded when compiling CSS nesting for the configured targets",
        "Maximum vendor-prefix expansion exceeded when serializing deeply nested vendor-prefixed selectors",
        "No import records found",
    };
    // Only the first template has a hole, so `url` is left unread for the other kinds.
    fill(out, messages[static_cast<size_t>(kind)], [&] { out.append(url); });
}

}
