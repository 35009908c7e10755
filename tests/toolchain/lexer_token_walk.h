#pragma once
// Lexes a whole file the way the parser would drive the lexer, without parsing: a "/" is rescanned
// as a regular expression after tokens that cannot end an expression, and the "}" that closes a
// template substitution is rescanned as the template's continuation. Used by the real-package test
// and the benchmark; JSX is not followed (the parser decides where JSX starts).

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolchain/lexer.h"

namespace kiv::lexer::testing {

// The folder of real npm packages (tests/toolchain/npm-fixtures.txt) that scripts/setup installs
// once per machine outside the clone; the tests and the benchmark read it.
inline std::string npm_fixture_dir()
{
#ifdef KIV_NPM_FIXTURES_DIR
    return KIV_NPM_FIXTURES_DIR;
#else
    return "";
#endif
}

inline bool slash_starts_regexp(TokenKind previous, bool at_start)
{
    using enum TokenKind;
    if (at_start)
        return true;
    switch (previous) {
    case t_identifier: case t_escaped_keyword: case t_private_identifier: case t_numeric_literal:
    case t_big_integer_literal: case t_string_literal: case t_no_substitution_template_literal:
    case t_template_tail: case t_close_paren: case t_close_bracket: case t_close_brace: case t_plus_plus:
    case t_minus_minus: case t_this: case t_super: case t_null: case t_true: case t_false:
        return false;
    default:
        return true;
    }
}

// Counts the tokens of the whole text; the first lexer failure is returned.
inline LexerResult walk_tokens(Lexer& lexer, size_t& token_count)
{
    using enum TokenKind;
    std::vector<int> open_braces; // per enclosing template substitution
    TokenKind previous = t_end_of_file;
    bool at_start = true;
    size_t previous_end = 0;
    if (auto r = lexer.begin_and_next(); !r)
        return r;
    while (lexer.token != t_end_of_file) {
        token_count++;
        TokenKind kind = lexer.token;
        if ((kind == t_slash || kind == t_slash_equals) && slash_starts_regexp(previous, at_start)) {
            if (auto r = lexer.scan_regexp(); !r)
                return r;
            kind = t_string_literal; // a literal ends an expression
        } else if (kind == t_template_head) {
            open_braces.push_back(0);
        } else if (kind == t_open_brace && !open_braces.empty()) {
            open_braces.back()++;
        } else if (kind == t_close_brace && !open_braces.empty()) {
            if (open_braces.back() == 0) {
                if (auto r = lexer.rescan_close_brace_as_template(); !r)
                    return r;
                kind = lexer.token;
                if (kind == t_template_tail)
                    open_braces.pop_back();
            } else {
                open_braces.back()--;
            }
        }
        // TypeScript's non-null "x!" ends an expression: a "!" right after one, with no space.
        if (kind == t_exclamation && !at_start && lexer.start == previous_end && !slash_starts_regexp(previous, false))
            kind = t_identifier;
        previous = kind;
        previous_end = lexer.end;
        at_start = false;
        if (auto r = lexer.next(); !r)
            return r;
    }
    return {};
}

} // namespace kiv::lexer::testing
