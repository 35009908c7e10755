/*
 * Classifies the lexer's current token for the parser, by a plain switch where the token alone
 * decides and by scanning ahead where it does not. The tests build on each other: the expression
 * test falls back to the binary operator test, and the operand test combines both. The look-aheads
 * take a snapshot, advance the lexer and restore it, so after a successful call the lexer is back
 * at the token it started from.
 */
#include "toolchain/lexer_lookahead.h"

namespace kiv::lexer {

using enum TokenKind;

bool is_binary_operator(const Lexer& lexer, bool allow_in)
{
    switch (lexer.token) {
    case t_ampersand: case t_ampersand_ampersand: case t_asterisk: case t_asterisk_asterisk: case t_bar:
    case t_bar_bar: case t_caret: case t_equals_equals: case t_equals_equals_equals: case t_exclamation_equals:
    case t_exclamation_equals_equals: case t_greater_than: case t_greater_than_equals:
    case t_greater_than_greater_than: case t_greater_than_greater_than_greater_than: case t_less_than:
    case t_less_than_equals: case t_less_than_less_than: case t_minus: case t_percent: case t_plus:
    case t_question_question: case t_slash: case t_instanceof:
        return true;
    case t_in:
        return allow_in;
    // "as" and "satisfies" reach the parser as identifiers, so they are told apart by their text.
    case t_identifier:
        return lexer.raw() == "as" || lexer.raw() == "satisfies";
    default:
        return false;
    }
}

bool is_start_of_expression(Lexer& lexer, bool allow_in)
{
    switch (lexer.token) {
    case t_import: {
        const Lexer::Snapshot saved = lexer.snapshot();
        // Set after the snapshot is taken, and followed by restore() on the one path out. A failed
        // scan therefore just makes the answer false.
        lexer.is_log_disabled = true;
        const bool scanned = lexer.next().has_value();
        const TokenKind after = lexer.token;
        lexer.restore(saved);
        // "import." , "import<" and "import(" can begin an expression; with another token after
        // it, "import" is a statement.
        return scanned && (after == t_dot || after == t_less_than || after == t_open_paren);
    }
    case t_no_substitution_template_literal: case t_numeric_literal: case t_string_literal:
    case t_big_integer_literal: case t_template_head: case t_at: case t_exclamation: case t_less_than: case t_minus:
    case t_minus_minus: case t_open_brace: case t_open_bracket: case t_open_paren: case t_plus: case t_plus_plus:
    case t_slash: case t_tilde: case t_slash_equals: case t_private_identifier: case t_identifier: case t_class:
    case t_delete: case t_false: case t_function: case t_new: case t_null: case t_super: case t_this: case t_true:
    case t_typeof: case t_void:
        return true;
    default:
        // A binary operator counts as a start here, so "*" gives true although it has no left
        // operand. can_start_operand takes this back.
        return is_binary_operator(lexer, allow_in);
    }
}

// The tokens listed first are those that both tests below accept, such as "-" as a sign or an
// identifier spelled "as", and would be lost by the exclusion. `allow_in` does not change the
// result: "in" is refused with either value.
bool can_start_operand(Lexer& lexer, bool allow_in)
{
    switch (lexer.token) {
    case t_minus: case t_plus: case t_slash: case t_less_than: case t_identifier:
        return true;
    default:
        return is_start_of_expression(lexer, allow_in) && !is_binary_operator(lexer, allow_in);
    }
}

std::expected<bool, AnyErrorCode> is_ts_arrow_fn_jsx(Lexer& lexer)
{
    const Lexer::Snapshot saved = lexer.snapshot();
    LexerError error = LexerError::SyntaxError;
    const auto step = [&]() -> bool {
        auto r = lexer.next();
        if (!r)
            error = r.error();
        return r.has_value();
    };
    const auto failed = [&]() { return std::unexpected(to_any_error(error)); };
    if (!step())
        return failed();
    // Steps over the modifier in "<const T,>", so that the name is examined next.
    if (lexer.token == t_const && !step())
        return failed();
    bool answer = false;
    if (lexer.token == t_identifier) {
        if (!step())
            return failed();
        if (lexer.token == t_comma || lexer.token == t_equals) {
            answer = true;
        } else if (lexer.token == t_extends) {
            if (!step())
                return failed();
            // After "extends" a type has to follow: "<T extends U>" is an arrow function, while
            // "<T extends>", "<T extends=" and "<T extends/" read it as an attribute name. A bare
            // "<T>" leaves the answer false.
            answer = lexer.token != t_equals && lexer.token != t_greater_than && lexer.token != t_slash;
        }
    }
    lexer.restore(saved);
    return answer;
}

} // namespace kiv::lexer
