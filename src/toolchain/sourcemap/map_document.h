#pragma once
// The JSON text around a whole file's mappings, in the fixed layout every output map uses: the
// version, the sources and their contents, the mappings, then the (always empty) names.
#include <span>
#include <string>
#include <string_view>

namespace kiv::sourcemap {

std::string map_document_prefix(std::span<const std::string_view> sources, std::span<const std::string_view> contents);
// `debug_id` may be empty.
std::string map_document_suffix(std::string_view debug_id);

// The comment that ends a bundle: the map inline as base64, or the map file's name.
std::string source_mapping_url_comment_inline(std::string_view document, std::string_view debug_id);
std::string source_mapping_url_comment_external(std::string_view map_file_name, std::string_view debug_id);

} // namespace kiv::sourcemap
