/*
 * Sorts specifiers before resolution: whether plugins are asked, how the text splits into
 * namespace and path, and which import kind a failure names. The functions keep no state, and
 * their views point into the caller's text, which must outlive them.
 */
#include "resolver/specifier_entry.h"

namespace kiv::resolver {

bool SpecifierEntry::offered_to_plugins(std::string_view specifier)
{
    // For "./a.ts" the text tested is "ts"; without a dot it is the whole specifier.
    const size_t dot = specifier.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? specifier : specifier.substr(dot + 1);
    if (!last.empty()) {
        const unsigned char first = static_cast<unsigned char>(last[0]);
        if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first >= 0x80)
            return true;
    }
    return !specifier.starts_with('/') && specifier.find(':') != std::string_view::npos;
}

std::pair<std::string_view, std::string_view> SpecifierEntry::plugin_namespace_and_path(std::string_view specifier)
{
    const size_t colon = specifier.find(':');
    // ":a" comes back whole, colon included, with an empty namespace.
    if (colon == std::string_view::npos || colon == 0)
        return {std::string_view(), specifier};
    return {specifier.substr(0, colon), specifier.substr(colon + 1)};
}

std::string_view SpecifierEntry::referrer_path(std::string_view referrer)
{
    return referrer.starts_with("file://") ? referrer.substr(7) : referrer;
}

ImportKind SpecifierEntry::failure_import_kind(bool is_import, bool is_require_resolve)
{
    if (is_import)
        return ImportKind::import_statement;
    return is_require_resolve ? ImportKind::require_resolve : ImportKind::require_call;
}

} // namespace kiv::resolver
