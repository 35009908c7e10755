#pragma once
// A parsed version-3 map (from JSON, a data: URL, the transpiler's mappings text or a compact
// blob), shared by reference count between the VM's map table and the objects that hold it, and
// the lookup of the original position of a generated one.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_list.h"
#include "toolchain/sourcemap/mapping_list.h"

namespace kiv::sourcemap {

// What a parse must produce besides the mappings.
struct SourceMapParseHint {
    enum class Kind : uint8_t { mappings_only, source_only, all };
    Kind kind = Kind::mappings_only;
    int32_t source_index = 0; // source_only
    int32_t line = 0;         // all: the position whose source's contents come back
    int32_t column = 0;
    bool include_names = false;

    static SourceMapParseHint source_only(int32_t index) { return {Kind::source_only, index, 0, 0, false}; }
    static SourceMapParseHint all(int32_t line, int32_t column, bool names) { return {Kind::all, 0, line, column, names}; }
};

enum class SourceMapLoadHint : uint8_t { unknown = 0, from_comment = 1, from_map_file = 2 };
enum class SourceProviderKind : uint8_t { engine = 0, server_module = 1, server_patch = 2 };

class ParsedSourceMap;

struct ParseResult {
    ParsedSourceMap* map = nullptr; // one reference for the caller; null on failure or source_only
    std::optional<std::string> contents;
    std::string_view error; // the error name; empty on success
    bool ok() const { return error.empty(); }
};

class ParsedSourceMap {
public:
    MappingList mappings;
    std::vector<std::string> names;
    std::vector<std::string> sources; // as written in "sources"
    uint64_t input_line_count = 2147483647;
    // Bits 0-1 load hint, 2-3 provider kind, 4-63 the provider's address >> 4.
    uint64_t underlying_provider = 0;
    bool is_standalone_module_graph = false;

    static ParsedSourceMap* create() { return new ParsedSourceMap(); }
    // A blob-backed map: the blob is owned, or borrowed when `borrowed` (a standalone payload).
    static ParsedSourceMap* from_blob(ByteList blob);
    static ParsedSourceMap* from_borrowed_blob(std::span<const uint8_t> blob);

    static ParseResult parse_json(std::string_view json, const SourceMapParseHint& hint);
    static ParseResult parse_url(std::string_view url, const SourceMapParseHint& hint);

    MappingLookup find(int32_t line, int32_t column) const;
    bool is_blob_backed() const { return !blob_.empty(); }
    std::span<const uint8_t> blob() const { return blob_; }

    // The path of a source as the generated file's reader should name it: relative paths resolve
    // against the directory of an absolute generated path. Nothing for an index outside `sources`.
    std::optional<std::string> source_name(int32_t source_index, std::string_view generated_path) const;

    void ref() { strong_.fetch_add(1, std::memory_order_relaxed); }
    void deref()
    {
        if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    bool held_once() const { return strong_.load(std::memory_order_acquire) == 1; }

private:
    ParsedSourceMap() = default;
    ~ParsedSourceMap() = default;

    std::atomic<uint32_t> strong_ {1};
    ByteList owned_blob_;
    std::span<const uint8_t> blob_;
};

// The URL of the last "\n//# sourceMappingURL=" comment, to its line's end without trailing
// carriage returns and spaces.
std::optional<std::string_view> find_source_mapping_url(std::string_view text);
std::optional<std::string> find_source_mapping_url_utf16(std::u16string_view text);

// `source_path` against the directory of `generated_path` (an absolute source path stands alone),
// with "." and empty segments dropped and ".." taking the previous one; '\' counts as '/'.
std::string resolve_source_path(std::string_view generated_path, std::string_view source_path);

} // namespace kiv::sourcemap
