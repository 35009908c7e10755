// The size handler and the size values it reads.

#include "css/handlers/size_handler.h"

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"
#include "css/values/calc_values.h"

namespace kiv::css {

namespace {

using K = PropertyKey;
// In slot order: the physical six, then the logical six; a logical slot's physical twin is six
// back once lowered (block-size is height, inline-size is width).
constexpr PropertyKey slot_keys[12] = {K::width, K::height, K::min_width, K::min_height, K::max_width, K::max_height,
    K::block_size, K::inline_size, K::min_block_size, K::min_inline_size, K::max_block_size, K::max_inline_size};
constexpr int physical_of_logical[6] = {1, 0, 3, 2, 5, 4};

int slot_of(PropertyKey key)
{
    for (int i = 0; i < 12; i++) {
        if (slot_keys[i] == key)
            return i;
    }
    return -1;
}

bool is_max_slot(int slot) { return slot == 4 || slot == 5 || slot == 10 || slot == 11; }

using Keyword = SizeHandler::Keyword;

struct KeywordName {
    std::string_view name;
    Keyword keyword;
    VendorPrefix prefix;
};
constexpr KeywordName keyword_names[] = {
    {"min-content", Keyword::min_content, VendorPrefix::none},
    {"-webkit-min-content", Keyword::min_content, VendorPrefix::webkit},
    {"-moz-min-content", Keyword::min_content, VendorPrefix::moz},
    {"max-content", Keyword::max_content, VendorPrefix::none},
    {"-webkit-max-content", Keyword::max_content, VendorPrefix::webkit},
    {"-moz-max-content", Keyword::max_content, VendorPrefix::moz},
    {"fit-content", Keyword::fit_content, VendorPrefix::none},
    {"-webkit-fit-content", Keyword::fit_content, VendorPrefix::webkit},
    {"-moz-fit-content", Keyword::fit_content, VendorPrefix::moz},
    {"stretch", Keyword::stretch, VendorPrefix::none},
    {"-webkit-fill-available", Keyword::stretch, VendorPrefix::webkit},
    {"-moz-available", Keyword::stretch, VendorPrefix::moz},
    {"contain", Keyword::unsupported, VendorPrefix::none},
};

std::string_view keyword_text(Keyword keyword, VendorPrefix prefix)
{
    for (const KeywordName& name : keyword_names) {
        if (name.keyword == keyword && name.prefix == prefix)
            return name.name;
    }
    return {};
}

// A size: auto (none for the max- forms), a length-percentage, a keyword, or fit-content().
std::optional<SizeHandler::Value> read_size(const TokenList& value, bool max, Allocator arena)
{
    if (value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Ident)) {
        std::string_view word = value.tokens[0].text;
        if (equals_ignoring_ascii_case(word, max ? "none" : "auto"))
            return SizeHandler::Value {tokens_of_text(max ? "none" : "auto", arena), Keyword::other, VendorPrefix::none};
        for (const KeywordName& name : keyword_names) {
            if (equals_ignoring_ascii_case(word, name.name))
                return SizeHandler::Value {tokens_of_text(name.name, arena), name.keyword, name.prefix};
        }
        return std::nullopt;
    }
    if (!value.tokens.empty() && value.tokens[0].is(TokenKind::Function)
        && equals_ignoring_ascii_case(value.tokens[0].text, "fit-content")) {
        // Kept as written: no browser is known to take it, so it never replaces a fallback.
        return SizeHandler::Value {value, Keyword::unsupported, VendorPrefix::none};
    }
    auto length = parse_value<LengthPercentage>(value, arena);
    if (!length)
        return std::nullopt;
    return SizeHandler::Value {tokens_of_value(*length, arena), Keyword::other, VendorPrefix::none};
}

bool is_compatible(const SizeHandler::Value& value, const Browsers& browsers)
{
    Targets targets;
    targets.browsers = browsers;
    switch (value.keyword) {
    case Keyword::other: return units_are_compatible(value.tokens, targets);
    case Keyword::min_content: return is_compatible(Feature::min_content_size, browsers);
    case Keyword::max_content: return is_compatible(Feature::max_content_size, browsers);
    case Keyword::fit_content: return is_compatible(Feature::fit_content_size, browsers);
    case Keyword::stretch:
        if (value.prefix == VendorPrefix::none)
            return is_compatible(Feature::stretch_size, browsers);
        if (value.prefix == VendorPrefix::webkit)
            return is_compatible(Feature::webkit_fill_available, browsers);
        if (value.prefix == VendorPrefix::moz)
            return is_compatible(Feature::moz_available, browsers);
        return false;
    case Keyword::unsupported: return false;
    }
    return false;
}

std::optional<PropertyPrefixFeature> prefix_feature(Keyword keyword)
{
    switch (keyword) {
    case Keyword::min_content:
    case Keyword::max_content: return PropertyPrefixFeature::intrinsic_content;
    case Keyword::fit_content: return PropertyPrefixFeature::fit_content;
    case Keyword::stretch: return PropertyPrefixFeature::stretch;
    default: return std::nullopt;
    }
}

bool lower_logical(const PropertyHandlerContext& context)
{
    return context.should_compile_logical(Feature::logical_size_properties);
}

}

bool SizeHandler::handle_property(const Declaration& declaration, PropertyName name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int slot = slot_of(name.key);
    if (slot < 0 || name.prefix != VendorPrefix::none)
        return false;
    bool logical = slot >= 6;
    auto value = has_variable_reference(declaration.value) ? std::nullopt : read_size(declaration.value, is_max_slot(slot), context.arena);
    if (!value) {
        // Written at once, ahead of what is still collected, under its physical name once lowered.
        int as_slot = logical && lower_logical(context) ? physical_of_logical[slot - 6] : slot;
        m_flushed |= uint16_t(1u << as_slot);
        Declaration copy = declaration;
        copy.name = property_key_name(slot_keys[as_slot]);
        out.push_back(copy);
        return true;
    }
    if (m_logical_category != logical
        || (m_slots[slot] && context.has_browsers() && !is_compatible(*value, *context.targets.browsers)))
        flush(out, context);
    m_slots[slot] = *value;
    m_has_any = true;
    m_logical_category = logical;
    return true;
}

void SizeHandler::emit(int slot, int as_slot, DeclarationList& out, PropertyHandlerContext& context)
{
    auto value = std::exchange(m_slots[slot], std::nullopt);
    if (!value)
        return;
    std::string_view name = property_key_name(slot_keys[as_slot]);
    uint16_t bit = uint16_t(1u << as_slot);
    auto feature = prefix_feature(value->keyword);
    if (feature && value->prefix == VendorPrefix::none && !(m_flushed & bit)) {
        VendorPrefix prefixes = needed_prefixes(context.targets, VendorPrefix::none, *feature);
        for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o}) {
            std::string_view text = keyword_text(value->keyword, prefix);
            if (contains(prefixes, prefix) && !text.empty())
                out.push_back(make_declaration(name, tokens_of_text(text, context.arena), context.is_important));
        }
    }
    out.push_back(make_declaration(name, value->tokens, context.is_important));
    m_flushed |= bit;
}

void SizeHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    bool lower = lower_logical(context);
    // width, min-width, max-width, height, min-height, max-height, then the logical ones.
    for (int slot : {0, 2, 4, 1, 3, 5})
        emit(slot, slot, out, context);
    for (int slot : {6, 8, 10, 7, 9, 11})
        emit(slot, lower ? physical_of_logical[slot - 6] : slot, out, context);
}

}
