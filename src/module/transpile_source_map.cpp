/*
 * Builds a version 3 source map as JSON in memory, encodes it as base64 and appends it to the
 * printed code as a data URL. The code is touched only after the last step that can return an
 * error.
 */
#include "module/transpile_source_map.h"

#include <vector>

#include "base/base64.h"
#include "base/fmt.h"

namespace kiv::module_loader {

namespace {

// At most this many bytes of a relative path get the leading "/".
constexpr size_t max_shown_path = 1023;

// With the directory "/app/", "/app/src/a.ts" becomes "/src/a.ts"; an absolute path outside it
// stays whole, and "a.ts" becomes "/a.ts".
std::string shown_path(std::string_view path, std::string_view top_level_dir)
{
    // The directory text ends with "/"; cutting all but that last byte keeps the leading "/".
    if (!top_level_dir.empty() && top_level_dir.ends_with('/') && path.starts_with(top_level_dir))
        return std::string(path.substr(top_level_dir.size() - 1));
    if (path.starts_with('/'))
        return std::string(path);
    std::string shown = "/";
    shown.append(path.substr(0, max_shown_path));
    return shown;
}

} // namespace

AnyErrorCode append_inline_source_map(std::string& code, std::string_view path, std::string_view top_level_dir,
                                      std::string_view contents, std::string_view mappings)
{
    fmt::StringSink document;
    // Only a first estimate: quoting can lengthen the contents, and the sink then grows.
    document.text.reserve(contents.size() + mappings.size() + path.size() + 96);
    document.write("{\n  \"version\":3,\n  \"sources\": [");
    if (!fmt::write_quoted_string(document, shown_path(path, top_level_dir)))
        return AnyError::from_name("OutOfMemory");
    document.write("],\n  \"sourcesContent\": [");
    if (!fmt::write_quoted_string(document, contents))
        return AnyError::from_name("OutOfMemory");
    document.write("],\n  \"mappings\": ");
    if (!fmt::write_quoted_string(document, mappings))
        return AnyError::from_name("OutOfMemory");
    document.write(", \"names\": []\n}");

    std::vector<char> encoded(base64::encoded_len(base64::standard, document.text.size()));
    std::string_view base64_text = base64::encode(base64::standard, encoded, document.text);
    // The fixed text below takes 67 bytes, so 72 covers it and the appends need no further
    // allocation.
    code.reserve(code.size() + base64_text.size() + path.size() + 72);
    code += "\n//# sourceMappingURL=data:application/json;base64,";
    code += base64_text;
    code += "\n//# sourceURL=";
    code += path;
    code += '\n';
    return 0;
}

} // namespace kiv::module_loader
