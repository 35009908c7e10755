// Whether a REPL input is complete: the script lexer walks its tokens, so comments, strings,
// templates and regular expressions are read as the parser reads them, and a stack of the open
// brackets (and template substitutions) says whether more lines are needed.

#include "cli/repl/repl.h"

#include <string>
#include <vector>

#include "toolchain/lexer.h"
#include "toolchain/logger.h"

namespace kiv::repl {

namespace {

using lexer::TokenKind;

// After these tokens a "/" divides; after any other token (or at the start) it opens a regular
// expression. A "}" more often ends a block than an object literal, so a "/" after it opens one.
bool ends_a_value(TokenKind kind)
{
    switch (kind) {
    case TokenKind::t_identifier:
    case TokenKind::t_escaped_keyword:
    case TokenKind::t_private_identifier:
    case TokenKind::t_numeric_literal:
    case TokenKind::t_big_integer_literal:
    case TokenKind::t_string_literal:
    case TokenKind::t_no_substitution_template_literal:
    case TokenKind::t_template_tail:
    case TokenKind::t_close_paren:
    case TokenKind::t_close_bracket:
    case TokenKind::t_plus_plus:
    case TokenKind::t_minus_minus:
    case TokenKind::t_this:
    case TokenKind::t_super:
    case TokenKind::t_null:
    case TokenKind::t_true:
    case TokenKind::t_false:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool is_complete_input(std::string_view text)
{
    // A line break closes the last line as Enter did, so a string or regular expression left open
    // on it is an error for the evaluator to report, while a template, a block comment or a line
    // continuation goes on.
    std::string source_text(text);
    source_text += '\n';
    logger::Log log;
    logger::Source source("[repl]", "file", source_text);
    lexer::Lexer lex(log, source);
    lex.is_log_disabled = true;

    std::vector<char> open;  // ( [ { and ` for a template substitution
    bool after_value = false;
    // A failure that ran into the end of the text is an open construct; any other is a syntax error
    // that the evaluator reports.
    auto complete_after_error = [&] { return lex.code_point >= 0; };
    if (!lex.begin_and_next())
        return complete_after_error();
    for (;;) {
        TokenKind kind = lex.token;
        switch (kind) {
        case TokenKind::t_end_of_file:
            return open.empty();
        case TokenKind::t_open_paren: open.push_back('('); break;
        case TokenKind::t_open_bracket: open.push_back('['); break;
        case TokenKind::t_open_brace: open.push_back('{'); break;
        case TokenKind::t_template_head: open.push_back('`'); break;
        case TokenKind::t_close_paren:
        case TokenKind::t_close_bracket: {
            char opener = kind == TokenKind::t_close_paren ? '(' : '[';
            if (open.empty() || open.back() != opener)
                return true;
            open.pop_back();
            break;
        }
        case TokenKind::t_close_brace:
            if (open.empty())
                return true;
            if (open.back() == '`') {
                if (!lex.rescan_close_brace_as_template())
                    return complete_after_error();
                kind = lex.token;
                if (kind == TokenKind::t_template_tail)
                    open.pop_back();
                break;
            }
            if (open.back() != '{')
                return true;
            open.pop_back();
            break;
        case TokenKind::t_slash:
        case TokenKind::t_slash_equals:
            if (!after_value) {
                if (!lex.scan_regexp())
                    return complete_after_error();
                // A regular expression literal is a value.
                kind = TokenKind::t_identifier;
            }
            break;
        default:
            break;
        }
        after_value = ends_a_value(kind);
        if (!lex.next())
            return complete_after_error();
    }
}

}  // namespace kiv::repl
