// JSX elements: tags, attributes, children and the matching closing tag.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// The tag after "<" (the lexer reads JSX element tokens); a fragment has no tag.
Result<Expr> Parser::parse_jsx_tag_name(std::string_view& name_text, logger::Range& range)
{
    range = token_range();
    if (lexer_.token == t_greater_than) {
        name_text = {};
        range.length = 0;
        return Expr::absent();
    }
    if (lexer_.token != t_identifier) {
        lexer_.expected("identifier");
        return fail_as<Expr>();
    }
    const std::string_view name = lexer_.identifier;
    const int32_t at = loc();
    KIV_TRY(lexer_.next_inside_jsx_element());
    // Lower-case names and names with "-" or ":" are intrinsic elements: string tags.
    const bool intrinsic = (name[0] >= 'a' && name[0] <= 'z') || name.find('-') != std::string_view::npos
        || name.find(':') != std::string_view::npos;
    if (intrinsic && lexer_.token != t_dot) {
        name_text = name;
        return append_string(EString::from_utf8(name), at);
    }
    Expr tag = make_identifier(name, at);
    size_t end = size_t(at) + name.size();
    while (lexer_.token == t_dot) {
        KIV_TRY(lexer_.next_inside_jsx_element());
        if (lexer_.token != t_identifier) {
            lexer_.expected("identifier");
            return fail_as<Expr>();
        }
        const std::string_view member = lexer_.identifier;
        if (member.find('-') != std::string_view::npos || member.find(':') != std::string_view::npos) {
            add_range_error(token_range(), "Unexpected \"" + std::string(member) + "\"");
            return fail_as<Expr>();
        }
        EDot dot;
        dot.name = Text(member);
        dot.name_loc = loc();
        dot.target = tag;
        end = size_t(loc()) + member.size();
        KIV_TRY(lexer_.next_inside_jsx_element());
        tag = append_dot(dot, at);
    }
    name_text = source_->contents.substr(size_t(at), end - size_t(at));
    range = logger::Range { at, int32_t(end - size_t(at)) };
    return tag;
}

// Leaves the closing ">" as the current token: the caller picks the next scanning mode.
Result<Expr> Parser::parse_jsx_element(int32_t at)
{
    KIV_TRY(check_stack());
    EJSXElement element;
    std::string_view tag_text;
    logger::Range tag_range;
    KIV_TRY_SET(element.tag, parse_jsx_tag_name(tag_text, tag_range));
    const bool is_fragment = element.tag.is_absent();
    if (!is_fragment) {
        if (options_.ts && lexer_.token == t_less_than) {
            // <Foo<T> ...>: type arguments are read with normal tokens, then the element resumes.
            KIV_TRY(next());
            for (;;) {
                KIV_TRY(skip_ts_type(Level::lowest));
                if (lexer_.token != t_comma)
                    break;
                KIV_TRY(next());
            }
            if (lexer_.token != t_greater_than) {
                lexer_.expected("\">\"");
                return fail_as<Expr>();
            }
            KIV_TRY(lexer_.next_inside_jsx_element());
        }
        bool seen_spread = false;
        while (lexer_.token == t_identifier || lexer_.token == t_open_brace) {
            Property prop;
            if (lexer_.token == t_identifier) {
                const std::string_view key = lexer_.identifier;
                const int32_t key_loc = loc();
                prop.key = append_string(EString::from_utf8(key), key_loc);
                KIV_TRY(lexer_.next_inside_jsx_element());
                if (lexer_.token == t_equals) {
                    KIV_TRY(lexer_.next_inside_jsx_element());
                    switch (lexer_.token) {
                    case t_string_literal: {
                        auto value = lexer_.string_literal_value();
                        if (!value)
                            return std::unexpected(value.error());
                        const EString s = value->is_utf16
                            ? EString::from_utf16(static_cast<const char16_t*>(value->data), uint32_t(value->length))
                            : EString::from_utf8(value->utf8());
                        prop.value = append_string(s, loc());
                        KIV_TRY(lexer_.next_inside_jsx_element());
                        break;
                    }
                    case t_less_than: {
                        const int32_t inner_loc = loc();
                        KIV_TRY(lexer_.next_inside_jsx_element());
                        KIV_TRY_SET(prop.value, parse_jsx_element(inner_loc));
                        KIV_TRY(lexer_.next_inside_jsx_element());
                        break;
                    }
                    default: {
                        KIV_TRY(expect(t_open_brace));
                        KIV_TRY_SET(prop.value, parse_expr(Level::lowest));
                        if (lexer_.token != t_close_brace) {
                            lexer_.expected("\"}\"");
                            return fail_as<Expr>();
                        }
                        KIV_TRY(lexer_.next_inside_jsx_element());
                    }
                    }
                } else {
                    prop.value = Expr::boolean(true, key_loc);
                }
                if (key == "key") {
                    element.key_prop_index = int32_t(element.properties.len);
                    if (seen_spread)
                        element.flags |= EJSXElement::is_key_after_spread;
                }
            } else {
                KIV_TRY(next());
                KIV_TRY(expect(t_dot_dot_dot));
                prop.kind = Property::spread;
                KIV_TRY_SET(prop.value, parse_expr(Level::comma));
                if (lexer_.token != t_close_brace) {
                    lexer_.expected("\"}\"");
                    return fail_as<Expr>();
                }
                KIV_TRY(lexer_.next_inside_jsx_element());
                seen_spread = true;
            }
            element.properties.append(prop);
        }
        if (lexer_.token == t_slash) {
            KIV_TRY(lexer_.next_inside_jsx_element());
            if (lexer_.token != t_greater_than) {
                lexer_.expected("\">\"");
                return fail_as<Expr>();
            }
            element.close_tag_loc = at;
            return append_jsx_element(element, at);
        }
    }
    if (lexer_.token != t_greater_than) {
        lexer_.expected("\">\"");
        return fail_as<Expr>();
    }
    KIV_TRY(lexer_.next_jsx_child());
    for (;;) {
        switch (lexer_.token) {
        case t_string_literal: {
            auto value = lexer_.string_literal_value();
            if (!value)
                return std::unexpected(value.error());
            const EString s = value->is_utf16
                ? EString::from_utf16(static_cast<const char16_t*>(value->data), uint32_t(value->length))
                : EString::from_utf8(value->utf8());
            element.children.append(append_string(s, loc()));
            KIV_TRY(lexer_.next_jsx_child());
            break;
        }
        case t_open_brace: {
            KIV_TRY(next());
            if (lexer_.token == t_close_brace) {
                // {/* a comment */} is no child.
                KIV_TRY(lexer_.next_jsx_child());
                break;
            }
            const int32_t child_loc = loc();
            const bool spread = lexer_.token == t_dot_dot_dot;
            if (spread)
                KIV_TRY(next());
            Expr child;
            KIV_TRY_SET(child, parse_expr(Level::lowest));
            if (spread)
                child = append_spread(ESpread { child }, child_loc);
            element.children.append(child);
            if (lexer_.token != t_close_brace) {
                lexer_.expected("\"}\"");
                return fail_as<Expr>();
            }
            KIV_TRY(lexer_.next_jsx_child());
            break;
        }
        case t_less_than: {
            const int32_t child_loc = loc();
            KIV_TRY(lexer_.next_inside_jsx_element());
            if (lexer_.token != t_slash) {
                Expr child;
                KIV_TRY_SET(child, parse_jsx_element(child_loc));
                element.children.append(child);
                KIV_TRY(lexer_.next_jsx_child());
                break;
            }
            // The closing tag.
            KIV_TRY(lexer_.next_inside_jsx_element());
            std::string_view end_text;
            logger::Range end_range;
            Expr end_tag;
            KIV_TRY_SET(end_tag, parse_jsx_tag_name(end_text, end_range));
            if (end_text != tag_text) {
                const std::string open = "<" + std::string(tag_text) + ">";
                log_->add_error_with_note(source_, end_range,
                                          "Expected closing tag \"</" + std::string(tag_text) + ">\" to match opening tag \""
                                              + open + "\"",
                                          tag_range, "The opening tag \"" + open + "\" is here");
                return fail_as<Expr>();
            }
            if (lexer_.token != t_greater_than) {
                lexer_.expected("\">\"");
                return fail_as<Expr>();
            }
            element.close_tag_loc = child_loc;
            return append_jsx_element(element, at);
        }
        case t_end_of_file:
            add_error(loc(), "Unexpected end of file before a closing \"" + std::string(is_fragment ? "fragment" : std::string(tag_text)) + "\" tag");
            return fail_as<Expr>();
        default:
            KIV_TRY(unexpected());
            return fail_as<Expr>();
        }
    }
}

} // namespace kiv::parser
