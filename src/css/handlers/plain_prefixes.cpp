// Vendor-prefixed copies of the properties no handler merges.

#include "css/handlers/plain_prefixes.h"

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"
#include "css/handlers/property_prefixes.h"

namespace kiv::css {

namespace {

// Rewrites a declaration list so that each listed property has the prefixed copies its targets
// need. add_plain_prefixes first walks the list, using plain_property_of to recognise any spelling
// of a property and gathering copies with equal values into groups, while other declarations are
// only remembered by index. A second pass writes everything to a new list in the remembered order,
// expanding each group into the wanted prefixes, and swaps it in. The groups point into the input
// list, so it must stay unchanged until that swap.
struct PlainProperty {
    std::string_view name;
    PropertyPrefixFeature feature;
    // Indexed like prefix_index: webkit, moz, ms, o, none.
    std::string_view spelled[5];
};

// A row's position is its slot in the open array of add_plain_prefixes, and the column order of
// the spellings must match both in_order and prefix_index.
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
    {"transform-origin", PropertyPrefixFeature::transform,
        {"-webkit-transform-origin", "-moz-transform-origin", "-ms-transform-origin", "-o-transform-origin",
            "transform-origin"}},
    {"perspective", PropertyPrefixFeature::perspective,
        {"-webkit-perspective", "-moz-perspective", "-ms-perspective", "-o-perspective", "perspective"}},
    {"perspective-origin", PropertyPrefixFeature::perspective,
        {"-webkit-perspective-origin", "-moz-perspective-origin", "-ms-perspective-origin", "-o-perspective-origin",
            "perspective-origin"}},
    // transform-style keeps its -webkit- copy as long as backface-visibility does (Safari to 15.2).
    {"transform-style", PropertyPrefixFeature::backface_visibility,
        {"-webkit-transform-style", "-moz-transform-style", "-ms-transform-style", "-o-transform-style",
            "transform-style"}},
    {"backface-visibility", PropertyPrefixFeature::backface_visibility,
        {"-webkit-backface-visibility", "-moz-backface-visibility", "-ms-backface-visibility",
            "-o-backface-visibility", "backface-visibility"}},
};

// This is also the order copies are written in, which puts the unprefixed declaration after the
// prefixed ones.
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
    // One group per copy set of a property: it stands where its first copy stood, later copies
    // with its value join it, and a later value for one of its prefixes replaces it there.
    struct Group {
        const PlainProperty* property = nullptr;
        TokenList value;
        VendorPrefix present = VendorPrefix::empty;
        const Declaration* by_prefix[5] = {};
    };
    thread_local std::vector<Group> groups;
    // Index 0 is stored as -1 and index 3 as -4, which leaves zero and up for groups.
    thread_local std::vector<int> items; // -1 - i: declarations[i]; otherwise a group
    groups.clear();
    items.clear();
    constexpr size_t property_count = std::size(plain_properties);
    // The latest group of each property, or -1 before its first. Indexes are used because groups
    // may reallocate as it grows.
    int open[property_count];
    for (int& g : open)
        g = -1;
    bool any = false;
    for (size_t index = 0; index < declarations.size(); index++) {
        const Declaration& declaration = declarations[index];
        VendorPrefix prefix = VendorPrefix::empty;
        const PlainProperty* property = plain_property_of(declaration.name, prefix);
        // A var() value joins no group and gets no copies here; it keeps its place in the list.
        if (!property || has_variable_reference(declaration.value)) {
            items.push_back(-1 - int(index));
            continue;
        }
        any = true;
        const size_t slot = size_t(property - plain_properties);
        // Comparing tokens lets a typed value and one held as tokens be matched.
        TokenList value = with_value_tokens(declaration, context.arena).value;
        if (open[slot] >= 0) {
            Group& group = groups[size_t(open[slot])];
            if (group.value == value) {
                group.present = group.present | prefix;
                group.by_prefix[prefix_index(prefix)] = &declaration;
                continue;
            }
            if (contains(group.present, prefix)) {
                // The group is restarted but its entry in items stays, so "user-select: none;
                // user-select: text" leaves text where none stood.
                group = Group {property, value, prefix, {}};
                group.by_prefix[prefix_index(prefix)] = &declaration;
                continue;
            }
        }
        // A new prefix with a different value starts a group of its own: "-webkit-user-select:
        // none; user-select: text" makes two. Later declarations are compared with the newer one
        // only.
        Group group {property, value, prefix, {}};
        group.by_prefix[prefix_index(prefix)] = &declaration;
        open[slot] = int(groups.size());
        items.push_back(int(groups.size()));
        groups.push_back(group);
    }
    // Without a listed property the input is left untouched.
    if (!any)
        return;
    thread_local DeclarationList rewritten;
    rewritten.clear();
    for (int item : items) {
        if (item < 0) {
            rewritten.push_back(declarations[size_t(-1 - item)]);
            continue;
        }
        const Group& group = groups[size_t(item)];
        const VendorPrefix wanted = needed_prefixes(context.targets, group.present, group.property->feature);
        const bool important = group.by_prefix[0] ? group.by_prefix[0]->important : context.is_important;
        for (int i = 0; i < 5; i++) {
            // This also drops a copy the author wrote when its prefix is not among the wanted
            // ones.
            if (!contains(wanted, in_order[i]))
                continue;
            // A copy found in the input is reused as it was written; only missing ones are built
            // from the group's value.
            if (group.by_prefix[i])
                rewritten.push_back(*group.by_prefix[i]);
            else
                rewritten.push_back(make_declaration(group.property->spelled[i], group.value, important));
        }
    }
    // The swap leaves the old storage in rewritten, and clearing it keeps that capacity for the
    // next call.
    declarations.swap(rewritten);
    rewritten.clear();
}

}
