// The flex handler and the flex values it reads.

#include "css/handlers/flex_handler.h"

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/values/calc_values.h"

namespace kiv::css {

namespace {

using Basis = FlexHandler::Basis;

// Declarations come in through handle_property, which reads each value into one slot per longhand,
// together with the set of prefixes it was written with. Collected values reach the output in
// flush, so the owner must call it after the last declaration or they are lost. Equal values under
// different prefixes widen one slot's prefix set; a different value under a new prefix forces an
// early flush, which keeps source order. flush empties the slots, writes shorthands for prefixes
// the parts share, and takes those away before writing the remaining longhands.
constexpr std::string_view direction_names[] = {"row", "row-reverse", "column", "column-reverse"};
// The index in these tables is the stored value, so their order matters: flow_tokens takes 0 for
// the default that can be left out, and flush knows wrap-reverse as 2.
constexpr std::string_view wrap_names[] = {"nowrap", "wrap", "wrap-reverse"};

// Gives the keyword's index in the table, which is the form the slots store. The cast to uint8_t
// limits a table to 256 entries.
template <size_t n>
std::optional<uint8_t> keyword_of(const Token& token, const std::string_view (&names)[n])
{
    if (!token.is(TokenKind::Ident))
        return std::nullopt;
    for (size_t i = 0; i < n; i++) {
        if (equals_ignoring_ascii_case(token.text, names[i]))
            return uint8_t(i);
    }
    return std::nullopt;
}

std::optional<uint8_t> single_keyword(const TokenList& value, const auto& names)
{
    // A second token of whatever kind makes the value unreadable here, so `flex-direction: row
    // wrap` is passed through as written.
    if (value.tokens.size() != 1)
        return std::nullopt;
    return keyword_of(value.tokens[0], names);
}

// Reading the parts of flex and flex-flow from the value's text.
struct ValueReader {
    // The parser is built from input, and members are initialised in declaration order, so input
    // must stay above parser.
    ParserInput input;
    Parser parser;
    Allocator arena;
    // The token list is printed back to text and parsed again, because the number and length
    // parsers work on a Parser and not on a TokenList.
    ValueReader(const TokenList& value, Allocator arena)
        : input(value_text(value), arena)
        , parser(input)
        , arena(arena)
    {
    }

    std::optional<float> number()
    {
        auto value = parser.try_parse([](Parser& p) { return CSSNumber::parse(p); });
        if (!value || value->value < 0)
            return std::nullopt;
        return value->value;
    }
    template <size_t n>
    std::optional<uint8_t> keyword(const std::string_view (&names)[n])
    {
        // next() consumes the token, so the position is saved for a word that belongs to the other
        // table. For `wrap column`, read_flex_flow first tries `wrap` as a direction and must find
        // it again for the wrap table.
        ParserState start = parser.state();
        auto token = parser.next();
        if (token) {
            if (auto found = keyword_of(**token, names))
                return found;
        }
        parser.reset(start);
        return std::nullopt;
    }
    std::optional<Basis> basis()
    {
        // The is_auto mark lets flex_tokens choose `none` or `auto` without looking at the tokens.
        if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("auto"); }))
            return Basis {tokens_of_text("auto", arena), true};
        if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("content"); }))
            return Basis {tokens_of_text("content", arena)};
        auto length = parser.try_parse([](Parser& p) { return LengthPercentage::parse(p); });
        // A length whose sign is not known gives an empty known_negative() and is accepted.
        if (!length || length->known_negative().value_or(false))
            return std::nullopt;
        Basis out {tokens_of_value(*length, arena)};
        // At most one of the two flags is set, as they ask for different kinds. flex_tokens needs
        // them because it prints 0% and a zero length differently from other bases.
        out.is_zero_percentage = length->kind == LengthPercentage::Kind::Percentage && length->percentage == 0;
        out.is_zero_length = length->kind == LengthPercentage::Kind::Dimension && length->dimension.value == 0;
        return out;
    }
};

// The shorthand's three parts after read_flex has filled in what the value left out.
struct Flex {
    float grow = 0;
    float shrink = 0;
    Basis basis;
};

std::optional<Basis> read_basis(const TokenList& value, Allocator arena)
{
    ValueReader reader(value, arena);
    auto basis = reader.basis();
    // Text left over makes the value unreadable: `10px 5px` yields a first length but is refused
    // as a whole.
    if (!basis || !reader.parser.is_exhausted())
        return std::nullopt;
    return basis;
}

std::optional<float> read_number(const TokenList& value, Allocator arena)
{
    ValueReader reader(value, arena);
    auto number = reader.number();
    // `flex-grow: 1 2` reads the 1 and fails here, since the parser is not at its end.
    if (!number || !reader.parser.is_exhausted())
        return std::nullopt;
    return number;
}

// none | [ <grow> <shrink>? || <basis> ]
std::optional<Flex> read_flex(const TokenList& value, Allocator arena)
{
    // `none` stands for 0 0 auto. It needs its own test because ValueReader::basis does not know
    // the word.
    if (value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Ident) && equals_ignoring_ascii_case(value.tokens[0].text, "none"))
        return Flex {0, 0, Basis {tokens_of_text("auto", arena), true}};
    ValueReader reader(value, arena);
    std::optional<float> grow, shrink;
    std::optional<Basis> basis;
    // Two turns let the numbers and the basis come in either order. For `10px 2`, the first turn
    // finds no number and takes 10px as the basis; the second takes 2 as grow, and the result is 2
    // 1 10px.
    for (int i = 0; i < 2; i++) {
        // Numbers are tried before the basis, so a bare 0 in first place becomes grow and not a
        // zero length.
        if (!grow) {
            if ((grow = reader.number())) {
                // Shrink is read only directly after grow. If no number follows, it stays empty
                // and becomes 1 below.
                shrink = reader.number();
                continue;
            }
        }
        if (!basis && (basis = reader.basis()))
            continue;
        break;
    }
    if ((!grow && !basis) || !reader.parser.is_exhausted())
        return std::nullopt;
    // A basis alone implies 1 for both factors, so `auto` gives 1 1 auto.
    if (!grow)
        return Flex {1, 1, *basis};
    // Numbers alone imply a basis of 0%. The last flag is set by hand because no length was
    // parsed; with it, `2` is stored as 2 1 0% and printed as `2` again.
    if (!basis)
        basis = Basis {tokens_of_text("0%", arena), false, true};
    return Flex {*grow, shrink.value_or(1), *basis};
}

std::optional<std::pair<uint8_t, uint8_t>> read_flex_flow(const TokenList& value, Allocator arena)
{
    ValueReader reader(value, arena);
    std::optional<uint8_t> direction, wrap;
    // As in read_flex, the two turns accept both orders, and a second direction or a second wrap
    // ends the loop and leaves text behind, which fails the check below.
    for (int i = 0; i < 2; i++) {
        if (!direction && (direction = reader.keyword(direction_names)))
            continue;
        if (!wrap && (wrap = reader.keyword(wrap_names)))
            continue;
        break;
    }
    if ((!direction && !wrap) || !reader.parser.is_exhausted())
        return std::nullopt;
    // A part left out is set to index 0, row or nowrap, because the shorthand resets both
    // longhands.
    return std::pair {direction.value_or(0), wrap.value_or(0)};
}

void append_number(std::string& text, float value)
{
    StringSink sink(text);
    Printer printer(sink, true);
    (void)CSSNumber {value}.to_css(printer);
}

TokenList flex_tokens(float grow, float shrink, const Basis& basis, Allocator arena)
{
    // flex_tokens, number_tokens and flow_tokens share this buffer, so each has to clear it first
    // and turn it into tokens before another of them runs.
    std::string& text = print_scratch();
    text.clear();
    // The shortest spelling that read_flex reads back to the same three parts is chosen, special
    // words first: 0 0 auto becomes `none`, and 1 1 auto becomes `auto`.
    if (grow == 0 && shrink == 0 && basis.is_auto) {
        text = "none";
    } else if (grow == 1 && shrink == 1 && basis.is_auto) {
        text = "auto";
    } else if (basis.is_zero_percentage) {
        // 0% is what read_flex assumes when no basis is given, so it is dropped: 2 1 0% prints as
        // `2`, and 2 3 0% as `2 3`.
        append_number(text, grow);
        if (shrink != 1) {
            text += ' ';
            append_number(text, shrink);
        }
    } else if (grow == 1 && shrink == 1 && !basis.is_zero_length) {
        // A basis alone reads back with both factors as 1, so 1 1 10px prints as `10px`. A zero
        // length is kept out of this branch because a lone 0 would read back as grow.
        text = value_text(basis.tokens);
    } else {
        append_number(text, grow);
        // A shrink of 1 can usually go, as in `2 10px`. Before a zero length it must stay: `2 0`
        // would read back as grow 2 and shrink 0, where `2 1 0` keeps the 0 as the basis.
        if (shrink != 1 || basis.is_zero_length) {
            text += ' ';
            append_number(text, shrink);
        }
        text += ' ';
        text += value_text(basis.tokens);
    }
    return tokens_of_text(text, arena);
}

TokenList number_tokens(float value, Allocator arena)
{
    std::string& text = print_scratch();
    text.clear();
    append_number(text, value);
    return tokens_of_text(text, arena);
}

TokenList integer_tokens(int32_t value, Allocator arena)
{
    return tokens_of_text(std::to_string(value), arena);
}

TokenList flow_tokens(uint8_t direction, uint8_t wrap, Allocator arena)
{
    std::string& text = print_scratch();
    text.clear();
    // row is dropped when a wrap keyword follows, but something must be printed when both are
    // defaults: 0 and 0 give `row`, 0 and 1 give `wrap`, 2 and 1 give `column wrap`.
    if (direction != 0 || wrap == 0)
        text += direction_names[direction];
    if (wrap != 0) {
        if (!text.empty())
            text += ' ';
        text += wrap_names[wrap];
    }
    return tokens_of_text(text, arena);
}

bool in_range(const Browsers& browsers, Browser browser, BrowserVersion first, BrowserVersion last)
{
    const auto& version = browsers[browser];
    // Both ends belong to the range. A browser that is not among the targets gives false.
    return version && *version >= first && *version <= last;
}

// Tells whether -moz- belongs among the prefixes of the 2009 properties for direction and grow. An
// explicit include wins over an exclude, and both win over the browser versions.
bool moz_2009_by_version(const Targets& targets)
{
    if (targets.include & feature_flags::vendor_prefixes)
        return true;
    if ((targets.exclude & feature_flags::vendor_prefixes) || !targets.browsers)
        return false;
    return in_range(*targets.browsers, Browser::firefox, browser_version(2), browser_version(21));
}

}

template <class T>
void FlexHandler::merge(Slot<T>& slot, const T& value, VendorPrefix prefix, DeclarationList& out,
    PropertyHandlerContext& context)
{
    // A slot holds one value, so a different value under a prefix not yet in the slot forces the
    // old one out first: `-webkit-order: 1` followed by `order: 2` must stay two declarations. The
    // same prefix again simply overrides the old value.
    if (slot.present && !(slot.value == value) && (uint8_t(prefix) & ~uint8_t(slot.prefix)) != 0)
        flush(out, context);
    // present is tested again because slot refers to a member that the flush above may just have
    // emptied.
    if (slot.present) {
        slot.value = value;
        slot.prefix = slot.prefix | prefix;
    } else {
        slot = {value, prefix, true};
        m_has_any = true;
    }
}

// Returns false for properties that are not handled here, leaving out untouched, and true once the
// declaration is collected or written.
bool FlexHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    using K = PropertyKind;
    switch (name.kind) {
    case K::flex_direction: case K::flex_wrap: case K::flex_flow: case K::flex_grow: case K::flex_shrink:
    case K::flex_basis: case K::flex: case K::order:
        break;
    default:
        return false;
    }
    // The 2012 syntax of one browser: only -ms- had it under these names.
    if (name.prefix != VendorPrefix::none && name.prefix != VendorPrefix::webkit && name.prefix != VendorPrefix::moz
        && name.prefix != VendorPrefix::ms)
        return false;
    const TokenList& value = declaration.value;
    Allocator arena = context.arena;
    // A value with a variable reference cannot be split into parts before the variable is known,
    // so it is passed through whole.
    bool variable = has_variable_reference(value);
    bool taken = false;
    if (!variable) {
        switch (name.kind) {
        case K::flex_direction:
            if (auto direction = single_keyword(value, direction_names)) {
                merge(m_direction, *direction, name.prefix, out, context);
                taken = true;
            }
            break;
        case K::flex_wrap:
            if (auto wrap = single_keyword(value, wrap_names)) {
                merge(m_wrap, *wrap, name.prefix, out, context);
                taken = true;
            }
            break;
        case K::flex_flow:
            if (auto flow = read_flex_flow(value, arena)) {
                // One shorthand fills both slots, and each merge can flush by itself, so the order
                // of the two calls is part of the output order.
                merge(m_direction, flow->first, name.prefix, out, context);
                merge(m_wrap, flow->second, name.prefix, out, context);
                taken = true;
            }
            break;
        case K::flex_grow:
        case K::flex_shrink:
            if (auto number = read_number(value, arena)) {
                merge(name.kind == K::flex_grow ? m_grow : m_shrink, *number, name.prefix, out, context);
                taken = true;
            }
            break;
        case K::flex_basis:
            if (auto basis = read_basis(value, arena)) {
                merge(m_basis, *basis, name.prefix, out, context);
                taken = true;
            }
            break;
        case K::flex:
            if (auto flex = read_flex(value, arena)) {
                merge(m_grow, flex->grow, name.prefix, out, context);
                merge(m_shrink, flex->shrink, name.prefix, out, context);
                merge(m_basis, flex->basis, name.prefix, out, context);
                taken = true;
            }
            break;
        case K::order:
            // Only a single integer token is collected, since the slot holds an int32_t; `order:
            // 1.5` or a calc() goes through as written.
            if (value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Number) && value.tokens[0].has_int_value) {
                merge(m_order, value.tokens[0].int_value, name.prefix, out, context);
                taken = true;
            }
            break;
        default:
            break;
        }
    }
    if (!taken) {
        // The collected values came earlier in the source, so they must be written before this
        // declaration for the cascade to stay the same.
        flush(out, context);
        out.push_back(context.as_written(declaration));
    }
    return true;
}

void FlexHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    using K = PropertyKind;
    const Targets& targets = context.targets;
    bool important = context.is_important;
    Allocator arena = context.arena;
    // The slots are moved into locals and left empty for the next round. The prefix sets of the
    // locals then shrink as forms are written, and what remains in them is still owed to the
    // output.
    auto direction = std::exchange(m_direction, {});
    auto wrap = std::exchange(m_wrap, {});
    auto grow = std::exchange(m_grow, {});
    auto shrink = std::exchange(m_shrink, {});
    auto basis = std::exchange(m_basis, {});
    auto order = std::exchange(m_order, {});
    auto needed = [&](VendorPrefix prefix) { return needed_prefixes(targets, prefix, PropertyPrefixFeature::flexbox); };
    bool browsers = targets.browsers.has_value();

    if (direction.present && browsers) {
        VendorPrefix box = box_2009_prefixes(targets, moz_2009_by_version(targets));
        if (box != VendorPrefix::empty) {
            // The 2009 syntax splits direction into an axis and an order. By index, column-reverse
            // is 3, which gives `vertical` and `reverse`; row is 0 and gives `horizontal` and
            // `normal`.
            bool vertical = direction.value >= 2;
            bool reverse = direction.value == 1 || direction.value == 3;
            push_prefixed(out, K::box_orient, box, tokens_of_text(vertical ? "vertical" : "horizontal", arena), important);
            push_prefixed(out, K::box_direction, box, tokens_of_text(reverse ? "reverse" : "normal", arena), important);
        }
    }
    if (direction.present && wrap.present) {
        // With direction under -webkit- and no prefix, but wrap under no prefix alone, the shared
        // set is the unprefixed form. That becomes flex-flow, and -webkit-flex-direction is left
        // for the longhand below.
        VendorPrefix shared = direction.prefix & wrap.prefix;
        if (shared != VendorPrefix::empty) {
            // -moz- is taken out of the modern names throughout this method; in needed prefixes it
            // serves to select the 2009 forms.
            push_prefixed(out, K::flex_flow, without(needed(shared), VendorPrefix::moz),
                flow_tokens(direction.value, wrap.value, arena), important);
            direction.prefix = without(direction.prefix, shared);
            wrap.prefix = without(wrap.prefix, shared);
        }
    }
    if (direction.present && direction.prefix != VendorPrefix::empty) {
        push_prefixed(out, K::flex_direction, without(needed(direction.prefix), VendorPrefix::moz),
            tokens_of_text(direction_names[direction.value], arena), important);
    }
    if (wrap.present && wrap.prefix != VendorPrefix::empty) {
        VendorPrefix prefixes = needed(wrap.prefix);
        // box-lines knows `single` and `multiple` but has no counterpart to wrap-reverse, so index
        // 2 gets no 2009 form.
        if (contains(prefixes, VendorPrefix::none) && browsers && wrap.value != 2) {
            VendorPrefix box = box_2009_prefixes(targets, contains(prefixes, VendorPrefix::moz));
            if (box != VendorPrefix::empty)
                push_prefixed(out, K::box_lines, box, tokens_of_text(wrap.value == 0 ? "single" : "multiple", arena), important);
        }
        push_prefixed(out, K::flex_wrap, without(prefixes, VendorPrefix::moz), tokens_of_text(wrap_names[wrap.value], arena),
            important);
    }
    // box-flex carries the grow factor alone. It depends on the slot being filled and not on its
    // prefix set, so it is written whether grow ends up in flex or in a longhand.
    if (grow.present && browsers) {
        VendorPrefix box = box_2009_prefixes(targets, moz_2009_by_version(targets));
        if (box != VendorPrefix::empty)
            push_prefixed(out, K::box_flex, box, number_tokens(grow.value, arena), important);
    }
    if (grow.present && shrink.present && basis.present) {
        // The shorthand sets three longhands at once, so it can stand only for prefixes that all
        // three were given. Prefixes held by one or two of them stay behind for the longhands.
        VendorPrefix shared = grow.prefix & shrink.prefix & basis.prefix;
        if (shared != VendorPrefix::empty) {
            push_prefixed(out, K::flex, without(needed(shared), VendorPrefix::moz),
                flex_tokens(grow.value, shrink.value, basis.value, arena), important);
            grow.prefix = without(grow.prefix, shared);
            shrink.prefix = without(shrink.prefix, shared);
            basis.prefix = without(basis.prefix, shared);
        }
    }
    // The 2012 syntax of -ms- names the longhands differently.
    auto longhand = [&](bool present, VendorPrefix prefix, PropertyKind key, PropertyKind ms_key, TokenList tokens) {
        // An empty set means that the shorthand has already covered this part.
        if (!present || prefix == VendorPrefix::empty)
            return;
        VendorPrefix prefixes = needed(prefix);
        // The -ms- form goes out under its own name, so ms is also removed from the set used for
        // the standard name.
        if (contains(prefixes, VendorPrefix::ms))
            push_prefixed(out, ms_key, VendorPrefix::ms, tokens, important);
        push_prefixed(out, key, without(prefixes, VendorPrefix::moz | VendorPrefix::ms), tokens, important);
    };
    if (grow.present)
        longhand(true, grow.prefix, K::flex_grow, K::flex_positive, number_tokens(grow.value, arena));
    if (shrink.present)
        longhand(true, shrink.prefix, K::flex_shrink, K::flex_negative, number_tokens(shrink.value, arena));
    if (basis.present)
        longhand(true, basis.prefix, K::flex_basis, K::flex_preferred_size, basis.value.tokens);
    if (order.present && order.prefix != VendorPrefix::empty) {
        VendorPrefix prefixes = needed(order.prefix);
        TokenList tokens = integer_tokens(order.value, arena);
        if (contains(prefixes, VendorPrefix::none) && browsers) {
            VendorPrefix box = box_2009_prefixes(targets, contains(prefixes, VendorPrefix::moz));
            if (box != VendorPrefix::empty)
                push_prefixed(out, K::box_ordinal_group, box, tokens, important);
        }
        // flex-order is the -ms- name for order, handled apart for the same reason as the
        // longhands above.
        if (contains(prefixes, VendorPrefix::ms))
            push_prefixed(out, K::flex_order, VendorPrefix::ms, tokens, important);
        push_prefixed(out, K::order, without(prefixes, VendorPrefix::moz | VendorPrefix::ms), tokens, important);
    }
}

}
