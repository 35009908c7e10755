#pragma once
// The base64 data: URLs an Image is made from. Engine-free.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv::image_script {

enum class DataUrlResult : uint8_t { ok, no_comma, not_base64, invalid_base64 };

// Decodes the text after the comma of a "data:" URL whose media type names ";base64" into `out`.
// The alphabet is the standard one; CR, LF and "=" are skipped wherever they stand and any other
// character fails.
DataUrlResult decode_base64_data_url(std::string_view url, std::vector<uint8_t>& out);

// The constructor's message for a failed decode.
std::string_view data_url_message(DataUrlResult result);

}  // namespace kiv::image_script
