#pragma once
// Finding a file's map on first use for stack traces: its "sourceMappingURL" comment, a map
// registered under its path, or the "<file>.map" beside it. Warns once per failed decode and keeps
// the note about files whose maps are missing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/sourcemap/parsed_source_map.h"

namespace kiv::sourcemap {

// Load modes: 0 the comment then the other places, 1 the comment only, 2 skip the comment.
enum class SourceMapLoadMode : uint8_t { any = 0, comment_only = 1, skip_comment = 2 };

struct LoadResult {
    ParsedSourceMap* map = nullptr; // one reference for the caller
    std::optional<std::string> contents;
};

// The parts of a source the loader reads; engine-free so the VM and the dev server share it.
struct SourceForMaps {
    SourceProviderKind kind = SourceProviderKind::engine;
    const void* provider = nullptr;
    // The source text, 8-bit or UTF-16 (one of them).
    std::string_view text;
    std::u16string_view text_utf16;
    // A map text registered under the path (the module registry's), when there is one.
    std::function<std::optional<std::string>(std::string_view path)> registered_map;
    // The dev server's patch providers carry their own map JSON.
    std::optional<std::string_view> own_map_json;
};

std::optional<LoadResult> load_source_map(const SourceForMaps& source, std::string_view path, SourceMapLoadMode mode,
                                          const SourceMapParseHint& hint);

// The authored text of a frame's source: from the map (reloaded from its provider) or from the file
// the map names. `reload` reloads the map's provider with a source-only hint; may be empty.
std::optional<std::string> source_contents_for_frame(ParsedSourceMap& map, int32_t source_index,
                                                     std::string_view generated_path,
                                                     const std::function<std::optional<LoadResult>(
                                                         SourceMapLoadMode, const SourceMapParseHint&)>& reload);

// "warn: Could not decode sourcemap in '<path>': <error>" on standard error.
void print_decode_warning(std::string_view path, std::string_view error_name);
bool source_map_warning_printed();

struct MissingSourceMapNote {
    static void record(std::string_view path);
    // After an error is printed: names the last file without a map, unless a decode warning was
    // printed in this process.
    static void print();
    static std::optional<std::string> recorded();
};

} // namespace kiv::sourcemap
