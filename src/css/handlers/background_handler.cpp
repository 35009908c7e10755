// The background handler.

#include "css/handlers/background_handler.h"

#include "css/color/css_color.h"
#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/layer_shorthand.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/property.h"

#include <initializer_list>
#include <vector>

namespace kiv::css {

namespace {

using K = PropertyKind;
// These values index every per-slot array here: m_slots, slot_kinds, shorthand_initial and the
// layer lists, so their order must match each of those tables and slot_count. Inside
// BackgroundHandler's methods the name Slot means the nested struct of declaration and tokens
// instead, while the enumerators stay usable as plain indexes.
enum Slot { color, image, position, position_x, position_y, repeat, size, attachment, origin, clip };
constexpr PropertyKind slot_kinds[BackgroundHandler::slot_count] = {K::background_color, K::background_image,
    K::background_position, K::background_position_x, K::background_position_y, K::background_repeat,
    K::background_size, K::background_attachment, K::background_origin, K::background_clip};

int slot_of(PropertyKind kind) { return index_of_kind(slot_kinds, kind); }

// The shorthand's layers; the colour only in the last one.
constexpr LayerComponent shorthand_components[] = {{color, read_component<CssColor>}, {image, read_image},
    {position, read_component<PositionValue>}, {repeat, read_component<BackgroundRepeat>},
    {attachment, read_keyword<K::background_attachment>}, {origin, read_keyword<K::background_origin>},
    {clip, read_keyword<K::background_clip>}};
// Indexed by slot. The two axis entries are empty because the shorthand has no component for them;
// it sets the combined position.
constexpr std::string_view shorthand_initial[BackgroundHandler::slot_count] = {
    "transparent", "none", "0% 0%", "", "", "repeat", "auto", "scroll", "padding-box", "border-box"};
constexpr LayerGrammar shorthand_grammar {shorthand_components, position, size, origin, clip, color, shorthand_initial};

}

// Returns false only for a property outside the background family, leaving it to the caller. True
// means the declaration was consumed, either held in a slot until flush or written to `out`
// straight away.
bool BackgroundHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int slot = slot_of(name.kind);
    if (slot < 0 && name.kind != K::background)
        return false;
    const Declaration& written = context.as_written(declaration);
    // The order of these tests matters: take_shorthand changes held state, so it runs only for an
    // unprefixed shorthand with a non-empty value and no variables. When it declines, nothing held
    // has changed yet, and the flush puts the earlier declarations out ahead of this one, which
    // keeps the cascade order.
    if (has_variable_reference(declaration.value) || declaration.value.empty()
        || (slot != clip && name.prefix != VendorPrefix::none) || (slot < 0 && !take_shorthand(declaration.value, out, context))) {
        flush(out, context);
        out.push_back(written);
        return true;
    }
    if (slot < 0) {
        // Set after take_shorthand returns, since a flush inside it clears the flag; without it
        // the next flush would skip the slots just filled.
        m_has_any = true;
        return true;
    }
    if (slot == color)
        flush_before_colour(declaration.value, out, context);
    // A whole position overrides both axes. Together with the split below and the resets in
    // take_shorthand, this keeps the combined slot and the axis slots from being held at the same
    // time.
    if (slot == position)
        m_slots[position_x].reset(), m_slots[position_y].reset();
    // After "background-position:10px 20px" a later "background-position-x:5px" must keep the
    // 20px. The split turns the held value into x 10px and y 20px, and the store at the end of
    // this method then replaces only x.
    if ((slot == position_x || slot == position_y) && m_slots[position])
        split_position(out, context);
    if (slot == clip) {
        bool same = m_slots[clip] && m_slots[clip]->tokens == declaration.value;
        // A different value flushes only if it brings a prefix that is not yet held. With -webkit-
        // text held, a plain padding-box is written after it and both survive; with plain text
        // held, a plain padding-box just replaces it.
        if (m_slots[clip] && !same && (uint8_t(name.prefix) & ~uint8_t(m_clip_prefix)))
            flush(out, context);
        // The sources and the prefix set describe a single value, so a new value starts both
        // afresh, while a repeated value keeps them and adds its prefix below.
        if (!m_slots[clip] || !same) {
            for (auto& source : m_clip_sources)
                source.reset();
            m_clip_prefix = VendorPrefix::empty;
        }
        m_clip_prefix = m_clip_prefix | name.prefix;
        if (int index = prefix_index(name.prefix); index >= 0)
            m_clip_sources[index] = written;
    }
    m_slots[slot] = Slot {written, declaration.value};
    m_has_any = true;
    return true;
}

// Must run before the new colour is stored. It writes out everything held, not just the colour,
// when the new colour does not parse or has possible fallbacks for the targets. With no browsers
// given, the new colour simply replaces the old one.
void BackgroundHandler::flush_before_colour(const TokenList& colour, DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_slots[color] || !context.has_browsers())
        return;
    // A colour some target lacks keeps the one before it as its fallback.
    auto parsed = parse_value<CssColor>(colour, context.arena);
    if (!parsed || parsed->possible_fallbacks(context.targets) != ColorFallbackKind {})
        flush(out, context);
}

// Prints the typed position list once per axis and stores each result as its own longhand: "10px
// 20px,30px 5px" gives x "10px,30px" and y "20px,5px". A value that is not a typed list cannot be
// split, so everything held is flushed instead; either way the combined slot ends up empty.
void BackgroundHandler::split_position(DeclarationList& out, PropertyHandlerContext& context)
{
    const Property* typed = m_slots[position]->declaration.property;
    const PositionList* positions = typed && typed->is_typed() ? std::get_if<PositionList>(&typed->value) : nullptr;
    if (!positions) {
        flush(out, context);
        return;
    }
    std::string& text = print_scratch();
    for (int axis : {position_x, position_y}) {
        text.clear();
        StringSink sink(text);
        Printer printer(sink, true);
        for (const PositionValue& item : *positions) {
            if (&item != positions->begin())
                (void)printer.write_char(',');
            (void)(axis == position_x ? item.x : item.y).to_css(printer, axis == position_y);
        }
        Declaration split = declaration_of_text(slot_kinds[axis], text, context.is_important, context.arena);
        m_slots[axis] = Slot {split, with_value_tokens(split, context.arena).value};
    }
    m_slots[position].reset();
}

// Builds all the longhands in local slots first, and every `return false` comes before the held
// state is touched, so the caller can still flush and write the shorthand as it stood. On success
// the held slots are replaced as a group.
bool BackgroundHandler::take_shorthand(const TokenList& value, DeclarationList& out, PropertyHandlerContext& context)
{
    thread_local std::string texts[slot_count];
    if (!read_layers(value, shorthand_grammar, context.arena, texts))
        return false;
    Slot layers[slot_count];
    for (int i : {color, image, position, repeat, size, attachment, origin, clip}) {
        Declaration& layer = layers[i].declaration;
        layer = declaration_of_text(slot_kinds[i], texts[i], context.is_important, context.arena);
        layers[i].tokens = with_value_tokens(layer, context.arena).value;
        if (!layer.property)
            layer.value = with_optional_spaces(layer.value, false, context.arena);
    }
    if (context.has_browsers()) {
        // Images other than gradients (their copies come last) and colours that need fallbacks
        // of their own stand as written.
        auto colour = parse_value<CssColor>(layers[color].tokens, context.arena);
        // Declining here makes the caller write the shorthand in place, after what was held before
        // it. A colour that does not parse is treated like one needing fallbacks.
        if (has_image_function_besides_gradients(layers[image].tokens) || !colour || colour->possible_fallbacks(context.targets) != ColorFallbackKind {})
            return false;
    }
    // Comes before the clip comparison because it may flush, which empties the clip slot and its
    // prefixes.
    flush_before_colour(layers[color].tokens, out, context);
    // A clip held with a prefix goes out first unless the shorthand's clips agree with it.
    bool same_clip = m_slots[clip] && m_slots[clip]->tokens == layers[clip].tokens;
    // "-webkit-background-clip:text" followed by "background:red" gives clips text and border-box,
    // so the prefixed one is written first. A clip held with only the plain name is overwritten,
    // as the shorthand resets it.
    if (m_slots[clip] && !same_clip && m_clip_prefix != VendorPrefix::none)
        flush(out, context);
    if (!same_clip) {
        for (auto& source : m_clip_sources)
            source.reset();
        m_clip_prefix = VendorPrefix::empty;
    }
    // The shorthand sets the unprefixed clip, and `none` is a member of the prefix set, distinct
    // from `empty`. If the clips agree, a held -webkit- thus becomes -webkit- plus plain.
    m_clip_prefix = m_clip_prefix | VendorPrefix::none;
    m_slots[position_x].reset();
    m_slots[position_y].reset();
    for (int i : {color, image, position, repeat, size, attachment, origin, clip})
        m_slots[i] = std::move(layers[i]);
    return true;
}

namespace {

// The origin and clip of one layer as the shorthand writes them: one box stands for both only
// when both are border-box, and a clip that is no box (text) goes alone after the initial origin.
template <class Append>
void write_boxes(const TokenList& origin, const TokenList& clip, Append& append)
{
    bool origin_initial = spelled(origin, {"padding-box"});
    bool clip_initial = spelled(clip, {"border-box"});
    if (origin_initial && clip_initial)
        return;
    // Text with the initial origin lands here and is written alone. A padding-box or content-box
    // clip must not be, since a lone box would be read as the origin too.
    if (origin_initial && !spelled(clip, {"padding-box", "content-box"})) {
        append(clip);
        return;
    }
    append(origin);
    // Border-box for both is written once. An origin of content-box with a border-box clip writes
    // both, because "content-box" alone would set the clip to content-box as well.
    if (!clip_initial || !spelled(origin, {"border-box"}))
        append(clip);
}

// One layer's horizontal or vertical position.
std::optional<PositionComponent> axis_component(const TokenList& part, bool vertical, Allocator arena)
{
    ParserInput input(value_text(part), arena);
    Parser parser(input);
    // The whole text must parse as a list of exactly one position; anything else gives no
    // component, and the pairing is then abandoned by the callers.
    auto list = parser.parse_entirely([&](Parser& p) { return parse_position_axis_list(p, vertical); });
    if (!list || list->count != 1)
        return std::nullopt;
    // The axis lists hold no calc trees, so the value copies plainly.
    const PositionComponent& item = list->items[0];
    PositionComponent out;
    // The tokens are the minified spelling, in which center reads 50%.
    out.kind = item.is_center() ? PositionComponent::Kind::Center : item.kind;
    out.end_side = item.end_side;
    out.has_offset = item.has_offset;
    out.value = item.value.kind == LengthPercentage::Kind::Percentage ? LengthPercentage::of_percentage(item.value.percentage)
                                                                      : LengthPercentage::of_dimension(item.value.dimension);
    return out;
}

// One layer's horizontal and vertical positions as one position.
std::optional<TokenList> paired_position(const TokenList& x, const TokenList& y, Allocator arena)
{
    auto horizontal = axis_component(x, false, arena);
    // The vertical part is parsed only if the horizontal one succeeded, so the single test below
    // covers a failure of either.
    auto vertical = horizontal ? axis_component(y, true, arena) : std::nullopt;
    if (!vertical)
        return std::nullopt;
    return tokens_of_value(PositionValue {std::move(*horizontal), std::move(*vertical)}, arena);
}

bool is_zero(const Token& token)
{
    return (token.is(TokenKind::Number) || token.is(TokenKind::Percentage) || token.is(TokenKind::Dimension)) && token.value == 0;
}

bool is_zero(const PositionComponent& component)
{
    const LengthPercentage& value = component.value;
    using Kind = LengthPercentage::Kind;
    // Only the plain length kind counts, so a side keyword is not zero here even though it may
    // name the same place.
    return component.kind == PositionComponent::Kind::Length
        && ((value.kind == Kind::Dimension && value.dimension.value == 0) || (value.kind == Kind::Percentage && value.percentage == 0));
}

// A position written as two zero lengths or percentages: the initial one. Keywords such as left
// top mean the same but stay written out, as the reference does.
bool is_initial_position(const PositionValue& position)
{
    return is_zero(position.x) && is_zero(position.y);
}

bool is_initial_position(const TokenList& x, const TokenList& y)
{
    auto single_zero = [](const TokenList& part) { return part.tokens.size() == 1 && is_zero(part.tokens[0]); };
    return single_zero(x) && single_zero(y);
}

}

// Prefixed copies go out before the plain one, so the plain declaration comes last. A prefix that
// was written reuses its own declaration; one only the targets ask for is built from `clips`.
// Plain text with -webkit- needed gives a new -webkit-background-clip followed by the original
// declaration. Each source is cleared once used.
void BackgroundHandler::write_clip(DeclarationList& out, VendorPrefix prefixes, const TokenList& clips, PropertyHandlerContext& context)
{
    for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
        if (!contains(prefixes, prefix))
            continue;
        auto& source = m_clip_sources[prefix_index(prefix)];
        if (source)
            out.push_back(*source);
        else
            push_prefixed(out, K::background_clip, prefix, with_optional_spaces(clips, false, context.arena), context.is_important);
        source.reset();
    }
}

// The -x and -y lists as one background-position, when they have as many layers.
std::optional<Declaration> paired_positions(const TokenList& x, const TokenList& y, PropertyHandlerContext& context)
{
    thread_local std::vector<TokenList> x_layers, y_layers;
    split_layers(x, x_layers);
    split_layers(y, y_layers);
    // Lists of different lengths stay apart: x "0,10px" with y "5px" has two layers against one,
    // and flush then writes the two longhands separately.
    if (x_layers.size() != y_layers.size())
        return std::nullopt;
    std::string text;
    for (size_t i = 0; i < x_layers.size(); i++) {
        auto pair = paired_position(x_layers[i], y_layers[i], context.arena);
        if (!pair)
            return std::nullopt;
        text += i ? "," : "";
        text += value_text(*pair);
    }
    return declaration_of_text(K::background_position, text, context.is_important, context.arena);
}

// Either writes the shorthand and returns true, or returns false before anything reaches `out` or
// the clip state changes, which lets flush fall back to the longhands. It gets the slots flush has
// already taken out of the handler, but still reads m_clip_prefix and m_clip_sources from the
// members.
bool BackgroundHandler::write_shorthand(std::optional<Slot>* slots, DeclarationList& out, PropertyHandlerContext& context)
{
    bool positions = slots[position] || (slots[position_x] && slots[position_y]);
    for (int i : {color, image, repeat, size, attachment, origin, clip}) {
        if (!slots[i])
            return false;
    }
    if (!positions)
        return false;
    if (context.has_browsers()) {
        // Images other than gradients and colours that need fallbacks of their own keep their
        // longhands.
        if (has_image_function_besides_gradients(slots[image]->tokens))
            return false;
        auto parsed = parse_value<CssColor>(slots[color]->tokens, context.arena);
        if (!parsed || parsed->possible_fallbacks(context.targets) != ColorFallbackKind {})
            return false;
    }
    // These lists keep their contents between calls, which is why a slot that is not held has its
    // list cleared below.
    thread_local std::vector<TokenList> layers[slot_count];
    auto shortest = [&](int slot) { return with_value_tokens(slots[slot]->declaration, context.arena).value; };
    split_layers(shortest(image), layers[image]);
    // The number of images sets the number of layers, and every other list must match it. Two
    // images with a single repeat value stay as longhands.
    size_t count = layers[image].size();
    for (int i : {repeat, size, attachment, origin, clip, position, position_x, position_y}) {
        if (slots[i])
            split_layers(i == position || i == repeat || i == size ? shortest(i) : slots[i]->tokens, layers[i]);
        else
            layers[i].clear();
    }
    // Whether a layer's position is the initial one is read from what was written.
    const PositionList* written_positions = nullptr;
    if (slots[position]) {
        const Property* typed = slots[position]->declaration.property;
        written_positions = typed && typed->is_typed() ? std::get_if<PositionList>(&typed->value) : nullptr;
        // A position held as untyped tokens also ends the attempt, since the written items are
        // needed later to tell zeros from keywords.
        if (!written_positions || written_positions->count != count)
            return false;
    }
    if (!slots[position]) {
        // Separate x and y lists pair up layer by layer and print as one position each.
        if (layers[position_x].size() != count || layers[position_y].size() != count)
            return false;
        layers[position].clear();
        for (size_t i = 0; i < count; i++) {
            auto pair = paired_position(layers[position_x][i], layers[position_y][i], context.arena);
            if (!pair)
                return false;
            layers[position].push_back(*pair);
        }
    }
    for (int i : {repeat, size, attachment, origin, clip, position}) {
        if (layers[i].size() != count)
            return false;
    }
    bool text_clip = false;
    for (const TokenList& layer : layers[clip])
        text_clip = text_clip || spelled(layer, {"text"});
    // For text the targets decide which prefixes are needed; for other values the prefixes stay as
    // they were written.
    VendorPrefix clip_prefixes = text_clip ? needed_prefixes(context.targets, m_clip_prefix, PropertyPrefixFeature::background_clip) : m_clip_prefix;
    // True for any set other than exactly the plain name. The shorthand then carries border-box in
    // place of the real clip, and background-clip follows it; written before, it would be reset by
    // the shorthand.
    bool clips_apart = clip_prefixes != VendorPrefix::none;

    thread_local std::vector<Token> value;
    value.clear();
    Token space = Token::make(TokenKind::WhiteSpace, " ");
    // Puts a space between parts, but none at the start of the value or right after the comma that
    // ends a layer.
    auto append = [&](const TokenList& part) {
        if (!value.empty() && !value.back().is(TokenKind::Comma))
            value.push_back(space);
        value.insert(value.end(), part.tokens.begin(), part.tokens.end());
    };
    TokenList colour = shortest(color);
    TokenList border_box = tokens_of_text("border-box", context.arena);
    for (size_t i = 0; i < count; i++) {
        size_t layer_start = value.size();
        // Only the last layer may carry the colour, and a transparent one is left out as the
        // initial value.
        if (i + 1 == count && !spelled(colour, {"transparent", "#0000"}))
            append(colour);
        if (!spelled(layers[image][i], {"none"}))
            append(layers[image][i]);
        bool initial_size = spelled(layers[size][i], {"auto", "auto auto"});
        const TokenList& position_layer = layers[position][i];
        bool initial_position = written_positions ? is_initial_position(written_positions->items[i])
                                                  : is_initial_position(layers[position_x][i], layers[position_y][i]);
        // A size is only valid after a position and a slash, so a non-initial size brings the
        // position along even when that is initial, as in "0 0/cover".
        if (!initial_position || !initial_size) {
            append(position_layer);
            if (!initial_size) {
                value.push_back(Token::make_delim('/'));
                value.insert(value.end(), layers[size][i].tokens.begin(), layers[size][i].tokens.end());
            }
        }
        if (!spelled(layers[repeat][i], {"repeat", "repeat repeat"}))
            append(layers[repeat][i]);
        if (!spelled(layers[attachment][i], {"scroll"}))
            append(layers[attachment][i]);
        write_boxes(layers[origin][i], clips_apart ? border_box : layers[clip][i], append);
        // A layer whose parts are all initial would leave nothing between the commas, or an empty
        // value when it is the only layer, so it is written as "none".
        if (value.size() == layer_start)
            append(tokens_of_text("none", context.arena));
        if (i + 1 < count)
            value.push_back(Token::make(TokenKind::Comma, ","));
    }
    // The working vector is reused by the next call, so the tokens are copied into the arena
    // before a declaration refers to them.
    TokenList merged = TokenList::copy(context.arena, value.data(), value.size());
    out.push_back(make_declaration("background", with_optional_spaces(merged, true, context.arena, true), context.is_important));
    if (clips_apart)
        write_clip(out, clip_prefixes, slots[clip]->tokens, context);
    // Needed even when the clip went into the shorthand: otherwise its sources and prefixes would
    // carry over to declarations handled after this flush.
    for (auto& source : m_clip_sources)
        source.reset();
    m_clip_prefix = VendorPrefix::empty;
    return true;
}

// Writes what is held and leaves the handler empty, so it can run in the middle of a block as well
// as at its end. With nothing held it does nothing.
void BackgroundHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    std::optional<Slot> slots[slot_count];
    // Exchanging with nullopt matters, because an optional that is only moved from still counts as
    // holding a value.
    for (int i = 0; i < slot_count; i++)
        slots[i] = std::exchange(m_slots[i], std::nullopt);
    if (write_shorthand(slots, out, context))
        return;
    for (int i : {color, image, position}) {
        if (slots[i])
            out.push_back(slots[i]->declaration);
    }
    std::optional<Declaration> pairs;
    // One axis alone cannot form a background-position, and a pair that does not match or parse
    // falls back to the separate longhands.
    if (slots[position_x] && slots[position_y])
        pairs = paired_positions(slots[position_x]->tokens, slots[position_y]->tokens, context);
    if (pairs) {
        out.push_back(*pairs);
    } else {
        for (int i : {position_x, position_y}) {
            if (slots[i])
                out.push_back(slots[i]->declaration);
        }
    }
    for (int i : {repeat, size, attachment, origin}) {
        if (slots[i])
            out.push_back(slots[i]->declaration);
    }
    if (slots[clip]) {
        // Taking the prefix set empties the member for the next batch, while write_clip clears the
        // sources it uses.
        VendorPrefix prefixes = std::exchange(m_clip_prefix, VendorPrefix::empty);
        thread_local std::vector<TokenList> layers;
        split_layers(slots[clip]->tokens, layers);
        bool text_clip = false;
        for (const TokenList& layer : layers)
            text_clip = text_clip || spelled(layer, {"text"});
        // One text layer is enough to add the prefixes the targets need to the whole list; without
        // one, the clip goes out with only the prefixes it was written with.
        if (text_clip)
            prefixes = needed_prefixes(context.targets, prefixes, PropertyPrefixFeature::background_clip);
        write_clip(out, prefixes, slots[clip]->tokens, context);
    }
}

}
