/*
 * Turns media-type names, file extensions and leading bytes into a MimeType, which pairs a text
 * view with a category. Extension and known-name lookups search the generated tables, then pass
 * the table's own name through by_name, which swaps common names for shared constants and leaves
 * the rest to category_of. init is a separate route for full header-like values and drops
 * parameters when it picks a constant. Comparisons are case-sensitive throughout, and results may
 * point into the caller's text, so that text has to outlive them.
 */
#include "web/mime_type.h"

#include <algorithm>
#include <cstring>

#include "web/mime_tables.h"

namespace kiv::mime {

namespace {

// These lists are matched whole, spaces included. A spelling not listed still works, because
// category_of then splits the text: "text/css; charset=x" misses here but ends up as css through
// its subtype.
constexpr std::string_view fast_css[] = { "text/css", "text/css;charset=utf8", "text/css; charset=utf8", "text/css;charset=utf-8", "text/css; charset=utf-8" };
constexpr std::string_view fast_html[] = { "text/html", "text/html;charset=utf8", "text/html; charset=utf8", "text/html;charset=utf-8", "text/html; charset=utf-8" };
constexpr std::string_view fast_javascript[] = { "text/javascript", "application/javascript", "application/javascript; charset=utf-8" };
constexpr std::string_view fast_json[] = { "application/json", "application/json;charset=utf8", "application/json; charset=utf8", "application/json;charset=utf-8", "application/json; charset=utf-8" };

template<size_t N>
bool any_of(std::string_view text, const std::string_view (&list)[N])
{
    return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

// Subtype: after the '/' up to the first ';'.
std::string_view subtype_of(std::string_view text, size_t slash)
{
    // `slash` must be the index of a real '/', which keeps the start of this substr within the
    // text.
    std::string_view rest = text.substr(slash + 1);
    // Without a ';' find returns npos and the whole rest is kept. Spaces are not trimmed:
    // "text/html ;a=b" gives "html ", which does not equal "html".
    return rest.substr(0, rest.find(';'));
}

}  // namespace

Category category_of(std::string_view text)
{
    if (any_of(text, fast_css))
        return Category::css;
    if (any_of(text, fast_html))
        return Category::html;
    if (any_of(text, fast_javascript))
        return Category::javascript;
    if (any_of(text, fast_json))
        return Category::json;
    size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return Category::other;
    std::string_view major = text.substr(0, slash);
    std::string_view subtype = subtype_of(text, slash);
    // For these major types the subtype plays no part, so "image/" followed by anything is an
    // image.
    static constexpr std::pair<std::string_view, Category> majors[] = {
        { "font", Category::font }, { "image", Category::image }, { "model", Category::model },
        { "video", Category::video }, { "audio", Category::audio }, { "message", Category::message },
        { "chemical", Category::chemical }, { "x-shader", Category::x_shader }, { "multipart", Category::multipart },
        { "x-conference", Category::x_conference },
    };
    for (auto& [name, category] : majors) {
        if (major == name)
            return category;
    }
    if (major == "text") {
        if (subtype == "css")
            return Category::css;
        if (subtype == "html")
            return Category::html;
        if (subtype == "json")
            return Category::json;
        if (subtype == "javascript")
            return Category::javascript;
        return Category::text;
    }
    if (major == "application") {
        // Generic binary data is put in other rather than application, unlike an unrecognised
        // application subtype.
        if (subtype == "octet-stream")
            return Category::other;
        if (subtype == "javascript")
            return Category::javascript;
        if (subtype == "wasm")
            return Category::wasm;
        if (subtype == "json")
            return Category::json;
        return Category::application;
    }
    return Category::other;
}

// Only bare names match the constants. "text/css;charset=utf8" falls through to the last line,
// keeping its own text and getting the css category. That last result is marked as borrowed
// because it views the argument.
MimeType by_name(std::string_view text)
{
    if (text == "text/css")
        return css_type;
    if (text == "text/html")
        return html_type;
    if (text == "text/plain")
        return text_type;
    if (text == "text/javascript" || text == "text/jsx" || text == "application/javascript")
        return javascript_type;
    if (text == "application/json")
        return json_type;
    if (text == "application/webassembly")
        return wasm_type;
    if (text == "image/vnd.microsoft.icon")
        return ico_type;
    // The returned text gains a charset the input did not have. It views a static literal, so it
    // does not depend on the argument's lifetime.
    if (text == "application/x-www-form-urlencoded") {
        static constexpr std::string_view form = "application/x-www-form-urlencoded;charset=UTF-8";
        return { form, category_of(form) };
    }
    return { text, category_of(text), true };
}

// `copied` is set to true when the result keeps the input text and is left untouched otherwise, so
// the caller must initialise it to false. No characters are duplicated here: the returned view
// still points at `text`.
MimeType init(std::string_view text, bool* copied)
{
    auto copy = [&](Category category) {
        if (copied)
            *copied = true;
        return MimeType { text, category, true };
    };
    size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return copy(Category::other);
    if (slash == 0 || text[0] == '*' || slash + 1 == text.size())
        return other_type;
    std::string_view major = text.substr(0, slash);
    std::string_view subtype = subtype_of(text, slash);
    // Switching on the length means few string comparisons per call. Fewer major types are known
    // here than in category_of: "model/stl" is model there but other here.
    switch (major.size()) {
    case 4:
        if (major == "font")
            return copy(Category::font);
        if (major == "text") {
            if (subtype == "css")
                return css_type;
            if (subtype == "html")
                return html_type;
            if (subtype == "plain")
                return text_type;
            if (subtype == "javascript")
                return javascript_type;
            return copy(Category::text);
        }
        return copy(Category::other);
    case 5:
        if (major == "image")
            return copy(Category::image);
        if (major == "audio")
            return copy(Category::audio);
        if (major == "video")
            return copy(Category::video);
        return copy(Category::other);
    case 11:
        // Any 11-byte major type takes this branch.
        if (subtype == "octet-stream")
            return other_type;
        if (subtype == "wasm")
            return wasm_type;
        // The major type is tested again because the length alone does not prove it is
        // "application". GeoJSON is folded into the plain JSON constant, so its original name is
        // lost.
        if (major == "application" && (subtype == "json" || subtype == "geo+json"))
            return json_type;
        return copy(Category::application);
    default:
        return copy(Category::other);
    }
}

// The result is a position in tables::extensions, not the index of a type name; by_extension makes
// that second step. The extension comes without its dot.
std::optional<uint16_t> extension_index(std::string_view extension)
{
    size_t length = extension.size();
    // extension_starts has 14 entries, and the lookup reads those at length - 1 and length. Length
    // 13 uses the last one; 0 or 14 would read outside the array.
    if (length == 0 || length > 13)
        return std::nullopt;
    // The zero fill reproduces the padding of the table's keys. On a little-endian machine "css"
    // becomes low = 0x737363 and high = 0; another byte order would not match the table.
    char padded[16] = {};
    std::memcpy(padded, extension.data(), length);
    uint64_t low, high;
    std::memcpy(&low, padded, 8);
    std::memcpy(&high, padded + 8, 8);
    const tables::ExtensionEntry* first = tables::extensions + tables::extension_starts[length - 1];
    const tables::ExtensionEntry* last = tables::extensions + tables::extension_starts[length];
    // The comparison must follow the table's own (low, high) order. That order is numeric, not
    // alphabetical, since later characters weigh more within each word.
    const tables::ExtensionEntry* found = std::lower_bound(first, last, std::pair(low, high),
        [](const tables::ExtensionEntry& entry, std::pair<uint64_t, uint64_t> key) { return std::pair(entry.low, entry.high) < key; });
    // lower_bound gives the first key not less than the wanted one, so equality still has to be
    // checked, after ruling out the end of the range.
    if (found == last || found->low != low || found->high != high)
        return std::nullopt;
    return uint16_t(found - tables::extensions);
}

std::optional<MimeType> by_extension(std::string_view extension)
{
    auto index = extension_index(extension);
    if (!index)
        return std::nullopt;
    MimeType type = by_name(tables::known_name_at(tables::extensions[*index].name));
    // by_name marks unrecognised names as borrowed, but this text lives in the tables and not in a
    // caller's buffer, so the mark is removed.
    type.borrowed = false;
    return type;
}

std::optional<MimeType> sniff(std::span<const uint8_t> bytes)
{
    // The size is compared first, so empty or short input simply fails to match. No signature is a
    // prefix of another, so the order of the tests does not affect the result.
    auto starts = [&](std::initializer_list<uint8_t> lead) {
        return bytes.size() >= lead.size() && std::equal(lead.begin(), lead.end(), bytes.begin());
    };
    std::string_view type;
    if (starts({ 'B', 'M' }))
        type = "image/bmp";
    else if (starts({ 0xFF, 0xD8, 0xFF }))
        type = "image/jpeg";
    else if (starts({ 0x49, 0x49, 0x2A, 0x00 }) || starts({ 0x4D, 0x4D, 0x00, 0x2A }))
        type = "image/tiff";
    else if (starts({ 'G', 'I', 'F', '8', '9', 'a' }))
        type = "image/gif";
    else if (starts({ 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }))
        type = "image/png";
    else
        return std::nullopt;
    return MimeType { type, Category::image };
}

std::optional<MimeType> known_name(std::string_view text)
{
    uint16_t found = tables::known_name_lower_bound(text);
    // The count is checked before the name is read, because a search past the last name returns an
    // index with no entry.
    if (found == tables::known_name_count || tables::known_name_at(found) != text)
        return std::nullopt;
    // The table's copy of the name is used instead of `text`, so the result stays valid after the
    // caller's buffer is gone.
    MimeType type = by_name(tables::known_name_at(found));
    type.borrowed = false;
    return type;
}

// Returns a view into `path` without the dot: "a/b.tar.gz" gives "gz" and "a/b.js//" gives "js".
// The result is empty for ".profile", where the dot starts the name, and for "file.", where
// nothing follows it.
std::string_view path_extension(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

}  // namespace kiv::mime
