/*
 * Builds the JSON text around a map's mappings and the comment that links output to its map. The
 * prefix ends inside the open `mappings` string and the suffix begins with its closing quote, so a
 * document is prefix, mappings text and suffix, in that order with nothing else between.
 */
#include "toolchain/sourcemap/map_document.h"

#include "base/base64.h"
#include "toolchain/printer/printer.h"

namespace kiv::sourcemap {

namespace {

void append_json_string(std::string& out, std::string_view text)
{
    printer::PrintWriter writer;
    printer::write_string_contents(text, writer, '"', false, true);
    out += '"';
    out += writer.buffer.view();
    out += '"';
}

std::string debug_id_comment(std::string_view debug_id)
{
    // The leading newline ends the URL comment's line, so the debug id stands on a line of its
    // own.
    return debug_id.empty() ? std::string() : "\n//# debugId=" + std::string(debug_id) + "\n";
}

} // namespace

std::string map_document_prefix(std::span<const std::string_view> sources, std::span<const std::string_view> contents)
{
    std::string out = "{\n  \"version\": 3,\n  \"sources\": [";
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i)
            out += ", ";
        append_json_string(out, sources[i]);
    }
    out += "],\n  \"sourcesContent\": [";
    // Readers of a source map pair contents with sources by index, so both spans must be in the
    // same order.
    for (size_t i = 0; i < contents.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        append_json_string(out, contents[i]);
    }
    out += "\n  ],\n  \"mappings\": \"";
    return out;
}

std::string map_document_suffix(std::string_view debug_id)
{
    // With no debug id the key is left out rather than written empty.
    if (debug_id.empty())
        return "\",\n  \"names\": []\n}";
    return "\",\n  \"debugId\": \"" + std::string(debug_id) + "\",\n  \"names\": []\n}";
}

std::string source_mapping_url_comment_inline(std::string_view document, std::string_view debug_id)
{
    std::string encoded(base64::encoded_len(base64::standard, document.size()), '\0');
    std::string_view written = base64::encode(base64::standard, encoded, document);
    return "//# sourceMappingURL=data:application/json;base64," + std::string(written) + debug_id_comment(debug_id);
}

std::string source_mapping_url_comment_external(std::string_view map_file_name, std::string_view debug_id)
{
    return "//# sourceMappingURL=" + std::string(map_file_name) + debug_id_comment(debug_id);
}

} // namespace kiv::sourcemap
