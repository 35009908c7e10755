// The size handler and the size values it reads.

#include "css/handlers/size_handler.h"

#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/property.h"
#include "css/properties/values.h"

namespace kiv::css {

namespace {

using K = PropertyKind;
// In slot order: the physical six, then the logical six; a logical slot's physical twin is six
// back once lowered (block-size is height, inline-size is width).
constexpr PropertyKind slot_keys[12] = {K::width, K::height, K::min_width, K::min_height, K::max_width, K::max_height,
    K::block_size, K::inline_size, K::min_block_size, K::min_inline_size, K::max_block_size, K::max_inline_size};
// Indexed by slot - 6. block-size is slot 6, so entry 0 gives slot 1, height; max-inline-size is
// slot 11, so entry 5 gives slot 4, max-width.
constexpr int physical_of_logical[6] = {1, 0, 3, 2, 5, 4};

int slot_of(PropertyKind key)
{
    for (int i = 0; i < 12; i++) {
        if (slot_keys[i] == key)
            return i;
    }
    return -1;
}

// The parser is told whether the slot is a maximum through SizeValue::parse; slots 4, 5, 10 and 11
// are the max- entries of slot_keys.
bool is_max_slot(int slot) { return slot == 4 || slot == 5 || slot == 10 || slot == 11; }

using Kind = SizeValue::Kind;

// The whole value must be one size; anything left over gives nullopt, and handle_property then
// writes the declaration out at once instead of collecting it.
std::optional<SizeHandler::Value> read_size(const TokenList& value, bool max, Allocator arena)
{
    ParserInput input(value_text(value), arena);
    Parser parser(input);
    auto size = parser.parse_entirely([max](Parser& p) { return SizeValue::parse(p, max); });
    if (!size)
        return std::nullopt;
    return SizeHandler::Value {tokens_of_value(*size, arena), size->kind, size->prefix};
}

// Decides whether a new value may simply replace an earlier one. A false answer makes
// handle_property flush first, so the earlier value stays in the output as a fallback. The
// fit-content() function and stretch under any prefix but webkit or moz count as unsupported
// whatever the browsers are.
bool is_compatible(const SizeHandler::Value& value, const Browsers& browsers)
{
    Targets targets;
    targets.browsers = browsers;
    switch (value.kind) {
    case Kind::Auto:
    case Kind::None:
    case Kind::LengthPercentage: return units_are_compatible(value.tokens, targets);
    case Kind::MinContent: return is_compatible(Feature::min_content_size, browsers);
    case Kind::MaxContent: return is_compatible(Feature::max_content_size, browsers);
    case Kind::FitContent: return is_compatible(Feature::fit_content_size, browsers);
    case Kind::Stretch:
        if (value.prefix == VendorPrefix::none)
            return is_compatible(Feature::stretch_size, browsers);
        if (value.prefix == VendorPrefix::webkit)
            return is_compatible(Feature::webkit_fill_available, browsers);
        if (value.prefix == VendorPrefix::moz)
            return is_compatible(Feature::moz_available, browsers);
        return false;
    case Kind::FitContentFunction: return false;
    }
    return false;
}

// Only the keyword sizes have prefixed spellings; lengths, auto, none and fit-content() give
// nullopt and are written once.
std::optional<PropertyPrefixFeature> prefix_feature(Kind kind)
{
    switch (kind) {
    case Kind::MinContent:
    case Kind::MaxContent: return PropertyPrefixFeature::intrinsic_content;
    case Kind::FitContent: return PropertyPrefixFeature::fit_content;
    case Kind::Stretch: return PropertyPrefixFeature::stretch;
    default: return std::nullopt;
    }
}

bool lower_logical(const PropertyHandlerContext& context)
{
    return context.should_compile_logical(Feature::logical_size_properties);
}

}

bool SizeHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int slot = slot_of(name.kind);
    if (slot < 0 || name.prefix != VendorPrefix::none)
        return false;
    bool logical = slot >= 6;
    std::optional<Value> value;
    if (declaration.property) {
        if (auto* size = std::get_if<SizeValue>(&declaration.property->value))
            value = Value {tokens_of_value(*size, context.arena), size->kind, size->prefix};
    } else if (!has_variable_reference(declaration.value)) {
        value = read_size(declaration.value, is_max_slot(slot), context.arena);
    }
    if (!value) {
        // Written at once, after what was collected before it (as the reference does), under
        // its physical name once lowered.
        flush(out, context);
        // The bit is set for the name really written, so a lowered block-size marks height, the
        // same bit a later height would test in emit.
        int as_slot = logical && lower_logical(context) ? physical_of_logical[slot - 6] : slot;
        m_flushed |= uint16_t(1u << as_slot);
        if (as_slot == slot) {
            out.push_back(context.as_written(declaration));
        } else {
            // Only the copy is renamed: block-size: var(--h) goes out as height: var(--h) when
            // logical sizes are lowered.
            Declaration copy = with_value_tokens(declaration, context.arena);
            copy.name = property_kind_name(slot_keys[as_slot]);
            out.push_back(copy);
        }
        return true;
    }
    // flush writes all physical sizes before the logical ones, so a change of category must flush
    // first or the cascade order between width and inline-size could turn round. The second case
    // keeps fallbacks: width: 100px followed by a width: min-content that some target cannot read
    // leaves both in the output.
    if (m_logical_category != logical
        || (m_slots[slot] && context.has_browsers() && !is_compatible(*value, *context.targets.browsers)))
        flush(out, context);
    m_slots[slot] = *value;
    // Kept so that emit can write the parsed declaration back rather than one rebuilt from tokens.
    if (context.source && context.source->property)
        m_slots[slot]->source = *context.source;
    m_has_any = true;
    m_logical_category = logical;
    return true;
}

void SizeHandler::emit(int slot, int as_slot, DeclarationList& out, PropertyHandlerContext& context)
{
    // Taking the value out empties the slot, so a later flush cannot write it twice.
    auto value = std::exchange(m_slots[slot], std::nullopt);
    if (!value)
        return;
    std::string_view name = property_kind_name(slot_keys[as_slot]);
    uint16_t bit = uint16_t(1u << as_slot);
    auto feature = prefix_feature(value->kind);
    // Copies are added only for an unprefixed keyword, and only the first time this name is
    // written in a block; m_flushed remembers that until reset_flushed.
    if (feature && value->prefix == VendorPrefix::none && !(m_flushed & bit)) {
        VendorPrefix prefixes = needed_prefixes(context.targets, VendorPrefix::none, *feature);
        // Only -webkit- and -moz- ever spelled these keywords.
        for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz}) {
            if (!contains(prefixes, prefix))
                continue;
            SizeValue keyword;
            keyword.kind = value->kind;
            keyword.prefix = prefix;
            out.push_back(make_declaration(name, tokens_of_value(keyword, context.arena), context.is_important));
        }
    }
    // The source still carries its own property name, so it can be used only when the slot was not
    // lowered; otherwise the declaration is rebuilt under the physical name.
    if (as_slot == slot && value->source)
        out.push_back(*value->source);
    else
        out.push_back(make_declaration(name, value->tokens, context.is_important));
    m_flushed |= bit;
}

void SizeHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    // Cleared before writing; until another size is collected, further calls return at once.
    m_has_any = false;
    bool lower = lower_logical(context);
    // width, min-width, max-width, height, min-height, max-height, then the logical ones.
    for (int slot : {0, 2, 4, 1, 3, 5})
        emit(slot, slot, out, context);
    // A lowered logical size cannot meet a pending physical one here, because handle_property
    // flushes whenever the category changes.
    for (int slot : {6, 8, 10, 7, 9, 11})
        emit(slot, lower ? physical_of_logical[slot - 6] : slot, out, context);
}

}
