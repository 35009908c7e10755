// Property names of the handled properties, looked up once per declaration.

#include "css/handlers/property_key.h"

#include <array>
#include <string>

#include "css/ascii_case.h"
#include "css/rules/rule.h"

namespace kiv::css {

namespace {

constexpr std::string_view key_names[] = {
    "",
#define KIV_CSS_NAME(key, name) name,
    KIV_CSS_HANDLED_PROPERTIES(KIV_CSS_NAME)
#undef KIV_CSS_NAME
};
constexpr size_t key_count = sizeof(key_names) / sizeof(key_names[0]);

size_t prefix_length(VendorPrefix prefix) { return std::string_view(vendor_prefix_text(prefix)).size(); }

}

PropertyName property_name_of(std::string_view name)
{
    PropertyName out;
    // Nothing handled is longer; this also keeps custom properties from being looked up.
    if (name.size() > 40 || name.starts_with("--"))
        return out;
    VendorPrefix prefix = vendor_prefix_of(name);
    std::string_view bare = name.substr(prefix_length(prefix));
    // A scan over a few dozen short names: the length rules most of them out.
    for (size_t i = 1; i < key_count; i++) {
        if (key_names[i].size() == bare.size() && equals_ignoring_ascii_case(key_names[i], bare)) {
            out.key = PropertyKey(i);
            out.prefix = prefix;
            return out;
        }
    }
    return out;
}

std::string_view property_key_name(PropertyKey key) { return key_names[size_t(key)]; }

std::string_view prefixed_property_name(PropertyKey key, VendorPrefix prefix)
{
    if (prefix_length(prefix) == 0)
        return property_key_name(key);
    static const auto table = [] {
        std::array<std::array<std::string, 4>, key_count> names;
        constexpr VendorPrefix prefixes[] = {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o};
        for (size_t i = 1; i < key_count; i++) {
            for (size_t p = 0; p < 4; p++)
                names[i][p] = std::string(vendor_prefix_text(prefixes[p])) + std::string(key_names[i]);
        }
        return names;
    }();
    size_t index = prefix == VendorPrefix::webkit ? 0 : prefix == VendorPrefix::moz ? 1 : prefix == VendorPrefix::ms ? 2 : 3;
    return table[size_t(key)][index];
}

}
