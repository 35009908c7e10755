// Fallback copies of declarations whose colours some target lacks.

#include "css/handlers/color_fallbacks.h"

#include <algorithm>

#include <string>

#include "css/ascii_case.h"
#include "css/color/raw_value_colors.h"
#include "css/handlers/declaration_value.h"
#include "css/properties/property.h"

namespace kiv::css {

namespace {

// The plain properties whose colours fall back by copies of the declaration (mask-image is left
// as written).
constexpr std::string_view fallback_properties[] = {"color", "background-color", "background-image", "background",
    "border-color", "border-top-color", "border-right-color", "border-bottom-color", "border-left-color", "border",
    "border-top", "border-right", "border-bottom", "border-left", "border-block-start-color", "border-block-end-color",
    "border-inline-start-color", "border-inline-end-color", "border-block-start", "border-block-end", "border-inline-start",
    "border-inline-end", "border-block", "border-inline", "border-block-color", "border-inline-color",
    "border-image-source", "outline-color", "outline",
    "caret-color", "fill", "stroke", "box-shadow", "text-shadow", "filter"};

bool takes_color_fallbacks(std::string_view name)
{
    for (std::string_view candidate : fallback_properties) {
        if (equals_ignoring_ascii_case(name, candidate))
            return true;
    }
    return false;
}

// Properties written with their vendor-prefixed copies beside them: each fallback level repeats
// the whole run of prefixes.
constexpr std::string_view prefixed_fallback_properties[] = {"text-decoration", "text-decoration-color",
    "text-emphasis", "text-emphasis-color"};

std::string_view without_vendor_prefix(std::string_view name)
{
    for (std::string_view prefix : {"-webkit-", "-moz-", "-ms-", "-o-"}) {
        if (starts_with_ignoring_ascii_case(name, prefix))
            return name.substr(prefix.size());
    }
    return name;
}

bool takes_prefixed_fallbacks(std::string_view name)
{
    std::string_view base = without_vendor_prefix(name);
    for (std::string_view candidate : prefixed_fallback_properties) {
        if (equals_ignoring_ascii_case(base, candidate))
            return true;
    }
    return false;
}

bool written_before(const DeclarationList& declarations, size_t index)
{
    for (size_t i = 0; i < index; i++) {
        if (equals_ignoring_ascii_case(declarations[i].name, declarations[index].name))
            return true;
    }
    return false;
}

unsigned highest_bit(unsigned set)
{
    unsigned bit = 0;
    for (unsigned b = 1; b && b <= set; b <<= 1)
        if (set & b)
            bit = b;
    return bit;
}

// The value with every colour at `level`, as a new declaration of the same name.
std::optional<Declaration> at_level(const Declaration& declaration, std::string_view text, ColorFallbackKind level,
    PropertyHandlerContext& context)
{
    thread_local std::string printed;
    printed.clear();
    StringSink sink(printed);
    Printer printer(sink, true);
    if (!print_raw_value_colors(text, printer, context.targets, level))
        return std::nullopt;
    TokenList tokens = with_optional_spaces(tokens_of_text(printed, context.arena), false, context.arena, true);
    return make_declaration(declaration.name, tokens, declaration.important, declaration.location);
}

// The declaration with its colours lowered to the weakest level the targets need, after
// recording the stronger levels but the weakest in the context's @supports copies (each copy
// under its own level's test, the one written among them), or nothing when no colour needs it.
// Unlike a declaration's own fallbacks, the form written is kept: lowered alone it would never
// reach the browsers that read it.
std::optional<Declaration> with_supports_copies(const Declaration& declaration, PropertyHandlerContext& context)
{
    thread_local std::string text;
    text.assign(value_text(declaration.value));
    const unsigned possible = text.find('(') == std::string::npos && text.find('#') == std::string::npos
        ? 0
        : raw_value_possible_fallbacks(text, context.targets);
    const unsigned lowest = possible & (~possible + 1);
    if (!lowest)
        return std::nullopt;
    const unsigned rest = possible & ~lowest;
    if (context.kind == DeclarationContextKind::style_rule) {
        for (unsigned level : {unsigned(fallback_p3), unsigned(fallback_lab)}) {
            if (!(rest & level))
                continue;
            auto copy = at_level(declaration, text, ColorFallbackKind(level), context);
            if (!copy)
                continue;
            auto entry = std::find_if(context.supports_rules.begin(), context.supports_rules.end(),
                [&](const PropertyHandlerContext::SupportsCopies& existing) { return existing.level == level; });
            if (entry == context.supports_rules.end()) {
                context.supports_rules.push_back({level, {}, {}});
                entry = context.supports_rules.end() - 1;
                // Kept in level order, as they print.
                std::sort(context.supports_rules.begin(), context.supports_rules.end(),
                    [](const auto& a, const auto& b) { return a.level < b.level; });
                entry = std::find_if(context.supports_rules.begin(), context.supports_rules.end(),
                    [&](const PropertyHandlerContext::SupportsCopies& existing) { return existing.level == level; });
            }
            (context.is_important ? entry->important : entry->normal).push_back(*copy);
        }
    }
    return at_level(declaration, text, ColorFallbackKind(lowest), context);
}

}


void add_color_fallbacks(DeclarationList& declarations, PropertyHandlerContext& context)
{
    if (!context.has_browsers() && !context.targets.include)
        return;
    thread_local DeclarationList rewritten;
    rewritten.clear();
    bool changed = false;
    for (size_t index = 0; index < declarations.size(); index++) {
        const Declaration& declaration = declarations[index];
        // A value with var() (or a custom property's) cannot have copies before it, since the
        // browser takes the last whatever the variable holds: its colours are lowered where it
        // stands and the stronger forms go under @supports.
        if (!declaration.property && context.kind != DeclarationContextKind::keyframes
            && (declaration.is_custom_property() || (takes_color_fallbacks(declaration.name) && has_variable_reference(declaration.value)))) {
            if (auto lowered = with_supports_copies(declaration, context)) {
                changed = true;
                rewritten.push_back(*lowered);
            } else {
                rewritten.push_back(declaration);
            }
            continue;
        }
        if (takes_prefixed_fallbacks(declaration.name) && !has_variable_reference(declaration.value)) {
            // The run of this property's prefixed copies with the same value, as the handler wrote it.
            std::string_view base = without_vendor_prefix(declaration.name);
            size_t end = index + 1;
            while (end < declarations.size() && equals_ignoring_ascii_case(without_vendor_prefix(declarations[end].name), base)
                && declarations[end].important == declaration.important
                && with_value_tokens(declarations[end], context.arena).value == with_value_tokens(declaration, context.arena).value)
                end++;
            bool earlier = false;
            for (size_t i = index; i < end; i++)
                earlier = earlier || written_before(declarations, i);
            const Declaration& read = declaration.property ? with_value_tokens(declaration, context.arena) : declaration;
            thread_local std::string run_text;
            run_text.assign(value_text(read.value));
            unsigned possible = earlier || run_text.find('(') == std::string::npos ? 0 : raw_value_possible_fallbacks(run_text, context.targets);
            unsigned necessary = possible & ~highest_bit(possible);
            if (!necessary) {
                for (size_t i = index; i < end; i++)
                    rewritten.push_back(declarations[i]);
                index = end - 1;
                continue;
            }
            changed = true;
            for (ColorFallbackKind level : {fallback_rgb, fallback_p3, fallback_lab}) {
                if (!(necessary & level))
                    continue;
                for (size_t i = index; i < end; i++) {
                    if (auto copy = at_level(declarations[i], run_text, level, context))
                        rewritten.push_back(*copy);
                    else if (level == fallback_lab)
                        rewritten.push_back(declarations[i]);
                }
            }
            if (!(necessary & fallback_lab)) {
                for (size_t i = index; i < end; i++)
                    rewritten.push_back(declarations[i]);
            }
            index = end - 1;
            continue;
        }
        // One written after an earlier declaration of its property has its fallback already.
        if (!takes_color_fallbacks(declaration.name) || has_variable_reference(declaration.value)
            || written_before(declarations, index)) {
            rewritten.push_back(declaration);
            continue;
        }
        // Typed values print in their shortest form first, so the copies keep it.
        const Declaration& read = declaration.property ? with_value_tokens(declaration, context.arena) : declaration;
        thread_local std::string text;
        text.assign(value_text(read.value));
        unsigned possible = text.find('(') == std::string::npos ? 0 : raw_value_possible_fallbacks(text, context.targets);
        unsigned necessary = possible & ~highest_bit(possible);
        if (!necessary) {
            rewritten.push_back(declaration);
            continue;
        }
        changed = true;
        for (ColorFallbackKind level : {fallback_rgb, fallback_p3}) {
            if (necessary & level)
                if (auto copy = at_level(declaration, text, level, context))
                    rewritten.push_back(*copy);
        }
        std::optional<Declaration> lab = necessary & fallback_lab ? at_level(declaration, text, fallback_lab, context) : std::nullopt;
        rewritten.push_back(lab ? *lab : declaration);
    }
    if (changed)
        declarations.swap(rewritten);
    rewritten.clear();
}

}
