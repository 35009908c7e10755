// TypeScript: skipping types, type parameters and arguments, the backtracking arrow checks, and the
// declaration statements (type aliases, interfaces, enums, namespaces, import-equals, declare).

#include "toolchain/parser/parser_internal.h"

#include <algorithm>

#include "base/identifier.h"
#include "toolchain/ast_children.h"
#include "toolchain/lexer_lookahead.h"

namespace kiv::parser {

namespace {
// Restores the lexer unless dismissed: the speculative skips give up quietly.
struct Speculation {
    // Nothing happens on destruction: whoever makes a Speculation must call keep() or rewind() on
    // each way out, or the lexer's logging stays switched off.
    Lexer& lexer;
    Lexer::Snapshot snap;
    // Attempts can nest. An inner one finds logging already off and saves true, so its keep() or
    // rewind() leaves the outer attempt silent.
    bool old_disabled;
    explicit Speculation(Lexer& l) : lexer(l), snap(l.snapshot()), old_disabled(l.is_log_disabled) { l.is_log_disabled = true; }
    // Keeps the tokens consumed so far and gives back only the logging flag; the lexer stays where
    // the attempt ended.
    void keep() { lexer.is_log_disabled = old_disabled; }
    void rewind()
    {
        // The flag is set after the restore, so it ends at the value saved at the start whatever
        // the snapshot itself carries.
        lexer.restore(snap);
        lexer.is_log_disabled = old_disabled;
    }
};

} // namespace

// Template literal types: `a${T}b`.
VoidResult Parser::skip_ts_template_type()
{
    // Without a substitution the whole template is one token, so one step is enough.
    if (lexer_.token == t_no_substitution_template_literal)
        return next();
    KIV_TRY(next());
    for (;;) {
        KIV_TRY(skip_ts_type(Level::lowest));
        if (lexer_.token != t_close_brace) {
            lexer_.expected("\"}\"");
            return fail();
        }
        // The "}" was lexed as plain punctuation. It has to be rescanned before the next step,
        // because what follows it is template text and not type tokens. "a${T}b${U}c" runs as
        // head, T, middle, U, tail.
        KIV_TRY(lexer_.rescan_close_brace_as_template());
        // Noted before next(), which replaces the token that tells a middle piece from the tail.
        const bool done = lexer_.token == t_template_tail;
        KIV_TRY(next());
        if (done)
            return {};
    }
}

// Object types, mapped types and interface bodies are skipped as balanced braces.
VoidResult Parser::skip_ts_object_type()
{
    KIV_TRY(expect(t_open_brace));
    // Starts at 1 for the brace just consumed. "{ a: { b: T } }" takes the depth through 1, 2, 1,
    // 0, and on return the current token is the one after the last "}".
    int depth = 1;
    while (depth > 0) {
        switch (lexer_.token) {
        case t_open_brace: depth++; KIV_TRY(next()); break;
        case t_close_brace:
            depth--;
            KIV_TRY(next());
            break;
        // A "${" does not arrive as an open-brace token, yet its substitution ends in "}".
        // Stepping through the template as a unit keeps that brace out of the depth count.
        case t_template_head:
            KIV_TRY(skip_ts_template_type());
            break;
        // At the end of the file the depth can no longer reach 0, so the loop has to stop here
        // with an error.
        case t_end_of_file:
            lexer_.expected("\"}\"");
            return fail();
        default:
            KIV_TRY(next());
        }
    }
    return {};
}

namespace {
// skip_balanced counts the three bracket kinds in one depth, so it does not check that a "(" is
// closed by a ")" rather than by a "]".
bool is_balanced_open(TokenKind t) { return t == t_open_paren || t == t_open_bracket || t == t_open_brace; }
bool is_balanced_close(TokenKind t) { return t == t_close_paren || t == t_close_bracket || t == t_close_brace; }
} // namespace

// Skips "<A, B>" and leaves the lexer after the closing ">". A current token that does not begin
// with "<" gives success with nothing consumed, so a caller that must have a list has to look for
// it first.
VoidResult Parser::skip_ts_type_args()
{
    // A list that could not be skipped from here once cannot be now: the tokens after it are the same.
    const bool speculative = lexer_.is_log_disabled && current_file_parse;
    // Taken before the switch below, whose splitting cases move lexer_.start forward, so the memo
    // key is the position of the whole original token.
    const uint32_t start = uint32_t(lexer_.start);
    // Only silent attempts consult and fill the memo. With logging on the list is walked again, so
    // that the error can be reported at its place.
    if (speculative && current_file_parse->failed_type_arguments.contains(start))
        return fail();
    auto skipped = [&]() -> VoidResult {
        switch (lexer_.token) {
        case t_less_than:
            KIV_TRY(next());
            break;
        case t_less_than_equals:
            // "<=" gives up its "<"; the "=" may join what follows.
            lexer_.start++;
            lexer_.token = t_equals;
            lexer_.rejoin_equals_after_split();
            break;
        // In "f<<T>(x: T) => U>(g)" the first "<" opens the argument list and the second opens a
        // generic function type. Moving start by one and renaming the token drops just the first;
        // skip_ts_type then meets "<" and reads the function type. The "<<=" case below leaves
        // "<=" in the same way.
        case t_less_than_less_than:
            lexer_.start++;
            lexer_.token = t_less_than;
            break;
        case t_less_than_less_than_equals:
            lexer_.start++;
            lexer_.token = t_less_than_equals;
            break;
        default:
            return {};
        }
        for (;;) {
            KIV_TRY(skip_ts_type(Level::lowest));
            if (lexer_.token != t_comma)
                break;
            KIV_TRY(next());
        }
        return lexer_.expect_greater_than(false);
    }();
    if (!skipped && speculative)
        current_file_parse->failed_type_arguments.insert(start);
    return skipped;
}

// Skips "<...>" and says how sure the reading is. "<T>" alone could also be a cast such as "<T>x",
// so a list of plain names stays could_be_type_cast. A "const", an "extends" constraint, a default
// or a trailing comma cannot stand in a cast and makes it definite. If the current token is not
// "<", nothing is consumed.
Result<Parser::TypeParameterResult> Parser::skip_ts_type_params_checked(bool allow_in_out)
{
    if (lexer_.token != t_less_than)
        return TypeParameterResult::did_not_skip_anything;
    KIV_TRY(next());
    TypeParameterResult result = TypeParameterResult::could_be_type_cast;
    for (;;) {
        bool has_in = false, has_out = false, expect_identifier = true;
        // A start of -1 means no bad modifier so far. Only the first one found is kept, which
        // gives at most one message for each parameter.
        logger::Range invalid { -1, 0 };
        for (;;) {
            if (lexer_.token == t_const) {
                KIV_TRY(next());
                result = TypeParameterResult::definitely_type_parameters;
                expect_identifier = true;
            } else if (lexer_.token == t_in) {
                // Where variance modifiers are allowed, "in" may come once and must precede "out":
                // "in out T" passes, while "out in T" and "in in T" are marked.
                if ((!allow_in_out || has_out || has_in) && invalid.start < 0)
                    invalid = token_range();
                KIV_TRY(next());
                has_in = true;
                expect_identifier = true;
            } else if (lexer_.token == t_identifier && lexer_.raw() == "out") {
                // "out" is either a modifier or the parameter's own name, and only the next token
                // tells. In "<out out>" the second "out" is followed by ">", so it is taken as the
                // name. In "<out out T>" an identifier follows it, so it is a repeated modifier
                // and is marked.
                const logger::Range out_range = token_range();
                if (!allow_in_out && invalid.start < 0)
                    invalid = out_range;
                KIV_TRY(next());
                if (invalid.start < 0 && has_out && (lexer_.token == t_in || lexer_.token == t_identifier))
                    invalid = out_range;
                has_out = true;
                expect_identifier = false;
            } else {
                break;
            }
        }
        // A misplaced modifier is logged but does not fail the skip, so the rest of the list is
        // still read.
        if (invalid.start >= 0) {
            log_->add_message(logger::Kind::error, source_, invalid,
                              "The modifier \"" + std::string(source_->contents.substr(size_t(invalid.start), size_t(invalid.length)))
                                  + "\" is not valid here");
        }
        // After "out" the name is optional, since "out" may itself have been the name: "<out>"
        // passes with nothing more, and "<out T>" takes T here. After "in" or "const", or with no
        // modifier, a name is required.
        if (expect_identifier || lexer_.token == t_identifier)
            KIV_TRY(expect(t_identifier));
        if (lexer_.token == t_extends) {
            KIV_TRY(next());
            KIV_TRY(skip_ts_type(Level::lowest));
            result = TypeParameterResult::definitely_type_parameters;
        }
        if (lexer_.token == t_equals) {
            KIV_TRY(next());
            KIV_TRY(skip_ts_type(Level::lowest));
            result = TypeParameterResult::definitely_type_parameters;
        }
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
        // A trailing comma, as in "<T,>", ends the list without another parameter.
        if (lexer_.token == t_greater_than) {
            result = TypeParameterResult::definitely_type_parameters;
            break;
        }
    }
    KIV_TRY(lexer_.expect_greater_than(false));
    return result;
}

// For callers that need only the position after ">" and not the verdict. As in the checked
// version, a current token other than "<" is a success that consumes nothing.
VoidResult Parser::skip_ts_type_params(bool allow_const_modifier, bool allow_in_out)
{
    (void)allow_const_modifier;
    auto r = skip_ts_type_params_checked(allow_in_out);
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Returns true when the whole return type has been consumed, as for "asserts x". Returns false
// when a type is still to be skipped: either the T after "x is", or the full type from where the
// lexer stood at the start if there was no predicate.
Result<bool> Parser::skip_ts_type_predicate_prefix()
{
    // "x is T", "asserts x", "asserts x is T", "this is T"
    if (lexer_.token == t_identifier && is_contextual("asserts")) {
        // "asserts" can also be an ordinary type name, as in "asserts | B". When no name follows
        // on the same line the lexer goes back to it, and the test below gets its turn.
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        if ((lexer_.token == t_identifier || lexer_.token == t_this) && !lexer_.has_newline_before) {
            KIV_TRY(next());
            if (is_contextual("is") && !lexer_.has_newline_before) {
                KIV_TRY(next());
                return false;
            }
            return true;
        }
        lexer_.restore(snap);
    }
    if (lexer_.token == t_identifier || lexer_.token == t_this) {
        // One name of look-ahead: "x is T" moves past "is", while "Foo<Bar>" goes back to Foo so
        // that it is skipped as a type. An "is" on the next line does not belong to the name.
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        if (is_contextual("is") && !lexer_.has_newline_before) {
            KIV_TRY(next());
            return false;
        }
        lexer_.restore(snap);
    }
    return false;
}

VoidResult Parser::skip_ts_return_type()
{
    // For "x is T" the prefix consumes "x is" and the T is skipped below. For "asserts x" the
    // prefix is the whole type, and skipping another one would eat into the function body or the
    // "=>".
    bool done = false;
    KIV_TRY_SET(done, skip_ts_type_predicate_prefix());
    if (done)
        return {};
    return skip_ts_type(Level::lowest);
}

// Skips a parenthesised group of tokens; the caller decides what it was from what follows.
// Skips one bracketed group. With `paren_groups`, every "(" group inside is recorded with the token
// after its ")", so a nested "(" asked whether "=>" follows it later needs no scan of its own.
static VoidResult skip_balanced(Lexer& lexer, std::unordered_map<uint32_t, TokenKind>* paren_groups = nullptr)
{
    // Stands for "[" and "{" on the stack of open groups, and for "nothing pending" in
    // just_closed, so only "(" groups reach the map.
    constexpr uint32_t not_a_paren = UINT32_MAX;
    std::vector<uint32_t> open_groups;
    uint32_t just_closed = not_a_paren;
    // The lexer is expected to be at an opening bracket. The loop takes its first token before it
    // tests the depth, so some other first token would be consumed alone and count as a finished
    // group.
    int depth = 0;
    do {
        // The token after a ")" is known only once the lexer has moved past it, so the record is
        // made one turn late. With "((a) => b)" at offset 0, the inner group closes with
        // just_closed at 1, and the next turn stores 1 with "=>". The outer group ends the loop
        // and is stored after it.
        if (paren_groups && just_closed != not_a_paren) {
            paren_groups->emplace(just_closed, lexer.token);
            just_closed = not_a_paren;
        }
        if (is_balanced_open(lexer.token)) {
            depth++;
            if (paren_groups)
                open_groups.push_back(lexer.token == t_open_paren ? uint32_t(lexer.start) : not_a_paren);
        } else if (is_balanced_close(lexer.token)) {
            depth--;
            if (paren_groups && !open_groups.empty()) {
                just_closed = open_groups.back();
                open_groups.pop_back();
            }
        } else if (lexer.token == t_end_of_file)
            return std::unexpected(LexerError::Backtrack);
        if (lexer.token == t_template_head) {
            // A template inside the group: step over its substitutions.
            if (auto r = lexer.next(); !r)
                return r;
            // Counts the "${" as one open brace. For "${ {a: 1} }" the count runs 1, 2, 1, 0, and
            // only the "}" that brings it to 0 is rescanned as template text. A middle piece opens
            // the next substitution, so the count is set back to 1; a tail leaves it at 0 and the
            // loop ends after one more step.
            int inner = 1;
            while (inner > 0) {
                if (lexer.token == t_end_of_file)
                    return std::unexpected(LexerError::Backtrack);
                if (lexer.token == t_open_brace)
                    inner++;
                if (lexer.token == t_close_brace && --inner == 0) {
                    if (auto r = lexer.rescan_close_brace_as_template(); !r)
                        return r;
                    if (lexer.token == t_template_middle)
                        inner = 1;
                }
                if (auto r = lexer.next(); !r)
                    return r;
            }
            // The token after the template is already current. Falling through to the next() below
            // would lose it, and it may be the bracket that closes the group.
            continue;
        }
        if (auto r = lexer.next(); !r)
            return r;
    } while (depth > 0);
    // The loop ends as soon as the depth reaches 0, before the outermost group could be recorded
    // at the top of another turn.
    if (paren_groups && just_closed != not_a_paren)
        paren_groups->emplace(just_closed, lexer.token);
    return {};
}

// Skips one operand of a type with the operators before it, and for a name also its member path
// and type arguments. Array brackets, unions and conditional types after it are left to
// skip_ts_type_suffix. The skippers call each other for nested types, so the stack is checked on
// entry.
VoidResult Parser::skip_ts_type_prefix()
{
    KIV_TRY(check_stack());
    switch (lexer_.token) {
    case t_numeric_literal: case t_big_integer_literal: case t_string_literal: case t_true: case t_false:
    case t_null: case t_void: case t_this:
        KIV_TRY(next());
        return {};
    case t_no_substitution_template_literal: case t_template_head:
        return skip_ts_template_type();
    // A minus is only part of a type in a negative number literal such as "-1".
    case t_minus:
        KIV_TRY(next());
        if (lexer_.token != t_numeric_literal && lexer_.token != t_big_integer_literal) {
            lexer_.expected("number");
            return fail();
        }
        return next();
    case t_bar: case t_ampersand:
        // A leading "|" or "&".
        KIV_TRY(next());
        return skip_ts_type_prefix();
    case t_asterisk:
        return next();
    case t_question:
        // JSDoc-style "?" types are not TypeScript.
        return unexpected();
    // "typeof" is followed by a value path and not by a type, as in "typeof a.b<T>" or "typeof
    // import("m").x", so the names are walked here instead of through skip_ts_type.
    case t_typeof: {
        KIV_TRY(next());
        if (lexer_.token == t_import) {
            KIV_TRY(next());
            KIV_TRY(expect(t_open_paren));
            KIV_TRY(skip_ts_type(Level::lowest));
            if (lexer_.token == t_comma) {
                KIV_TRY(next());
                KIV_TRY(skip_ts_object_type());
            }
            KIV_TRY(expect(t_close_paren));
        } else {
            // Token kinds from t_break on are the keywords, which are accepted as names here and
            // in the member path below.
            if (lexer_.token != t_identifier && lexer_.token != t_this && !(lexer_.token >= t_break)) {
                lexer_.expected("identifier");
                return fail();
            }
            KIV_TRY(next());
        }
        while (lexer_.token == t_dot) {
            KIV_TRY(next());
            if (lexer_.token != t_identifier && lexer_.token != t_private_identifier && !(lexer_.token >= t_break)) {
                lexer_.expected("identifier");
                return fail();
            }
            KIV_TRY(next());
        }
        if (lexer_.token == t_less_than && !lexer_.has_newline_before)
            KIV_TRY(skip_ts_type_args());
        return {};
    }
    case t_import: {
        // import("module").Name<Args>
        KIV_TRY(next());
        KIV_TRY(expect(t_open_paren));
        KIV_TRY(skip_ts_type(Level::lowest));
        if (lexer_.token == t_comma) {
            KIV_TRY(next());
            KIV_TRY(skip_ts_object_type());
            if (lexer_.token == t_comma)
                KIV_TRY(next());
        }
        KIV_TRY(expect(t_close_paren));
        while (lexer_.token == t_dot) {
            KIV_TRY(next());
            KIV_TRY(next());
        }
        if (lexer_.token == t_less_than && !lexer_.has_newline_before)
            KIV_TRY(skip_ts_type_args());
        return {};
    }
    // No look-ahead is needed: after "new" only a constructor type is possible, so a missing "=>"
    // is an error and not a sign of another reading. The parameter list is skipped as a balanced
    // group without looking at its contents.
    case t_new: {
        // new (...) => T
        KIV_TRY(next());
        if (lexer_.token == t_less_than)
            KIV_TRY(skip_ts_type_params(true, false));
        KIV_TRY(skip_balanced(lexer_));
        KIV_TRY(expect(t_equals_greater_than));
        return skip_ts_return_type();
    }
    case t_less_than: {
        // <T>(...) => U
        KIV_TRY(skip_ts_type_params(true, false));
        KIV_TRY(skip_balanced(lexer_));
        KIV_TRY(expect(t_equals_greater_than));
        return skip_ts_return_type();
    }
    case t_open_paren: {
        // A function type, or a type in parentheses.
        {
            // Nested parenthesised types would each scan to their end: the first scan answers for all.
            // (Not with JSX: a scan over element text sees other tokens than the parse does.)
            auto* groups = current_file_parse && !options_.jsx.parse ? &current_file_parse->paren_groups_before_arrow
                                                                     : nullptr;
            // Without a map the iterator is only a placeholder; the test of groups in the
            // condition below keeps it from being compared or read.
            const auto known = groups ? groups->find(uint32_t(lexer_.start)) : decltype(groups->end()) {};
            bool is_fn = false;
            if (groups && known != groups->end()) {
                is_fn = known->second == t_equals_greater_than;
            } else {
                // This attempt only peeks, so it rewinds whatever it found. What remains is the
                // answer in is_fn and, with a map, the records for the groups nested inside.
                Speculation attempt(lexer_);
                is_fn = skip_balanced(lexer_, groups).has_value() && lexer_.token == t_equals_greater_than;
                attempt.rewind();
            }
            if (is_fn) {
                // The group was only peeked at above, so it is now skipped for real, followed by
                // the "=>". There is nothing left to record, so no map is passed.
                KIV_TRY(skip_balanced(lexer_));
                KIV_TRY(next());
                return skip_ts_return_type();
            }
        }
        KIV_TRY(next());
        KIV_TRY(skip_ts_type(Level::lowest));
        return expect(t_close_paren);
    }
    case t_open_bracket: {
        // Tuples: [A, B?, ...C, name: D, name?: E]
        KIV_TRY(next());
        while (lexer_.token != t_close_bracket) {
            if (lexer_.token == t_dot_dot_dot)
                KIV_TRY(next());
            // A member's name is skipped as if it were a type, since only a following ":" shows
            // that it was a name. In "name?: E" this takes "name", then come the optional "?" and
            // the ":", and E is the second type.
            KIV_TRY(skip_ts_type(Level::lowest));
            if (lexer_.token == t_question)
                KIV_TRY(next());
            if (lexer_.token == t_colon) {
                KIV_TRY(next());
                KIV_TRY(skip_ts_type(Level::lowest));
            }
            // After a comma the loop tests for "]" again, so "[A, ]" with a trailing comma is
            // accepted.
            if (lexer_.token != t_comma)
                break;
            KIV_TRY(next());
        }
        return expect(t_close_bracket);
    }
    case t_open_brace:
        return skip_ts_object_type();
    case t_identifier: {
        const std::string_view word = lexer_.raw();
        // These words are operators only when a type follows, so the token after them decides.
        if (word == "keyof" || word == "readonly" || word == "unique" || word == "infer") {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            // The word alone is a type name when no type follows on the line.
            const TokenKind t = lexer_.token;
            const bool starts_type = !lexer_.has_newline_before
                && (t == t_identifier || t == t_open_paren || t == t_open_bracket || t == t_open_brace
                    || t == t_typeof || t == t_string_literal || t == t_numeric_literal || t == t_this
                    || t == t_void || t == t_null || t == t_true || t == t_false || t == t_minus || t == t_new
                    || t == t_less_than || t == t_import || t == t_template_head
                    || t == t_no_substitution_template_literal || (t >= t_break));
            // Read as a plain name: the lexer goes back, steps over the word and continues with
            // the reference path after the switch. So "readonly.A" is skipped as a member path.
            if (!starts_type) {
                lexer_.restore(snap);
                KIV_TRY(next());
                break;
            }
            if (word == "infer") {
                KIV_TRY(next()); // the name
                if (lexer_.token == t_extends) {
                    // "infer X extends Y" constrains X unless the "extends" starts a conditional type
                    // ("infer X extends Y ? A : B"), which it cannot where conditional types are
                    // disallowed.
                    const bool disallowed = conditional_types_disallowed;
                    // Position and mode share one key, because the same text can fail in one mode
                    // and pass in the other. An "extends" at offset 20 has key 40 where
                    // conditional types are allowed and 41 where they are not.
                    const uint32_t key = (uint32_t(loc()) << 1) | (disallowed ? 1u : 0u);
                    std::vector<uint32_t>* const failed = current_file_parse ? &current_file_parse->failed_infer_constraints
                                                                             : nullptr;
                    bool failed_before = false;
                    if (failed) {
                        // The failed keys are kept sorted: the search here and the insertion below
                        // use the same lower bound.
                        const auto known = std::lower_bound(failed->begin(), failed->end(), key);
                        failed_before = known != failed->end() && *known == key;
                    }
                    // A failed attempt reads its text, goes back, and leaves the same text to be
                    // read again as a conditional type. With "infer" nested inside such text, each
                    // level would double the work if known failures were tried anew.
                    if (!failed_before) {
                        Speculation attempt(lexer_);
                        // For "infer X extends Y ? A : B" the attempt reads Y, meets "?" and goes
                        // back to the "extends", which the suffix of the enclosing type then reads
                        // as a conditional. With "infer X extends Y" and no "?" after it, Y is
                        // kept as the constraint.
                        const bool ok = next().has_value() && skip_ts_type(Level::conditional).has_value()
                            && (disallowed || lexer_.token != t_question);
                        if (ok) {
                            attempt.keep();
                        } else {
                            attempt.rewind();
                            if (failed)
                                failed->insert(std::lower_bound(failed->begin(), failed->end(), key), key);
                        }
                    }
                }
                return {};
            }
            if (word == "unique") {
                return skip_ts_type_prefix();
            }
            return skip_ts_type_prefix();
        }
        // "abstract new () => T" continues with the constructor type; without "new" the word is an
        // ordinary type name.
        if (word == "abstract") {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            if (lexer_.token == t_new)
                return skip_ts_type_prefix();
            lexer_.restore(snap);
        }
        // Unlike skip_ts_type_predicate_prefix, this also consumes the type after "is", since the
        // caller expects a complete operand.
        if (word == "asserts") {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            if ((lexer_.token == t_identifier || lexer_.token == t_this) && !lexer_.has_newline_before) {
                KIV_TRY(next());
                if (is_contextual("is") && !lexer_.has_newline_before) {
                    KIV_TRY(next());
                    return skip_ts_type(Level::lowest);
                }
                return {};
            }
            lexer_.restore(snap);
        }
        KIV_TRY(next());
        break;
    }
    default:
        if (lexer_.token >= t_break) {
            // Keywords used as type names (a member path may start with one).
            KIV_TRY(next());
            break;
        }
        return unexpected();
    }
    // A type reference: A.B.C<Args>
    while (lexer_.token == t_dot && !lexer_.has_newline_before) {
        KIV_TRY(next());
        if (!lexer_.is_identifier_name()) {
            lexer_.expected("identifier");
            return fail();
        }
        KIV_TRY(next());
    }
    // "<<" is let through as well, for a first argument that is itself a generic function type:
    // "A<<T>(x: T) => U>". A "<" on a new line is not taken as belonging to this name.
    if ((lexer_.token == t_less_than || lexer_.token == t_less_than_less_than) && !lexer_.has_newline_before)
        KIV_TRY(skip_ts_type_args());
    return {};
}

// Extends the operand just skipped for as long as an operator follows that the level allows. "A |
// B[] | C" is one loop: "|" and B, then "[]", then "|" and C. Precedence among them is not
// tracked, because only the end of the type matters.
VoidResult Parser::skip_ts_type_suffix(Level level)
{
    for (;;) {
        switch (lexer_.token) {
        case t_bar:
        case t_ampersand:
            if (level >= Level::bitwise_or)
                return {};
            KIV_TRY(next());
            KIV_TRY(skip_ts_type_prefix());
            break;
        // Covers both "T[]" and "T[K]". A "[" on a new line is left alone, as it can begin
        // something else.
        case t_open_bracket:
            if (lexer_.has_newline_before)
                return {};
            KIV_TRY(next());
            if (lexer_.token != t_close_bracket)
                KIV_TRY(skip_ts_type(Level::lowest));
            KIV_TRY(expect(t_close_bracket));
            break;
        case t_exclamation:
            // JSDoc non-nullable postfix is not TypeScript.
            return {};
        // In "A extends B ? C : D", B is read at Level::conditional so that it does not take a
        // further "extends" for itself. C and D are read at the lowest level, so either may be a
        // conditional type of its own, as in "A extends B ? C : D extends E ? F : G".
        case t_extends: {
            if (level >= Level::conditional || lexer_.has_newline_before)
                return {};
            KIV_TRY(next());
            KIV_TRY(skip_ts_type(Level::conditional));
            if (lexer_.token != t_question)
                return unexpected();
            KIV_TRY(next());
            KIV_TRY(skip_ts_type(Level::lowest));
            KIV_TRY(expect(t_colon));
            KIV_TRY(skip_ts_type(Level::lowest));
            break;
        }
        case t_equals_greater_than:
            return {};
        default:
            return {};
        }
    }
}

// One operand and its suffixes. At Level::conditional an "extends" after the type is left for the
// caller, and the scope object is told so for the duration of the call, nested types included
// until they open a scope of their own.
VoidResult Parser::skip_ts_type(Level level)
{
    KIV_TRY(check_stack());
    ConditionalTypesScope scope(level == Level::conditional);
    KIV_TRY(skip_ts_type_prefix());
    return skip_ts_type_suffix(level);
}

// Decides whether "<" in an expression opens type arguments, from the token after the closing ">".
// "f<T>(x)" and "f<T>;" are accepted, while "a<b>c" is not, because c can start an expression and
// the text then reads as two comparisons. On false the lexer is back at the "<"; on true it is
// past the list.
Result<bool> Parser::try_skip_ts_type_args_in_expr()
{
    Speculation attempt(lexer_);
    bool ok = skip_ts_type_args().has_value();
    if (ok) {
        switch (lexer_.token) {
        case t_open_paren: case t_no_substitution_template_literal: case t_template_head:
            break;
        // "+" and "-" can also be signs, so "a < b > -c" is kept as comparisons. These four are
        // refused before the general rule below is asked.
        case t_less_than: case t_greater_than: case t_plus: case t_minus:
            ok = false;
            break;
        default:
            ok = lexer_.has_newline_before || lexer::is_binary_operator(lexer_, allow_in_)
                || !lexer::is_start_of_expression(lexer_, allow_in_);
        }
    }
    if (!ok) {
        attempt.rewind();
        return false;
    }
    attempt.keep();
    return true;
}

bool Parser::next_is_ts_arrow_fn_jsx()
{
    // A failed look-ahead leaves the lexer where it stopped: put it back, the element parser reports.
    const auto snap = lexer_.snapshot();
    auto r = lexer::is_ts_arrow_fn_jsx(lexer_);
    if (!r) {
        lexer_.restore(snap);
        return false;
    }
    return *r;
}

// Reads a generic arrow function in two passes. The first is silent and checks the outline: type
// parameters, a "(" group, an optional return type and "=>". If it holds, the lexer returns to the
// "(" and the real parse begins. On false nothing has been consumed and out is untouched.
Result<bool> Parser::try_parse_ts_arrow(int32_t at, bool is_async, int32_t async_loc, Level level, Expr& out)
{
    Speculation attempt(lexer_);
    bool ok = skip_ts_type_params(true, false).has_value() && lexer_.token == t_open_paren;
    Lexer::Snapshot after_params {};
    if (ok) {
        after_params = lexer_.snapshot();
        // A group already seen inside an outer one is an arrow's only when "=>" or a return type follows.
        auto* groups = current_file_parse && !options_.jsx.parse ? &current_file_parse->paren_groups_before_arrow
                                                                 : nullptr;
        const auto known = groups ? groups->find(uint32_t(lexer_.start)) : decltype(groups->end()) {};
        // A ":" leaves the question open, since it may begin a return type, as in "<T>(x: T): T =>
        // x", so the group is scanned and the type after it tried.
        if (groups && known != groups->end() && known->second != t_equals_greater_than && known->second != t_colon)
            ok = false;
        else
            ok = skip_balanced(lexer_, groups).has_value();
        if (ok && lexer_.token == t_colon)
            ok = next().has_value() && skip_ts_return_type().has_value();
        ok = ok && lexer_.token == t_equals_greater_than;
    }
    if (!ok) {
        attempt.rewind();
        return false;
    }
    // Back to the "(": the scan only skipped the parameters. The restore comes before keep(),
    // since this snapshot was taken while logging was off and the flag must end at its saved
    // value.
    lexer_.restore(after_params);
    attempt.keep();
    // parse_paren_expr is called with the "(" already consumed. From here on errors are reported
    // and there is no return to another reading.
    KIV_TRY(next());
    KIV_TRY_SET(out, parse_paren_expr(at, level, is_async, async_loc));
    return true;
}

// Starts at the interface's name and stops after the body's "}". No symbol is declared and no
// semicolon is asked for.
VoidResult Parser::skip_ts_interface(StmtOpts& opts)
{
    (void)opts;
    KIV_TRY(next()); // the name
    if (lexer_.token == t_less_than)
        KIV_TRY(skip_ts_type_params(true, true));
    if (lexer_.token == t_extends) {
        KIV_TRY(next());
        for (;;) {
            KIV_TRY(skip_ts_type(Level::lowest));
            if (lexer_.token != t_comma)
                break;
            KIV_TRY(next());
        }
    }
    if (is_contextual("implements")) {
        KIV_TRY(next());
        for (;;) {
            KIV_TRY(skip_ts_type(Level::lowest));
            if (lexer_.token != t_comma)
                break;
            KIV_TRY(next());
        }
    }
    return skip_ts_object_type();
}

// Starts at the alias's name and ends after the semicolon, or where one may be left out. No symbol
// is declared, so nothing of the alias is left.
VoidResult Parser::skip_ts_type_alias(StmtOpts& opts, int32_t name_loc)
{
    (void)opts;
    (void)name_loc;
    KIV_TRY(next()); // the name
    if (lexer_.token == t_less_than)
        KIV_TRY(skip_ts_type_params(true, true));
    KIV_TRY(expect(t_equals));
    KIV_TRY(skip_ts_type(Level::lowest));
    return lexer_.expect_or_insert_semicolon();
}

// The member table shared by the sibling blocks of one namespace or enum.
NamespaceScope* Parser::open_namespace_members(std::string_view name, bool exported, bool is_enum)
{
    NamespaceMembers* members = nullptr;
    // A sibling block in the same scope has already declared the name. Its table is reused only if
    // that symbol is a namespace or enum; a function or class of the same name has no table to
    // share.
    if (ScopeMemberEntry* existing = current_scope_->find_member(name)) {
        const NamespaceMember* it = namespace_members_by_ref_.get(existing->ref);
        if (it && it->kind == NamespaceMember::namespace_)
            members = it->members;
    }
    // In "namespace N { export namespace M {} }" written twice, the second M is not in the scope
    // of the second N. It is found through the member table that both blocks of N share.
    if (!members && exported && current_scope_->type_script_namespace) {
        auto* enclosing = static_cast<NamespaceScope*>(current_scope_->type_script_namespace);
        if (const NamespaceMember* m = enclosing->members->get(name); m && m->kind == NamespaceMember::namespace_)
            members = m->members;
    }
    if (!members) {
        // The parser owns the tables and scopes through unique_ptr, so the raw pointers handed out
        // stay valid when these vectors grow.
        namespace_tables_.push_back(std::make_unique<NamespaceMembers>());
        members = namespace_tables_.back().get();
    }
    // The scope object is new for each block, even with a shared table, because each block gets
    // its own argument symbol.
    namespace_scopes_.push_back(std::make_unique<NamespaceScope>());
    NamespaceScope* ns = namespace_scopes_.back().get();
    ns->members = members;
    ns->is_enum = is_enum;
    return ns;
}

// Records every name the binding holds twice: by name, for sibling blocks that share the table,
// and by ref, for this symbol itself. "{ a, b: [c] }" records a and c.
void Parser::note_exported_namespace_binding(NamespaceMembers& members, Binding binding)
{
    for_each_bound_name(binding, [&](const Binding& id) {
        const Ref ref = id.as<BIdentifier>()->ref;
        members.put(name_of_ref(ref), NamespaceMember { NamespaceMember::property, nullptr, id.loc });
        put_namespace_member(ref, NamespaceMember { NamespaceMember::property, nullptr, id.loc });
    });
}

// Scopes recorded from `position` on are forgotten: the reading that made them was abandoned.
void Parser::discard_scopes_up_to(uint32_t position)
{
    if (position > scopes_in_order_.size())
        internal_error("Internal error: discarding scopes past the end of the scope order");
    for (size_t i = position; i < scopes_in_order_.size(); ++i) {
        if (!scopes_in_order_[i])
            continue;
        Scope* scope = scopes_in_order_[i]->scope;
        // Only direct children of the current scope are unlinked; deeper ones go with their
        // parents. The caller must therefore have popped the abandoned scope first.
        if (scope->parent != current_scope_)
            continue;
        auto& children = current_scope_->children;
        // Searched from the back, because scopes opened last stand at the end of the children.
        for (size_t k = children.size(); k-- > 0;) {
            if (children[k] == scope) {
                children.erase(children.begin() + ptrdiff_t(k));
                break;
            }
        }
    }
    scopes_in_order_.resize(position);
}

// True when the "[...]" or "{...}" just read turns out to be a pattern: before "=", or, where a
// bare "in" is not an operator as in the head of a for loop, before "in" or "of".
bool Parser::will_need_binding_pattern() const
{
    return lexer_.token == t_equals || (!allow_in_ && (lexer_.token == t_in || lexer_.is_contextual_keyword("of")));
}

Result<Stmt> Parser::parse_ts_enum(int32_t at, StmtOpts& opts)
{
    KIV_TRY(expect(t_enum));
    const bool is_declare = opts.is_typescript_declare || fn_or_arrow_data_.is_typescript_declare;
    SEnum s;
    // Read before expect(), which moves the lexer on to the next token.
    const std::string_view name = lexer_.identifier;
    s.name.loc = loc();
    KIV_TRY(expect(t_identifier));
    s.is_export = opts.is_export;
    // Looked up before this enum declares its own symbol, so what is found comes from an earlier
    // sibling block.
    NamespaceScope* ns = open_namespace_members(name, opts.is_export, true);
    const uint32_t order_mark = uint32_t(scopes_in_order_.size());
    // A declared enum gets no symbol and no scope, but its body is still parsed and its members
    // still go into the table. Its return further down therefore comes before pop_scope().
    if (!is_declare) {
        s.name.ref = declare_symbol(SymbolKind::ts_enum, s.name.loc, name);
        if (opts.is_export)
            record_export(s.name.loc, name, s.name.ref);
        push_scope_for_parse_pass(ScopeKind::entry, at);
        current_scope_->type_script_namespace = ns;
        put_namespace_member(s.name.ref, NamespaceMember { NamespaceMember::namespace_, ns->members, s.name.loc });
    }
    auto body = [&]() -> VoidResult {
        KIV_TRY(expect(t_open_brace));
        while (lexer_.token != t_close_brace) {
            EnumValue v;
            v.loc = loc();
            bool needs_symbol = false;
            if (lexer_.token == t_string_literal) {
                auto text = lexer_.string_literal_value_utf8();
                if (!text)
                    return std::unexpected(text.error());
                v.name = Text(*text);
                // A name such as "a-b" cannot be written as a bare identifier, so it needs no
                // symbol. A declared enum has pushed no scope, and symbols for its members would
                // land in the surrounding one.
                needs_symbol = !is_declare && kiv::is_identifier(*text);
            } else if (lexer_.token == t_identifier || lexer_.token >= t_break) {
                v.name = Text(lexer_.identifier);
                needs_symbol = !is_declare;
            } else {
                KIV_TRY(lexer_.expected_token(t_identifier));
                return fail();
            }
            KIV_TRY(next());
            // Declared in the enum's scope, so that in "enum E { A = 1, B = A }" the bare A can
            // resolve to the member.
            v.ref = needs_symbol ? declare_symbol(SymbolKind::other, v.loc, v.name.view()) : Ref::none();
            if (lexer_.token == t_equals) {
                KIV_TRY(next());
                // Stops at the comma that separates the members.
                KIV_TRY_SET(v.value, parse_expr(Level::comma));
            }
            s.values.append(v);
            ns->members->put(v.name.view(), NamespaceMember { NamespaceMember::enum_property, nullptr, v.loc });
            if (lexer_.token != t_comma && lexer_.token != t_semicolon)
                break;
            KIV_TRY(next());
        }
        return {};
    }();
    if (!body)
        return std::unexpected(body.error());
    if (is_declare) {
        KIV_TRY(expect(t_close_brace));
        // Tells the enclosing parse_ts_namespace that its body exported something declared, which
        // keeps that namespace from being dropped as a set of local aliases.
        if (opts.is_namespace_scope && opts.is_export)
            has_exported_declare_in_namespace_ = true;
        return Stmt::init_tag(StmtTag::s_type_script, at);
    }
    // The closure's argument: the enum's own name, unless a member took it.
    if (current_scope_->find_member(name)) {
        // For "enum A { A }" the argument becomes "_A". The joined string is temporary, so the
        // symbol's name is copied into the arena.
        s.arg = new_symbol(SymbolKind::hoisted, lexer_.arena_copy("_" + std::string(name)));
        current_scope_->generated.push_back(s.arg);
    } else {
        s.arg = declare_symbol(SymbolKind::hoisted, s.name.loc, name);
    }
    put_namespace_member(s.arg, NamespaceMember { NamespaceMember::namespace_, ns->members, s.name.loc });
    ns->arg = s.arg;
    pop_scope();
    KIV_TRY(expect(t_close_brace));
    // Copies the scope records made since order_mark, which was taken before the enum's own scope
    // was pushed, and files them under the enum's position. Scopes opened inside member values are
    // included; empty slots are left out.
    std::vector<ScopeOrder> entries;
    for (size_t i = order_mark; i < scopes_in_order_.size(); ++i)
        if (scopes_in_order_[i])
            entries.push_back(*scopes_in_order_[i]);
    enum_scope_orders_[at] = std::move(entries);
    return append_enum(s, at);
}

Result<Stmt> Parser::parse_ts_namespace(int32_t at, StmtOpts& opts)
{
    KIV_TRY(check_stack());
    const bool is_declare = opts.is_typescript_declare || fn_or_arrow_data_.is_typescript_declare;
    SNamespace s;
    s.is_export = opts.is_export;
    const bool is_string_name = lexer_.token == t_string_literal;
    const std::string_view name = is_string_name ? lexer_.string_literal_raw : lexer_.identifier;
    s.name.loc = loc();
    KIV_TRY(next());
    NamespaceScope* ns = open_namespace_members(name, opts.is_export, false);
    const uint32_t mark = push_scope_for_parse_pass(ScopeKind::entry, at);
    current_scope_->type_script_namespace = ns;
    // Saved and cleared so that the flag speaks for this body alone. It is read after the body and
    // the outer value is then put back.
    const bool saved_exported_declare = has_exported_declare_in_namespace_;
    has_exported_declare_in_namespace_ = false;
    const FnOrArrowData saved = fn_or_arrow_data_;
    // The body starts with a fresh function context, so nothing carries over from an enclosing
    // function, and a return is disallowed. A module with a string name counts as declared even
    // without the word.
    fn_or_arrow_data_ = FnOrArrowData {};
    fn_or_arrow_data_.is_typescript_declare = is_declare || is_string_name;
    fn_or_arrow_data_.is_return_disallowed = true;
    bool dropped_without_body = false;
    auto body = [&]() -> Result<List<Stmt>> {
        if (lexer_.token == t_dot) {
            // a.b.c { } is namespace a { export namespace b.c { } }
            const int32_t inner_loc = loc();
            KIV_TRY(next());
            StmtOpts inner;
            // Marked as exported so that in "namespace a.b" the inner b becomes a member of a.
            inner.is_export = true;
            inner.is_namespace_scope = true;
            inner.is_typescript_declare = is_declare;
            Stmt nested;
            KIV_TRY_SET(nested, parse_ts_namespace(inner_loc, inner));
            List<Stmt> stmts;
            stmts.append(nested);
            return stmts;
        }
        if ((is_declare || is_string_name) && lexer_.token != t_open_brace) {
            // declare module "x";
            KIV_TRY(lexer_.expect_or_insert_semicolon());
            dropped_without_body = true;
            return List<Stmt> {};
        }
        KIV_TRY(expect(t_open_brace));
        StmtOpts inner;
        inner.is_namespace_scope = true;
        inner.is_typescript_declare = is_declare;
        List<Stmt> stmts;
        KIV_TRY_SET(stmts, parse_stmts_up_to(t_close_brace, inner));
        // parse_stmts_up_to stops at the "}", which is stepped over here.
        KIV_TRY(next());
        return stmts;
    }();
    fn_or_arrow_data_ = saved;
    if (!body)
        return std::unexpected(body.error());
    const bool body_has_exported_declare = has_exported_declare_in_namespace_;
    has_exported_declare_in_namespace_ = saved_exported_declare;
    s.stmts = *body;

    // The body's exports become members of the namespace object.
    size_t import_equals_only = 0;
    for (const Stmt& stmt : s.stmts) {
        switch (stmt.tag) {
        case StmtTag::s_function:
            if (stmt.as<SFunction>()->func.flags & FunctionDef::is_export) {
                const LocRef n = stmt.as<SFunction>()->func.name;
                ns->members->put(name_of_ref(n.ref), NamespaceMember { NamespaceMember::property, nullptr, n.loc });
                put_namespace_member(n.ref, NamespaceMember { NamespaceMember::property, nullptr, n.loc });
            }
            break;
        case StmtTag::s_class:
            if (stmt.as<SClass>()->is_export) {
                const LocRef n = stmt.as<SClass>()->class_def.class_name;
                ns->members->put(name_of_ref(n.ref), NamespaceMember { NamespaceMember::property, nullptr, n.loc });
                put_namespace_member(n.ref, NamespaceMember { NamespaceMember::property, nullptr, n.loc });
            }
            break;
        case StmtTag::s_enum:
        case StmtTag::s_namespace: {
            const bool exported = stmt.is(StmtTag::s_enum) ? stmt.as<SEnum>()->is_export : stmt.as<SNamespace>()->is_export;
            const LocRef n = stmt.is(StmtTag::s_enum) ? stmt.as<SEnum>()->name : stmt.as<SNamespace>()->name;
            if (exported) {
                // The copied entry keeps the pointer to the nested namespace's own table. A later
                // sibling block that exports the same nested name finds that table through this
                // one and adds to it.
                if (const NamespaceMember* it = namespace_members_by_ref_.get(n.ref)) {
                    NamespaceMember member = *it;
                    member.loc = n.loc;
                    ns->members->put(name_of_ref(n.ref), member);
                }
            }
            break;
        }
        case StmtTag::s_local:
            if (stmt.as<SLocal>()->is_export) {
                for (const Decl& d : stmt.as<SLocal>()->decls)
                    note_exported_namespace_binding(*ns->members, d.binding);
            } else if (stmt.as<SLocal>()->was_ts_import_equals) {
                // Aliases such as "import x = a.b" that are not exported are counted, so that a
                // body made of nothing else can be recognised below. An empty body gives 0 == 0
                // and is dropped as well.
                import_equals_only++;
            }
            break;
        default:
            break;
        }
    }
    // A namespace of types only (or of local aliases only) is no value.
    if (is_declare || is_string_name || dropped_without_body
        || (import_equals_only == s.stmts.len && !body_has_exported_declare)) {
        // The scope is popped first, because discard_scopes_up_to unlinks children of the current
        // scope, which must be the parent by then.
        pop_scope();
        discard_scopes_up_to(mark);
        return Stmt::init_tag(StmtTag::s_type_script, at);
    }
    // Something in the body already has the namespace's name, so underscores are added until the
    // name is free: with both A and _A in the body of A, the argument becomes "__A".
    if (current_scope_->find_member(name)) {
        std::string arg_name(name);
        do
            arg_name.insert(arg_name.begin(), '_');
        while (current_scope_->find_member(arg_name));
        s.arg = new_symbol(SymbolKind::hoisted, lexer_.arena_copy(arg_name));
        current_scope_->generated.push_back(s.arg);
    } else {
        s.arg = new_symbol(SymbolKind::hoisted, name);
    }
    ns->arg = s.arg;
    pop_scope();
    // Declared only after the body, in the parent scope, so a namespace that was dropped above
    // never declares a name or an export.
    s.name.ref = declare_symbol(SymbolKind::ts_namespace, s.name.loc, name);
    put_namespace_member(s.name.ref, NamespaceMember { NamespaceMember::namespace_, ns->members, s.name.loc });
    if (opts.is_export)
        record_export(s.name.loc, name, s.name.ref);
    return Stmt::init(StmtTag::s_namespace, s, at);
}

Result<Stmt> Parser::parse_ts_import_equals(int32_t at, std::string_view name, int32_t name_loc, StmtOpts& opts,
                                            LocalKind kind)
{
    (void)kind;
    KIV_TRY(expect(t_equals));
    Decl decl;
    const int32_t value_loc = loc();
    const std::string_view first = lexer_.identifier;
    const bool is_require = lexer_.token == t_identifier && first == "require";
    KIV_TRY(expect(t_identifier));
    // Both are needed for the module form "x = require("m")". Without the "(" the word is an
    // ordinary first name, and "require.a" is read as a member path below.
    if (is_require && lexer_.token == t_open_paren) {
        KIV_TRY(next());
        std::pair<std::string_view, int32_t> p;
        KIV_TRY_SET(p, parse_path());
        ECall call;
        call.close_paren_loc = loc();
        KIV_TRY(expect(t_close_paren));
        call.target = make_identifier("require", value_loc);
        call.args.append(append_string(EString::from_utf8(p.first), p.second));
        decl.value = append_call(call, value_loc);
        // A declared import is dropped further down, so it must not leave a module dependency
        // behind.
        if (!opts.is_typescript_declare)
            add_import_record(ImportKind::require_call, p.second, p.first);
    } else {
        decl.value = make_identifier(first, value_loc);
        // Each turn wraps the value so far: "A.B.C" becomes the access of C on the access of B on
        // A.
        while (lexer_.token == t_dot) {
            KIV_TRY(next());
            EDot dot;
            dot.name = Text(lexer_.identifier);
            dot.name_loc = loc();
            dot.target = decl.value;
            KIV_TRY(expect(t_identifier));
            decl.value = append_dot(dot, value_loc);
        }
    }
    KIV_TRY(lexer_.expect_or_insert_semicolon());
    // Returns before any symbol is declared or export recorded, so a declared alias leaves
    // nothing.
    if (opts.is_typescript_declare)
        return Stmt::init_tag(StmtTag::s_type_script, at);
    const Ref ref = declare_symbol(SymbolKind::constant, name_loc, name);
    decl.binding = Binding::init(BindingTag::b_identifier, BIdentifier { ref }, name_loc);
    if (opts.is_export)
        record_export(name_loc, name, ref);
    SLocal local;
    local.kind = LocalKind::const_;
    local.is_export = opts.is_export;
    // Lets parse_ts_namespace tell this constant from an ordinary one when it counts bodies made
    // only of aliases.
    local.was_ts_import_equals = true;
    local.decls.append(decl);
    return append_local(local, at);
}

// `word` was read as an identifier expression statement; the current token follows it.
Result<std::optional<Stmt>> Parser::parse_ts_declaration_stmt(StmtOpts& opts, std::string_view word, int32_t at)
{
    using Out = std::optional<Stmt>;
    // An empty result means the word was a plain identifier after all. The lexer then stands where
    // it did on entry, so the caller can go on with the expression.
    const TokenKind t = lexer_.token;
    if (lexer_.has_newline_before && word != "declare")
        return Out {};
    if (word == "type") {
        if (t == t_identifier) {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            // Two tokens settle it: "type A =" or "type A <" is an alias. The lexer goes back to
            // the name, where skip_ts_type_alias expects to start.
            const bool alias = lexer_.token == t_equals || lexer_.token == t_less_than;
            lexer_.restore(snap);
            if (alias) {
                KIV_TRY(skip_ts_type_alias(opts, loc()));
                return Out { Stmt::init_tag(StmtTag::s_type_script, at) };
            }
        }
        if (opts.is_export && (t == t_open_brace || t == t_asterisk)) {
            // export type { A, B } [from "x"] / export type * [as ns] from "x"
            if (t == t_open_brace) {
                // The export list is only skipped as balanced braces; its names are not recorded.
                KIV_TRY(skip_ts_object_type());
            } else {
                KIV_TRY(next());
                if (is_contextual("as")) {
                    KIV_TRY(next());
                    KIV_TRY(next());
                }
            }
            if (is_contextual("from")) {
                KIV_TRY(next());
                std::pair<std::string_view, int32_t> p;
                // The path and attributes are parsed just to move past them. No import record is
                // added here, since a type export needs no module at run time.
                KIV_TRY_SET(p, parse_path());
                Expr attributes;
                KIV_TRY_SET(attributes, parse_import_attributes());
            }
            KIV_TRY(lexer_.expect_or_insert_semicolon());
            return Out { Stmt::init_tag(StmtTag::s_type_script, at) };
        }
        return Out {};
    }
    if (word == "interface" && t == t_identifier) {
        KIV_TRY(skip_ts_interface(opts));
        return Out { Stmt::init_tag(StmtTag::s_type_script, at) };
    }
    if ((word == "namespace" || word == "module") && (t == t_identifier || (word == "module" && t == t_string_literal))) {
        Stmt s;
        KIV_TRY_SET(s, parse_ts_namespace(at, opts));
        return Out { s };
    }
    // Outside a declared context "global" followed by "{" stays an identifier and a block.
    if (word == "global" && t == t_open_brace && (opts.is_typescript_declare || fn_or_arrow_data_.is_typescript_declare)) {
        KIV_TRY(skip_ts_object_type());
        return Out { Stmt::init_tag(StmtTag::s_type_script, at) };
    }
    if (word == "abstract" && t == t_class) {
        Stmt s;
        KIV_TRY_SET(s, parse_class_stmt(at, opts));
        return Out { s };
    }
    if (word == "declare" && !lexer_.has_newline_before) {
        // An identifier covers the words that are no keywords to the lexer, such as "namespace",
        // "module", "type" and "global".
        const bool declarable = t == t_var || t == t_const || t == t_function || t == t_class || t == t_enum
            || t == t_identifier;
        if (!declarable)
            return Out {};
        // A copy, so the caller's options stay as they were. The flag is also set in
        // fn_or_arrow_data_, which the enum and namespace parsers consult along with their
        // options.
        StmtOpts inner = opts;
        inner.is_typescript_declare = true;
        const FnOrArrowData saved = fn_or_arrow_data_;
        fn_or_arrow_data_.is_typescript_declare = true;
        auto s = [&]() -> Result<Stmt> {
            if (t == t_identifier && lexer_.raw() == "global") {
                KIV_TRY(next());
                if (lexer_.token == t_open_brace) {
                    KIV_TRY(skip_ts_object_type());
                    return Stmt::init_tag(StmtTag::s_type_script, at);
                }
                KIV_TRY(lexer_.expect_or_insert_semicolon());
                return Stmt::init_tag(StmtTag::s_type_script, at);
            }
            return parse_stmt(inner);
        }();
        fn_or_arrow_data_ = saved;
        if (!s)
            return std::unexpected(s.error());
        // A declared variable exported from a namespace is still a member the namespace's code
        // refers to: its names stay, as declarations without values.
        if (opts.is_namespace_scope && opts.is_export && s->is(StmtTag::s_local) && !fn_or_arrow_data_.is_typescript_declare) {
            // The names the pattern binds, in source order, as declarators without values.
            List<Decl> decls;
            for (const Decl& decl : s->as<SLocal>()->decls)
                for_each_bound_name(decl.binding, [&](const Binding& id) { decls.append(Decl { id, Expr::absent() }); });
            // A pattern that binds no name, such as "{}", leaves nothing to keep and falls through
            // to the dropped statement.
            if (!decls.empty()) {
                for (const Decl& decl : decls)
                    declare_binding(SymbolKind::hoisted, decl.binding, false);
                SLocal local;
                // "export declare const a: A, b: B" is kept as "var a, b", because a const would
                // need a value. Being marked as exported, it has its names entered as members by
                // parse_ts_namespace.
                local.kind = LocalKind::var;
                local.is_export = true;
                local.decls = decls;
                return Out { append_local(local, at) };
            }
        }
        // Declared values exist elsewhere; nothing is emitted for them.
        return Out { Stmt::init_tag(StmtTag::s_type_script, at) };
    }
    return Out {};
}

} // namespace kiv::parser
