// The border-image handler.

#include "css/handlers/border_image_handler.h"

#include <vector>

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
// Indexes for the part lists of a family, for m_parts and for the split shorthand. The order
// matters beyond the tables: write_shorthand loops from slice to repeat, and mode comes last
// because the -webkit- twins have none.
enum { source, slice, width, outset, repeat, mode };

bool is_ident(const Token& token, std::string_view name)
{
    return token.is(TokenKind::Ident) && equals_ignoring_ascii_case(token.text, name);
}

bool is_repeat_keyword(const Token& token)
{
    return is_ident(token, "stretch") || is_ident(token, "repeat") || is_ident(token, "round") || is_ident(token, "space");
}

bool is_image(const Token& token)
{
    // A function of whatever name passes as an image here; the value itself is not checked.
    return token.is(TokenKind::Function) || token.is(TokenKind::UnquotedUrl) || is_ident(token, "none");
}

bool is_amount(const Token& token)
{
    // Lengths are left out, so split_shorthand rejects a slice such as 10px.
    return token.is(TokenKind::Number) || token.is(TokenKind::Percentage);
}

// A side of width or outset: a number, length, percentage, auto or a math function.
bool is_side(const Token& token)
{
    return is_amount(token) || token.is(TokenKind::Dimension) || token.is(TokenKind::Function) || is_ident(token, "auto");
}

// Reads a value component by component without copying it: the lists that run() returns point into
// the same tokens, which have to outlive them.
struct Cursor {
    TokenSpan tokens;
    size_t at = 0;

    void skip_spaces()
    {
        while (at < tokens.size() && tokens[at].is(TokenKind::WhiteSpace))
            at++;
    }
    // Also moves past white space, so a false answer means that peek() is in range and stands on a
    // component. peek() has no check of its own and relies on this call.
    bool done() { return skip_spaces(), at >= tokens.size(); }
    const Token& peek() { return tokens[at]; }
    // The components from here while `accept` takes their first token, as one list.
    template <class Accept>
    TokenList run(Accept accept, size_t most)
    {
        skip_spaces();
        size_t start = at, end = at;
        // `accept` sees just the first token, and component_end then steps over the whole
        // component, so a function is taken with its arguments.
        for (size_t n = 0; n < most && at < tokens.size() && accept(tokens[at]); n++) {
            at = component_end(tokens, at);
            end = at;
            skip_spaces();
        }
        // Goes back to the end of the last component taken, which keeps trailing white space out
        // of the list. For `30 30 / 10px` the slice is `30 30`, without the space before the
        // slash. If nothing was accepted, the list is empty.
        at = end;
        return TokenList {TokenSpan {tokens.items + start, uint32_t(end - start)}};
    }
};

// The five parts of a border-image shorthand, the missing ones empty; false when it is no
// border-image this reads (the declaration is then kept as written).
bool is_mode_keyword(const Token& token)
{
    return is_ident(token, "alpha") || is_ident(token, "luminance");
}

// The groups may come in any order but once each; a second image or a stray token gives false.
// `url(a.png) 30 fill / 10px / 2px round` yields the source, the slice `30 fill`, the width 10px,
// the outset 2px and the repeat `round`.
bool split_shorthand(const TokenList& value, bool with_mode, TokenList (&parts)[BorderImageHandler::part_count])
{
    for (TokenList& part : parts)
        part = TokenList {};
    Cursor cursor {value.tokens};
    bool seen_slice = false;
    while (!cursor.done()) {
        const Token& token = cursor.peek();
        if (parts[source].tokens.empty() && is_image(token)) {
            parts[source] = cursor.run(is_image, 1);
        } else if (parts[repeat].tokens.empty() && is_repeat_keyword(token)) {
            parts[repeat] = cursor.run(is_repeat_keyword, 2);
        } else if (with_mode && parts[mode].tokens.empty() && is_mode_keyword(token)) {
            parts[mode] = cursor.run(is_mode_keyword, 1);
        } else if (!seen_slice && (is_amount(token) || is_ident(token, "fill"))) {
            seen_slice = true;
            // Five leaves room for four offsets and fill, which may stand before or after them.
            parts[slice] = cursor.run([](const Token& t) { return is_amount(t) || is_ident(t, "fill"); }, 5);
            if (cursor.done() || !cursor.peek().is_delim('/'))
                continue;
            cursor.at++;
            parts[width] = cursor.run(is_side, 4);
            // The width may be empty only when a second slash follows, as in `30 / / 2px`; `30 /`
            // alone is refused. An outset slash without a value is refused below.
            if (cursor.done() || !cursor.peek().is_delim('/')) {
                if (parts[width].tokens.empty())
                    return false;
                continue;
            }
            cursor.at++;
            parts[outset] = cursor.run(is_side, 4);
            if (parts[outset].tokens.empty())
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The components of a value, one list each.
void components(const TokenList& value, std::vector<TokenList>& out)
{
    out.clear();
    TokenSpan tokens = value.tokens;
    for (size_t i = 0; i < tokens.size();) {
        if (tokens[i].is(TokenKind::WhiteSpace)) {
            i++;
            continue;
        }
        size_t end = component_end(tokens, i);
        out.push_back(TokenList {TokenSpan {tokens.items + i, uint32_t(end - i)}});
        i = end;
    }
}

constexpr BrowserVersion v(uint32_t major, uint32_t minor = 0) { return browser_version(major, minor, 0); }
// The first versions that know round and space (android, chrome, edge, firefox, ie, ios_saf, opera,
// safari, samsung).
constexpr BrowserThresholds round_since = {v(4, 4), v(30), v(12), v(15), v(11), v(9, 3), v(18), v(9, 1), v(2)};
constexpr BrowserThresholds space_since = {v(56), v(56), v(12), v(50), v(11), v(9, 3), v(43), v(9, 1), v(6)};

// Whether every target knows the value of the part (its units, its repeat keywords).
bool is_compatible(int part, const TokenList& value, const Targets& targets)
{
    // Dereferences the browsers, so callers check has_browsers() first. Source, slice and mode
    // count as known to the targets.
    const Browsers& browsers = *targets.browsers;
    if (part == width || part == outset)
        return units_are_compatible(value, targets);
    if (part != repeat)
        return true;
    for (const Token& token : value.tokens) {
        if ((is_ident(token, "round") && any_target_below(browsers, round_since))
            || (is_ident(token, "space") && any_target_below(browsers, space_since)))
            return false;
    }
    return true;
}

bool same(const TokenList& a, const TokenList& b) { return a == b; }

// One to four sides in their shortest form: later sides that repeat the ones they default to go.
void shortest_sides(std::vector<TokenList>& sides)
{
    // The order of the three steps matters, as each looks at the length the previous one left: `1
    // 2 1 2` loses the fourth side, then the third, and ends as `1 2`; `1 1 1 1` goes down to `1`.
    if (sides.size() == 4 && same(sides[3], sides[1]))
        sides.pop_back();
    if (sides.size() == 3 && same(sides[2], sides[0]))
        sides.pop_back();
    if (sides.size() == 2 && same(sides[1], sides[0]))
        sides.pop_back();
}

bool is_number(const TokenList& value, float number)
{
    // A single plain number is required, so 1px or 100% is not the number 1.
    return value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Number) && value.tokens[0].value == number;
}

// Each component in its shortest spelling: keywords in lower case, a zero length as the bare 0
// (which a number 0 also is), a calc() that folds as its value.
void shortest_components(std::vector<TokenList>& sides, Allocator arena)
{
    for (TokenList& side : sides) {
        if (side.tokens.size() != 1 && !side.tokens[0].is(TokenKind::Function))
            continue;
        const Token& first = side.tokens[0];
        if (first.is(TokenKind::Ident)) {
            for (std::string_view keyword : {"stretch", "repeat", "round", "space", "auto"}) {
                if (equals_ignoring_ascii_case(first.text, keyword))
                    side = tokens_of_text(keyword, arena);
            }
        } else if (first.is(TokenKind::Dimension) && first.value == 0) {
            side = tokens_of_text("0", arena);
        } else if (first.is(TokenKind::Function)) {
            auto folded = parse_value<LengthPercentage>(side, arena);
            // `calc(1px + 1px)` can be replaced by 2px; a function that does not parse as a length
            // or stays a calc is left as it was.
            if (folded && folded->kind != LengthPercentage::Kind::Calc)
                side = tokens_of_value(*folded, arena);
        }
    }
}

}

// A webkit_twin equal to the shorthand marks a family without separate twins: its prefixed forms
// keep the name border-image. The other methods test for this equality to tell the two families
// apart. K::unparsed fills the place of the mode.
const ImageBorderFamily border_image_family = {K::border_image,
    {K::border_image_source, K::border_image_slice, K::border_image_width, K::border_image_outset, K::border_image_repeat, K::unparsed},
    K::border_image, {}};
// Here the prefixed form has another name, mask-box-image, with its own longhands; the mode has no
// counterpart there.
const ImageBorderFamily mask_border_family = {K::mask_border,
    {K::mask_border_source, K::mask_border_slice, K::mask_border_width, K::mask_border_outset, K::mask_border_repeat, K::mask_border_mode},
    K::mask_box_image,
    {K::mask_box_image_source, K::mask_box_image_slice, K::mask_box_image_width, K::mask_box_image_outset, K::mask_box_image_repeat}};

void BorderImageHandler::reset()
{
    for (auto& part : m_parts)
        part.reset();
    // `empty` means that no shorthand or longhand has been recorded, which differs from `none`,
    // the flag for the unprefixed name.
    m_prefix = VendorPrefix::empty;
    m_has_any = false;
}

// Values that can be read are held in m_parts until flush merges them; others are written at once,
// behind what is held. False leaves the declaration to the caller.
bool BorderImageHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int part = -1;
    for (int i = 0; i < count(); i++)
        part = m_family.parts[i] == name.kind ? i : part;
    if (part < 0 && name.kind != m_family.shorthand) {
        // A border shorthand also resets border-image, so the values held before it are dropped
        // without being written. The method still returns false, because the border itself is not
        // handled here.
        if (name.kind == K::border && &m_family == &border_image_family && !has_variable_reference(declaration.value))
            reset();
        if (!is_twin(name.kind))
            return false;
        // The -webkit- twins written by hand stand where they were, after what is held.
        flush(out, context);
        out.push_back(context.as_written(declaration));
        return true;
    }
    const Declaration& written = context.as_written(declaration);
    TokenList parts[part_count];
    // split_shorthand fills `parts` as part of this test, so they are meaningful only for a
    // readable shorthand. A prefixed longhand does not count as readable.
    bool readable = !has_variable_reference(declaration.value) && !declaration.value.empty()
        && (part >= 0 ? name.prefix == VendorPrefix::none : split_shorthand(declaration.value, has_mode(), parts));
    // Gradients in a border-image source may need other forms for the targets, which the merge
    // does not write; a mask border merges, and the gradient pass copies what it writes.
    bool unparsed = !readable;
    // `part <= source` covers the shorthand, whose part is -1, and the source longhand. `unparsed`
    // stays false in this case, so a gradient does not get the prefixed copies below.
    if (readable && context.has_browsers() && part <= source && m_family.webkit_twin == m_family.shorthand)
        readable = !has_image_function(part < 0 ? parts[source] : declaration.value);
    if (!readable) {
        flush(out, context);
        if (unparsed && part < 0 && name.prefix == VendorPrefix::none && m_family.webkit_twin == m_family.shorthand) {
            // Kept as written, with the prefixed copies the targets need.
            VendorPrefix prefixes = needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::border_image);
            // The unprefixed flag is masked out because the declaration itself follows as written,
            // after the prefixed copies.
            push_prefixed(out, K::border_image, VendorPrefix(uint8_t(prefixes) & ~uint8_t(VendorPrefix::none)), declaration.value, context.is_important);
        }
        out.push_back(written);
        return true;
    }
    // A value some target lacks keeps the one it replaces as its fallback.
    for (int i = 0; i < count() && context.has_browsers(); i++) {
        const TokenList& value = part < 0 ? parts[i] : declaration.value;
        // An equal value needs no fallback. One flush writes out all held parts, so the loop can
        // stop at the first that asks for it.
        if ((part < 0 || part == i) && m_parts[i] && !(m_parts[i]->tokens == value)
            && !is_compatible(i, value, context.targets)) {
            flush(out, context);
            break;
        }
    }
    if (part >= 0) {
        // A longhand applies to the unprefixed property, so a held shorthand with a prefix, such
        // as -webkit-border-image, is written out before the longhand could merge into it.
        if (m_prefix != VendorPrefix::none && m_prefix != VendorPrefix::empty)
            flush(out, context);
        m_prefix = VendorPrefix::none;
        // The declaration is kept beside the tokens so that flush can write the longhand back if
        // the parts do not add up to a shorthand.
        m_parts[part] = Part {declaration.value, written};
    } else {
        // Parts from a shorthand carry no declaration. The prefixes of successive shorthands add
        // up, while the parts are those of the last one.
        for (int i = 0; i < count(); i++)
            m_parts[i] = Part {parts[i], std::nullopt};
        m_prefix = m_prefix | name.prefix;
    }
    m_has_any = true;
    return true;
}

bool BorderImageHandler::is_twin(PropertyKind kind) const
{
    if (m_family.webkit_twin == m_family.shorthand)
        return false;
    if (kind == m_family.webkit_twin)
        return true;
    for (PropertyKind twin : m_family.webkit_parts) {
        if (twin == kind)
            return true;
    }
    return false;
}

bool BorderImageHandler::write_shorthand(DeclarationList& out, PropertyHandlerContext& context)
{
    // With a part missing the shorthand would reset a value declared elsewhere; false, with
    // nothing written, sends flush to the longhands.
    for (int i = 0; i < count(); i++) {
        if (!m_parts[i])
            return false;
    }
    // Scratch lists reused between calls on a thread. components() clears the ones used here
    // before filling them.
    thread_local std::vector<TokenList> sides[part_count];
    for (int i = slice; i <= repeat; i++) {
        components(m_parts[i]->tokens, sides[i]);
        shortest_components(sides[i], context.arena);
        if (i != repeat)
            shortest_sides(sides[i]);
    }
    // The fill keyword goes last, after the offsets.
    std::vector<TokenList>& offsets = sides[slice];
    size_t before = offsets.size();
    std::erase_if(offsets, [](const TokenList& item) { return item.tokens.size() == 1 && is_ident(item.tokens[0], "fill"); });
    bool fill = offsets.size() != before;
    // Needed again because fill took up a position in the first pass: `30 30 fill` had three
    // different-looking sides, and once fill is gone `30 30` shrinks to `30`.
    shortest_sides(offsets);
    if (sides[repeat].size() == 2 && same(sides[repeat][0], sides[repeat][1]))
        sides[repeat].pop_back();
    bool default_width = sides[width].empty() || (sides[width].size() == 1 && is_number(sides[width][0], 1));
    // shortest_components has already turned 0px into 0, so the original token is consulted: an
    // outset written as a zero length is not taken for the default and stays in the output.
    bool default_outset = sides[outset].empty() || (sides[outset].size() == 1 && is_number(sides[outset][0], 0)
        && !m_parts[outset]->tokens.tokens[0].is(TokenKind::Dimension));
    bool default_slice = offsets.empty()
        || (offsets.size() == 1 && offsets[0].tokens.size() == 1 && offsets[0].tokens[0].is(TokenKind::Percentage)
            && offsets[0].tokens[0].value == 1);
    bool default_repeat = sides[repeat].empty() || (sides[repeat].size() == 1 && is_ident(sides[repeat][0].tokens[0], "stretch"));

    thread_local std::vector<Token> value;
    value.clear();
    Token space = Token::make(TokenKind::WhiteSpace, " ");
    auto append = [&](const std::vector<TokenList>& list) {
        // A space goes between components, but not at the start or right after a slash.
        for (const TokenList& item : list) {
            if (!value.empty() && !value.back().is_delim('/'))
                value.push_back(space);
            value.insert(value.end(), item.tokens.begin(), item.tokens.end());
        }
    };
    TokenList image = m_parts[source]->tokens;
    if (has_image_function(image)) {
        // Gradients print shortest, as typed images do elsewhere.
        if (auto parsed = parse_value<Image>(image, context.arena)) {
            std::string& text = print_scratch();
            text.clear();
            StringSink sink(text);
            Printer printer(sink, true);
            if (parsed->to_css(printer, context.targets))
                image = with_optional_spaces(tokens_of_text(text, context.arena), false, context.arena, true);
        }
    }
    if (!image.tokens.empty() && !(image.tokens.size() == 1 && is_ident(image.tokens[0], "none")))
        append({image});
    // Width and outset can only follow a slice, so the slice is written for their sake even when
    // it is the default, with 100% standing in if no offsets are held.
    if (!default_slice || fill || !default_width || !default_outset) {
        if (offsets.empty())
            append({tokens_of_text("100%", context.arena)});
        append(offsets);
        if (fill)
            append({tokens_of_text("fill", context.arena)});
    }
    if (!default_width || !default_outset) {
        // A default width before a written outset leaves two slashes in a row, the form that
        // split_shorthand reads back as an empty width.
        value.push_back(Token::make_delim('/'));
        if (!default_width)
            append(sides[width]);
        if (!default_outset) {
            value.push_back(Token::make_delim('/'));
            append(sides[outset]);
        }
    }
    if (!default_repeat)
        append(sides[repeat]);
    // With everything at its default, `none` keeps the value from being empty.
    if (value.empty())
        append({tokens_of_text("none", context.arena)});
    // The tokens are copied to the arena because `value` is reused, both below for the mode and by
    // the next call.
    TokenList merged = with_optional_spaces(TokenList::copy(context.arena, value.data(), value.size()), true, context.arena);
    if (m_family.webkit_twin != m_family.shorthand) {
        // The twin has no mode; alpha, the initial one, is left out of the shorthand.
        if (contains(needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::mask), VendorPrefix::webkit))
            out.push_back(make_declaration(prefixed_property_name(m_family.webkit_twin, VendorPrefix::webkit), merged, context.is_important));
        const TokenList& chosen = m_parts[mode]->tokens;
        if (!chosen.tokens.empty() && spelled(chosen, {"luminance"})) {
            // The mode alone needs no none before it.
            if (value.size() == 1 && is_ident(value[0], "none"))
                value.clear();
            else
                value.push_back(space);
            Token luminance = Token::make(TokenKind::Ident, "luminance");
            value.push_back(luminance);
            merged = with_optional_spaces(TokenList::copy(context.arena, value.data(), value.size()), true, context.arena);
        }
        out.push_back(make_declaration(property_kind_name(m_family.shorthand), merged, context.is_important));
        return true;
    }
    VendorPrefix prefixes = m_prefix;
    // With fill, or with prefixed names alone, the prefixes stay as they were written.
    if (contains(prefixes, VendorPrefix::none) && !fill) {
        // For browsers the targets decide the prefixes; the others written are dropped.
        VendorPrefix needed = needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::border_image);
        prefixes = context.has_browsers() ? needed : prefixes | needed;
    }
    push_prefixed(out, K::border_image, prefixes, merged, context.is_important);
    return true;
}

void BorderImageHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    // Held parts are written only from here, so a flush has to follow the last declaration; a
    // repeated call does nothing.
    if (!std::exchange(m_has_any, false))
        return;
    if (!write_shorthand(out, context)) {
        // Longhands only: a held shorthand sets them all, which always merge.
        bool twins = m_family.webkit_twin != m_family.shorthand
            && contains(needed_prefixes(context.targets, VendorPrefix::none, PropertyPrefixFeature::mask), VendorPrefix::webkit);
        for (int i = 0; i < count(); i++) {
            auto& part = m_parts[i];
            if (!part || !part->declaration)
                continue;
            // The prefixed copy comes right before its longhand. The mode is skipped, as
            // webkit_parts has no entry for it.
            if (twins && i < mode)
                out.push_back(make_declaration(prefixed_property_name(m_family.webkit_parts[i], VendorPrefix::webkit),
                    with_value_tokens(*part->declaration, context.arena).value, context.is_important));
            out.push_back(*part->declaration);
        }
    }
    // Comes last, since both ways of writing still read m_parts, and write_shorthand reads
    // m_prefix as well.
    reset();
}

}
