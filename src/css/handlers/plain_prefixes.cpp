// Vendor-prefixed copies of the properties no handler merges.

#include "css/handlers/plain_prefixes.h"

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"

namespace kiv::css {

namespace {

struct PlainProperty {
    std::string_view name;
    PropertyPrefixFeature feature;
    // Indexed like prefix_index: webkit, moz, ms, o, none.
    std::string_view spelled[5];
};

constexpr PlainProperty plain_properties[] = {
    {"appearance", PropertyPrefixFeature::appearance,
        {"-webkit-appearance", "-moz-appearance", "-ms-appearance", "-o-appearance", "appearance"}},
    {"print-color-adjust", PropertyPrefixFeature::print_color_adjust,
        {"-webkit-print-color-adjust", "-moz-print-color-adjust", "-ms-print-color-adjust", "-o-print-color-adjust",
            "print-color-adjust"}},
    {"text-size-adjust", PropertyPrefixFeature::text_size_adjust,
        {"-webkit-text-size-adjust", "-moz-text-size-adjust", "-ms-text-size-adjust", "-o-text-size-adjust",
            "text-size-adjust"}},
    {"user-select", PropertyPrefixFeature::user_select,
        {"-webkit-user-select", "-moz-user-select", "-ms-user-select", "-o-user-select", "user-select"}},
};

constexpr VendorPrefix in_order[] = {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o,
    VendorPrefix::none};

// The property and prefix a declaration's name spells, or null.
const PlainProperty* plain_property_of(std::string_view name, VendorPrefix& prefix)
{
    for (const PlainProperty& property : plain_properties) {
        for (int i = 0; i < 5; i++) {
            if (equals_ignoring_ascii_case(name, property.spelled[i])) {
                prefix = in_order[i];
                return &property;
            }
        }
    }
    return nullptr;
}

}

void add_plain_prefixes(DeclarationList& declarations, PropertyHandlerContext& context)
{
    if (!context.has_browsers() && !(context.targets.include & feature_flags::vendor_prefixes))
        return;
    thread_local DeclarationList rewritten;
    rewritten.clear();
    bool changed = false;
    for (size_t index = 0; index < declarations.size(); index++) {
        VendorPrefix first_prefix = VendorPrefix::empty;
        const PlainProperty* property = plain_property_of(declarations[index].name, first_prefix);
        if (!property || has_variable_reference(declarations[index].value)) {
            rewritten.push_back(declarations[index]);
            continue;
        }
        // The run of its copies with the same value and importance, one per prefix.
        const TokenList value = with_value_tokens(declarations[index], context.arena).value;
        const Declaration* by_prefix[5] = {};
        VendorPrefix present = VendorPrefix::empty;
        size_t end = index;
        while (end < declarations.size()) {
            VendorPrefix prefix = VendorPrefix::empty;
            const Declaration& next = declarations[end];
            if (plain_property_of(next.name, prefix) != property || contains(present, prefix)
                || next.important != declarations[index].important
                || with_value_tokens(next, context.arena).value != value)
                break;
            by_prefix[prefix_index(prefix)] = &next;
            present = present | prefix;
            end++;
        }
        const VendorPrefix wanted = needed_prefixes(context.targets, present, property->feature);
        // Kept as written when nothing changes (the order of the run included).
        bool same = wanted == present;
        for (size_t i = index; same && i + 1 < end; i++) {
            VendorPrefix a = VendorPrefix::empty, b = VendorPrefix::empty;
            plain_property_of(declarations[i].name, a);
            plain_property_of(declarations[i + 1].name, b);
            same = prefix_index(a) < prefix_index(b);
        }
        if (same) {
            for (size_t i = index; i < end; i++)
                rewritten.push_back(declarations[i]);
            index = end - 1;
            continue;
        }
        changed = true;
        for (int i = 0; i < 5; i++) {
            if (!contains(wanted, in_order[i]))
                continue;
            if (by_prefix[i])
                rewritten.push_back(*by_prefix[i]);
            else
                rewritten.push_back(make_declaration(property->spelled[i], value, declarations[index].important));
        }
        index = end - 1;
    }
    if (changed)
        declarations.swap(rewritten);
    rewritten.clear();
}

}
