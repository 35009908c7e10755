#include "module/esm_specifier.h"

#include <wtf/URL.h>
#include <wtf/text/WTFString.h>

#include "engine/bridge_internal.h"

namespace kiv::module_loader {

namespace {

WTF::String to_wtf(std::string_view text)
{
    return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}


bool contains_encoded_separator(WTF::StringView path)
{
    for (unsigned i = 0; i + 2 < path.length(); i++) {
        if (path[i] != '%')
            continue;
        UChar high = path[i + 1];
        UChar low = path[i + 2] | 0x20;
        if ((high == '2' && low == 'f') || (high == '5' && low == 'c'))
            return true;
    }
    return false;
}

}  // namespace

std::string_view url_scheme_of(std::string_view specifier)
{
    if (specifier.empty() || !((specifier[0] | 0x20) >= 'a' && (specifier[0] | 0x20) <= 'z'))
        return {};
    for (size_t i = 1; i < specifier.size(); i++) {
        char c = specifier[i];
        if (c == ':')
            return specifier.substr(0, i);
        bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

bool is_relative_or_absolute_path(std::string_view specifier)
{
    return specifier.starts_with('/') || specifier.starts_with("./") || specifier.starts_with("../") || specifier == "." || specifier == "..";
}

bool is_valid_package_name(std::string_view specifier)
{
    size_t end = specifier.find('/');
    if (specifier.starts_with('@')) {
        if (end == std::string_view::npos)
            return false;
        end = specifier.find('/', end + 1);
    }
    std::string_view name = specifier.substr(0, end);
    // An empty name is valid to node: it is a package that is not found.
    return !name.starts_with('.') && name.find('%') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

EsmSpecifier read_esm_specifier(std::string_view specifier, std::string_view referrer_path, std::string_view base_directory)
{
    EsmSpecifier out;
    WTF::URL url;
    if (specifier.starts_with("file:")) {
        url = WTF::URL({}, to_wtf(specifier));
    } else if (is_relative_or_absolute_path(specifier)) {
        // A path the URL reading would not change (no escape, query, fragment, backslash or the
        // tabs and newlines a URL drops) is the resolver's to join as it is: most imports, at no cost.
        if (specifier.find_first_of("%?#\\\t\n\r") == std::string_view::npos)
            return out;
        WTF::URL base;
        if (!referrer_path.empty()) {
            base = WTF::URL::fileURLWithFileSystemPath(to_wtf(referrer_path));
        } else {
            std::string directory(base_directory);
            if (!directory.ends_with('/'))
                directory += '/';
            base = WTF::URL::fileURLWithFileSystemPath(to_wtf(directory));
        }
        url = WTF::URL(base, to_wtf(specifier));
    } else {
        return out;
    }
    if (!url.isValid() || !url.protocolIsFile())
        return out;
    if (contains_encoded_separator(url.path())) {
        out.kind = EsmSpecifier::Kind::encoded_separator;
        out.path = bridge::utf8_from_string(url.path().toString());
        return out;
    }
    out.kind = EsmSpecifier::Kind::file;
    out.path = bridge::utf8_from_string(url.fileSystemPath());
    if (url.hasQuery()) {
        out.suffix += '?';
        out.suffix += bridge::utf8_from_string(url.query().toString());
    }
    if (url.hasFragmentIdentifier()) {
        if (out.suffix.empty())
            out.suffix += '?';
        out.suffix += '#';
        out.suffix += bridge::utf8_from_string(url.fragmentIdentifier().toString());
    }
    return out;
}

}  // namespace kiv::module_loader
