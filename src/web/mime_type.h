#pragma once
// The runtime's one MIME type value: from a type text, a Content-Type header value, a file-name
// extension or a body's first bytes, with the category callers decide a body's handling by. Every
// operation is a pure function over constant tables: nothing allocates, any thread may call.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::mime {

enum class Category : uint8_t {
    none,
    image,
    text,
    html,
    font,
    other,
    css,
    json,
    audio,
    video,
    javascript,
    wasm,
    application,
    model,
    message,
    x_conference,
    x_shader,
    chemical,
    multipart,
};

struct MimeType {
    std::string_view value;
    Category category = Category::none;
    // The value is the caller's text: a holder that outlives it keeps a copy.
    bool borrowed = false;

    bool operator==(const MimeType&) const = default;
};

// The records the common types resolve to (constant text).
inline constexpr MimeType text_type { "text/plain;charset=utf-8", Category::html };
inline constexpr MimeType javascript_type { "text/javascript;charset=utf-8", Category::javascript };
inline constexpr MimeType html_type { "text/html;charset=utf-8", Category::html };
inline constexpr MimeType css_type { "text/css;charset=utf-8", Category::css };
inline constexpr MimeType ico_type { "image/vnd.microsoft.icon", Category::image };
inline constexpr MimeType json_type { "application/json;charset=utf-8", Category::json };
inline constexpr MimeType wasm_type { "application/wasm", Category::wasm };
inline constexpr MimeType other_type { "application/octet-stream", Category::other };

// The category of any type text; exact and case-sensitive, nothing trimmed.
Category category_of(std::string_view text);

// A type text the caller already has: a fixed record for the common names, else the text itself.
MimeType by_name(std::string_view text);

// A Content-Type header value. A result the caller's text must back is marked `borrowed`; with
// `copied` given, *copied is set (never cleared) when it is.
MimeType init(std::string_view text, bool* copied = nullptr);

// The table row of an extension (no dot, exact case), 0..1183.
std::optional<uint16_t> extension_index(std::string_view extension);
// `by_name` of the table's type for the extension.
std::optional<MimeType> by_extension(std::string_view extension);

// The image type a body's leading bytes announce (BMP, JPEG, TIFF, GIF89a, PNG).
std::optional<MimeType> sniff(std::span<const uint8_t> bytes);

// `by_name` of the program's own copy of a registered type name (exact match).
std::optional<MimeType> known_name(std::string_view text);

// The extension of a path's last component (trailing slashes skipped; none when that component
// has no dot, or its only dot leads or ends it).
std::string_view path_extension(std::string_view path);

}  // namespace kiv::mime
