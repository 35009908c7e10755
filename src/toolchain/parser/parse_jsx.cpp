// JSX elements: tags, attributes (with the braced shorthands), children and the matching closing tag.
// The element is kept as written; turning it into runtime calls is the visit pass's work.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// Serves both the opening and the closing tag. Expects the lexer on the token after "<" or "</"
// and leaves it on the token after the name, read in JSX mode. The result is the tag expression;
// name_text and range give the caller the written spelling and its position, which it needs to
// match the closing tag and to report a mismatch.
Result<Expr> Parser::parse_jsx_tag_name(std::string_view& name_text, logger::Range& range)
{
    const int32_t at = loc();
    // A fragment, "<>" or "</>": the ">" stays the current token so the caller's own check for it
    // still applies. The empty name_text lets the two halves of a fragment match by the same text
    // comparison as named tags.
    if (lexer_.token == t_greater_than) {
        name_text = {};
        range = logger::Range { at, 0 };
        return Expr::absent();
    }
    if (lexer_.token != t_identifier) {
        // With logging disabled the parse is a trial run, so it reports nothing and returns
        // Backtrack. The same guard comes before the other direct lexer_.expected() calls here.
        if (lexer_.is_log_disabled)
            return std::unexpected(LexerError::Backtrack);
        lexer_.expected("JSX element name");
        return fail_as<Expr>();
    }
    // Both the name and its range describe the current token, so they are taken before the lexer
    // advances.
    const std::string_view name = lexer_.identifier;
    range = token_range();
    KIV_TRY(lexer_.next_inside_jsx_element());
    // A dash or a colon makes a name that is no identifier: a custom or namespaced element.
    const bool not_identifier = name.find_first_of("-:") != std::string_view::npos;
    // "div" and "my-tag" become strings, "Foo" and "_x" become identifier references. A following
    // dot overrides the lower-case rule, so "a.b" is a member access on the variable a. The token
    // after the name must therefore already be loaded.
    if (not_identifier || (lexer_.token != t_dot && name[0] >= 'a' && name[0] <= 'z')) {
        name_text = name;
        return append_string(EString::from_utf8(name), at);
    }
    Expr tag = make_identifier(name, at);
    // Tracks the offset just past the last part read. For "Foo.Bar" starting at 1 it is 4 here and
    // 5 + 3 = 8 after the member, giving a range of length 7.
    size_t end = size_t(at) + name.size();
    while (lexer_.token == t_dot) {
        KIV_TRY(lexer_.next_inside_jsx_element());
        if (lexer_.token != t_identifier) {
            if (lexer_.is_log_disabled)
                return std::unexpected(LexerError::Backtrack);
            lexer_.expected("identifier");
            return fail_as<Expr>();
        }
        const std::string_view member = lexer_.identifier;
        const int32_t member_loc = loc();
        // JSX mode accepts dashes in names, but a member access can't have one. The error points
        // at the dash: in "a.b-c" starting at 1 the member is at 3 and the dash at 3 + 1 = 4.
        if (const size_t d = member.find('-'); d != std::string_view::npos) {
            log_->add_error_text(source_, member_loc + int32_t(d), "Unexpected \"-\"");
            return fail_as<Expr>();
        }
        KIV_TRY(lexer_.next_inside_jsx_element());
        EDot dot;
        dot.name = Text(member);
        dot.name_loc = member_loc;
        // Each round wraps the expression built so far, so "a.b.c" nests as (a.b).c, with every
        // level located at the start of the tag.
        dot.target = tag;
        tag = append_dot(dot, at);
        end = size_t(member_loc) + member.size();
    }
    name_text = source_->contents.substr(size_t(at), end - size_t(at));
    range = logger::Range { at, int32_t(end - size_t(at)) };
    return tag;
}

namespace {
// "<=", "<<" and "<<=" give up their first character; a "=" left over re-joins what follows.
void drop_first_char(Lexer& lexer, TokenKind becomes)
{
    // The lexer does not advance: the remainder of the split token becomes the current token, and
    // its start moves past the character already used.
    lexer.start++;
    lexer.token = becomes;
    lexer.rejoin_equals_after_split();
}
} // namespace

// Expects "<" to be consumed already, with at as its position and the next token read in JSX mode.
// On success the final ">" is still the current token, because only the caller knows how the text
// after it must be lexed: as child text inside a parent, or otherwise elsewhere.
Result<Expr> Parser::parse_jsx_element(int32_t at)
{
    // Child elements recurse into this method, so nesting depth is bounded here before anything
    // else is done.
    KIV_TRY(check_stack());
    saw_jsx_element_ = true;
    EJSXElement element;
    std::string_view tag_text;
    logger::Range tag_range;
    KIV_TRY_SET(element.tag, parse_jsx_tag_name(tag_text, tag_range));
    const bool is_fragment = element.tag.is_absent();

    if (options_.ts && !is_fragment) {
        // <Foo<T>>: type arguments between the name and the attributes.
        bool has_type_args = true;
        switch (lexer_.token) {
        case t_less_than: KIV_TRY(next()); break;
        case t_less_than_equals: drop_first_char(lexer_, t_equals); break;
        case t_less_than_less_than: drop_first_char(lexer_, t_less_than); break;
        case t_less_than_less_than_equals: drop_first_char(lexer_, t_less_than_equals); break;
        default: has_type_args = false;
        }
        if (has_type_args) {
            for (;;) {
                // The types are only skipped; nothing of them is stored in the element.
                KIV_TRY(skip_ts_type(Level::lowest));
                if (lexer_.token == t_comma) {
                    KIV_TRY(next());
                    continue;
                }
                break;
            }
            // The closing ">" may be glued to what follows. In "<Foo<T>>" the lexer sees ">>"
            // after T: the first character ends the type arguments and the remaining ">" ends the
            // opening tag. A plain ">" advances in JSX mode because attributes come next.
            switch (lexer_.token) {
            case t_greater_than: KIV_TRY(lexer_.next_inside_jsx_element()); break;
            case t_greater_than_equals: drop_first_char(lexer_, t_equals); break;
            case t_greater_than_greater_than: drop_first_char(lexer_, t_greater_than); break;
            case t_greater_than_greater_than_greater_than: drop_first_char(lexer_, t_greater_than_greater_than); break;
            case t_greater_than_greater_than_equals: drop_first_char(lexer_, t_greater_than_equals); break;
            case t_greater_than_greater_than_greater_than_equals: drop_first_char(lexer_, t_greater_than_greater_than_equals); break;
            default:
                KIV_TRY(lexer_.expected_token(t_greater_than));
            }
        }
    }

    // Index in element.properties of the first spread, or -1 if there is none; it is compared with
    // key_prop_index once all attributes are read.
    int32_t first_spread = -1;
    int32_t first_spread_loc = -1;
    int32_t string_value_loc = -1;
    if (!is_fragment) {
        for (;;) {
            if (lexer_.token == t_identifier) {
                const std::string_view key = lexer_.identifier;
                const logger::Range key_range = token_range();
                const bool is_key = key == "key";
                KIV_TRY(lexer_.next_inside_jsx_element());
                Property prop;
                prop.key = append_string(EString::from_utf8(key), key_range.start);
                if (lexer_.token != t_equals) {
                    // A bare key has no usable value, so it is dropped with a warning, while any
                    // other bare attribute means true.
                    if (is_key) {
                        log_->add_warning(source_, key_range.start, "\"key\" prop ignored. Must be a string, number or symbol.");
                        continue;
                    }
                    prop.value = Expr::boolean(true, key_range.end());
                    element.properties.append(prop);
                    continue;
                }
                // Taken before the append, so it is the slot this property is about to fill: 1 for
                // the key in <a b key="x">. A repeated key overwrites it, so the last one counts.
                if (is_key)
                    element.key_prop_index = int32_t(element.properties.len);
                KIV_TRY(lexer_.next_inside_jsx_element());
                if (lexer_.token == t_string_literal) {
                    auto value = lexer_.string_literal_value();
                    if (!value)
                        return std::unexpected(value.error());
                    const EString s = value->is_utf16
                        ? EString::from_utf16(static_cast<const char16_t*>(value->data), uint32_t(value->length))
                        : EString::from_utf8(value->utf8());
                    // Any value above 0 also records that a string attribute was seen, which the
                    // backslash check after the attributes relies on. An attribute can't sit at
                    // offset 0, since "<" comes before it.
                    string_value_loc = std::max(loc(), lexer_.previous_backslash_quote_in_jsx.start);
                    prop.value = append_string(s, string_value_loc);
                    KIV_TRY(lexer_.next_inside_jsx_element());
                } else {
                    if (lexer_.token != t_open_brace)
                        KIV_TRY(lexer_.expected_token(t_open_brace));
                    // Braces hold ordinary JavaScript, so the lexer leaves JSX mode here and
                    // returns to it only when stepping past the "}".
                    KIV_TRY(next());
                    KIV_TRY_SET(prop.value, parse_expr(Level::lowest));
                    if (lexer_.token != t_close_brace) {
                        if (lexer_.is_log_disabled)
                            return std::unexpected(LexerError::Backtrack);
                        lexer_.expected("\"}\"");
                        return fail_as<Expr>();
                    }
                    KIV_TRY(lexer_.next_inside_jsx_element());
                }
                element.properties.append(prop);
                continue;
            }
            if (lexer_.token != t_open_brace)
                break;
            KIV_TRY(next());
            Property prop;
            if (lexer_.token == t_dot_dot_dot) {
                KIV_TRY(next());
                prop.kind = Property::spread;
                // Only the first spread's position is kept, as that is where the key warning
                // points.
                first_spread_loc = first_spread < 0 ? loc() : first_spread_loc;
                KIV_TRY_SET(prop.value, parse_expr(Level::comma));
                if (first_spread < 0)
                    first_spread = int32_t(element.properties.len);
            } else if (lexer_.token == t_string_literal) {
                // {"name"}: the string is both key and value.
                Expr s;
                KIV_TRY_SET(s, parse_string_literal());
                prop.key = s;
                prop.value = s;
            } else if (lexer_.token == t_identifier) {
                // {a}, {a.b}, {a["b"]}: the attribute is named after the last part.
                Expr value;
                KIV_TRY_SET(value, parse_expr(Level::lowest));
                // {a} acts as a={a}, and {a.b} as b={a.b}. An expression with no such last name,
                // like {a + b}, is rejected below.
                if (value.is(ExprTag::e_identifier) || value.is(ExprTag::e_import_identifier)
                    || value.is(ExprTag::e_commonjs_export_identifier)) {
                    prop.key = append_string(EString::from_utf8(name_of_ref(value.ref())), value.loc);
                } else if (value.is(ExprTag::e_dot)) {
                    prop.key = append_string(EString::from_utf8(value.as<EDot>()->name.view()), value.as<EDot>()->name_loc);
                } else if (value.is(ExprTag::e_index) && value.as<EIndex>()->index.is(ExprTag::e_string)) {
                    prop.key = value.as<EIndex>()->index;
                } else {
                    log_->add_error_text(source_, value.loc, "Invalid JSX prop shorthand, must be identifier, dot or string");
                    return fail_as<Expr>();
                }
                prop.value = value;
            } else {
                KIV_TRY(unexpected());
                KIV_TRY(lexer_.next_inside_jsx_element());
                continue;
            }
            if (lexer_.token != t_close_brace) {
                if (lexer_.is_log_disabled)
                    return std::unexpected(LexerError::Backtrack);
                lexer_.expected("\"}\"");
                return fail_as<Expr>();
            }
            KIV_TRY(lexer_.next_inside_jsx_element());
            element.properties.append(prop);
        }
        // Checking the first spread is enough: if any spread precedes the key, the first one does.
        // <a {...p} key="x"> has spread 0 and key 1, so it is flagged; with the order swapped, 1 <
        // 0 fails. The flag is set for every runtime, but the warning appears at most once per
        // parser and not for classic.
        if (element.key_prop_index >= 0 && first_spread >= 0 && first_spread < element.key_prop_index) {
            element.flags |= EJSXElement::is_key_after_spread;
            if (options_.jsx.runtime != JSXRuntime::classic && !warned_key_after_spread_) {
                warned_key_after_spread_ = true;
                log_->add_warning(source_, first_spread_loc,
                                  "\"key\" prop after a {...spread} is deprecated in JSX. Falling back to classic runtime.");
            }
        }
        // Self-closing element: it returns without children, and close_tag_loc marks the slash.
        if (lexer_.token == t_slash) {
            element.close_tag_loc = loc();
            KIV_TRY(lexer_.next_inside_jsx_element());
            if (lexer_.token != t_greater_than)
                KIV_TRY(lexer_.expected_token(t_greater_than));
            return append_jsx_element(element, at);
        }
    }
    if (lexer_.token != t_greater_than) {
        // A lone backslash after a string attribute gets a message about JSX escapes in place of
        // the generic complaint about a missing ">".
        if (lexer_.token == t_syntax_error && lexer_.raw() == "\\" && string_value_loc > 0) {
            add_range_error(token_range(), "Invalid JSX escape - use XML entity codes quotes or pass a JavaScript string instead");
            return fail_as<Expr>();
        }
        KIV_TRY(lexer_.expected_token(t_greater_than));
    }
    // From here text is lexed as child content, so this step must wait until the ">" is confirmed.
    KIV_TRY(lexer_.next_jsx_child());

    // Runs until the matching closing tag returns the element or an error ends the parse.
    for (;;) {
        switch (lexer_.token) {
        case t_string_literal: {
            auto value = lexer_.string_literal_value();
            if (!value)
                return std::unexpected(value.error());
            const EString s = value->is_utf16
                ? EString::from_utf16(static_cast<const char16_t*>(value->data), uint32_t(value->length))
                : EString::from_utf8(value->utf8());
            // Text children carry the location of the enclosing element, not their own.
            element.children.append(append_string(s, at));
            KIV_TRY(lexer_.next_jsx_child());
            break;
        }
        case t_open_brace: {
            KIV_TRY(next());
            const bool spread = lexer_.token == t_dot_dot_dot;
            if (spread)
                KIV_TRY(next());
            // An empty {} or one holding only a comment adds no child.
            if (lexer_.token != t_close_brace) {
                Expr child;
                KIV_TRY_SET(child, parse_expr(Level::lowest));
                if (spread)
                    child = append_spread(ESpread { child }, at);
                element.children.append(child);
                if (lexer_.token != t_close_brace)
                    KIV_TRY(lexer_.expected_token(t_close_brace));
            }
            KIV_TRY(lexer_.next_jsx_child());
            break;
        }
        case t_less_than: {
            // Saved before advancing, since a nested element is located at its "<". Only the next
            // token tells a child from a closing tag.
            const int32_t child_loc = loc();
            KIV_TRY(lexer_.next_inside_jsx_element());
            if (lexer_.token != t_slash) {
                Expr child;
                KIV_TRY_SET(child, parse_jsx_element(child_loc));
                element.children.append(child);
                // The nested call stopped on its own ">", so this resumes the parent's text right
                // after it.
                KIV_TRY(lexer_.next_jsx_child());
                break;
            }
            KIV_TRY(lexer_.next_inside_jsx_element());
            std::string_view end_text;
            logger::Range end_range;
            Expr end_tag;
            KIV_TRY_SET(end_tag, parse_jsx_tag_name(end_text, end_range));
            // Tags are matched by their source spelling; the end_tag expression is not kept.
            if (end_text != tag_text) {
                log_->add_error_with_note(source_, end_range,
                                          "Expected closing JSX tag to match opening tag \"\\<" + std::string(tag_text) + "\\>\"",
                                          tag_range, "Opening tag here:");
                return fail_as<Expr>();
            }
            if (lexer_.token != t_greater_than)
                KIV_TRY(lexer_.expected_token(t_greater_than));
            // Here the location is the start of the closing name, not the slash.
            element.close_tag_loc = end_range.start;
            return append_jsx_element(element, at);
        }
        default:
            // Reached by any token that can't begin a child, such as the end of the file before
            // the closing tag.
            KIV_TRY(unexpected());
            return fail_as<Expr>();
        }
    }
}

} // namespace kiv::parser
