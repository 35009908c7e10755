#pragma once
// How a body is parsed as form data, decided from its Content-Type header value alone.

#include <optional>
#include <string_view>

#include "base/byte_list.h"

namespace kiv {

struct FormEncoding {
    enum class Kind : uint8_t { url_encoded, multipart };
    Kind kind = Kind::url_encoded;
    ByteList boundary; // multipart only; may be empty

    static FormEncoding url_encoded() { return {}; }
    static FormEncoding multipart(std::string_view boundary) { return {Kind::multipart, ByteList(boundary)}; }
};

// URL-encoded when "application/x-www-form-urlencoded" occurs anywhere (ASCII case ignored), else
// multipart with its boundary when "multipart/form-data" occurs and a boundary is given, else none.
std::optional<FormEncoding> form_encoding_from_content_type(std::string_view header_value);

// The boundary parameter of a header value (borrowed from it), or none.
std::optional<std::string_view> multipart_boundary(std::string_view header_value);

} // namespace kiv
