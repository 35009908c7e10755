#pragma once
// An ES module specifier read as a URL, the way node's ES loader reads it: relative and absolute
// paths and "file:" URLs resolve against the importer's file URL, so percent-escapes are decoded
// and a query or fragment is no part of the file's path. The failures node reports for specifiers
// that name no file (an unsupported URL scheme, a malformed package name) are told apart here.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::module_loader {

struct EsmSpecifier {
    enum class Kind : uint8_t {
        // Not read as a URL: a package, a built-in, one of the runtime's own names, or a path the
        // URL reading would leave as it is.
        other,
        // A file path (decoded) with the URL's query and fragment in `suffix`.
        file,
        // A path whose URL encodes "/" or "\" ("%2F", "%5C"): node refuses it. `path` is the URL's
        // path as written.
        encoded_separator,
    };
    Kind kind = Kind::other;
    std::string path;
    // "?query#fragment" as the URL writes them; a fragment alone is kept as "?#fragment" so that
    // the module key's suffix always starts at its first "?".
    std::string suffix;
};

// `referrer_path` is the importing file's path (no query), or empty for code with no file behind
// it; `base_directory` is then the directory relative specifiers start from.
EsmSpecifier read_esm_specifier(std::string_view specifier, std::string_view referrer_path, std::string_view base_directory);

// The scheme of a specifier that is an absolute URL ("https" for "https://a/b"), or empty.
std::string_view url_scheme_of(std::string_view specifier);

// Whether a bare specifier's package name is one node accepts: not starting with ".", no "%" or
// "\", and a scope ("@scope/name") only with its name.
bool is_valid_package_name(std::string_view specifier);

// Whether node reads the specifier as a path: "/", "./" or "../" at its start, or "." or "..".
bool is_relative_or_absolute_path(std::string_view specifier);

}  // namespace kiv::module_loader
