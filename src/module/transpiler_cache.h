#pragma once
// The on-disk cache of runtime-transpiled files: one file per distinct source content, named by the
// content hash, holding the printed output, the module information and, for the few files whose
// mappings cannot be printed again from their text later (module_source.cpp), the source-map
// mappings, so a later load of the same text skips parsing and printing. Files under 4,096 bytes
// are never cached. Safe to use from worker-pool threads (the cache directory is per thread).
//
// An entry is invalidated by its own header: a changed source gives another name, a changed parse
// option another features hash, a damaged or older-format file fails its checks and is deleted by
// the first reader that meets it.
//
// The engine's compiled code of the output may follow the entry in the same file (added by a later
// run, see bytecode_cache.h): after the module information comes a 32-byte descriptor (a marker, the
// engine build, the code's length and checksum, see code_checksum.h), then zeros up to the next multiple of 4,096
// bytes, then the code, which ends the file. The code is mapped, not read, while the file is open for
// its entry; a descriptor or code that does not check out only leaves the code out. For require() a
// CommonJS entry with code is mapped whole instead: header, output and code come from the one mapping
// (the same checks), and the output is used where it lies.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sys/any_error.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"

#include "module/mapped_code.h"

namespace kiv {
namespace logger {
struct Source;
}
namespace parser {
struct ParserOptions;
}
namespace errors {
class SavedSourceMap;
}

namespace module_loader {

// How the output bytes of an entry are stored.
enum class CacheOutputEncoding : uint8_t { utf8 = 1, utf16 = 2, latin1 = 3 };

// The file header: little-endian fields without gaps.
struct RuntimeTranspilerCacheMetadata {
    // Raised whenever the printed output for the same input can change, so no older build's output is
    // served.
    static constexpr uint32_t cache_version = 26;
    static constexpr size_t size = 102;
    // The header is read with one read of twice its size.
    static constexpr size_t read_size = 204;

    uint32_t cache_version_value = cache_version;
    uint8_t module_type = 1; // 1 ES module, 2 CommonJS
    uint8_t output_encoding = uint8_t(CacheOutputEncoding::utf8);
    uint64_t features_hash = 0;
    uint64_t input_byte_length = 0;
    uint64_t input_hash = 0;
    uint64_t output_byte_offset = size;
    uint64_t output_byte_length = 0;
    uint64_t output_hash = 0;
    uint64_t sourcemap_byte_offset = 0;
    uint64_t sourcemap_byte_length = 0;
    uint64_t sourcemap_hash = 0;
    uint64_t module_info_byte_offset = 0;
    uint64_t module_info_byte_length = 0;
    uint64_t module_info_hash = 0;

    // Writes the 102 header bytes into `out`; "NoSpaceLeft" when it is too small.
    AnyErrorCode encode(std::span<char> out) const;
    // Reads the header fields in order: "EndOfStream" when the bytes end inside a field,
    // "StaleCache" for another version, "InvalidModuleType", "UnknownEncoding".
    AnyErrorCode decode(std::string_view bytes);
};

// The compiled-code section that may end a cache file.
struct CompiledCodeSection {
    static constexpr uint64_t marker = 0x3165646f6376696bull; // "kivcode1"
    static constexpr size_t descriptor_size = 32;
    static constexpr uint64_t alignment = 4096;

    // Where the descriptor of an entry's code goes: right after its module information.
    static uint64_t descriptor_offset(const RuntimeTranspilerCacheMetadata& meta)
    {
        return meta.module_info_byte_offset + meta.module_info_byte_length;
    }
    // Where the code starts: the first multiple of the alignment after the descriptor.
    static uint64_t code_offset(const RuntimeTranspilerCacheMetadata& meta)
    {
        uint64_t end = descriptor_offset(meta) + descriptor_size;
        return (end + alignment - 1) / alignment * alignment;
    }
};

// One decoded cache file.
struct RuntimeTranspilerCacheEntry {
    RuntimeTranspilerCacheMetadata metadata;
    std::string output_code; // UTF-8 whatever the stored encoding
    std::string source_map;  // the mappings text of the printed output
    std::string module_info; // serialized module information, empty for none
    // The engine's compiled code of the output when the file carries code of this engine build.
    std::shared_ptr<MappedCode> compiled_code;
    // A CommonJS entry with code read through one mapping of its file (RuntimeTranspilerCache::
    // map_whole_file): the output stays there (`output_code` is empty).
    std::shared_ptr<MappedText> output_mapping;
    // An entry with code leaves its mappings in the file (`source_map` stays empty): they are read
    // from `file_path` only when a stack of the module is remapped.
    bool source_map_in_file = false;
    std::string file_path;

    bool is_commonjs() const { return metadata.module_type == 2; }
};

// The cache record of one transpilation; made empty for every transpiled file.
struct RuntimeTranspilerCache {
    // Sources shorter than this are never cached.
    static constexpr size_t minimum_source_length = 4096;
    // A record with this mode never reads or writes the disk; the printed bytes go to `output_copy`.
    static constexpr uint8_t mode_no_disk = 255;

    std::optional<uint64_t> input_hash;
    std::optional<uint64_t> input_byte_length;
    std::optional<uint64_t> features_hash;
    std::unique_ptr<RuntimeTranspilerCacheEntry> entry;
    std::string output_copy;
    uint8_t mode = 0;
    // Set by the parse: the exports kind (1 CommonJS).
    uint8_t module_type = 0;
    // The caller takes a CommonJS entry's output as a mapping of its file (`output_mapping`): such an
    // entry with code of this build is read with one mapping instead of reads, and its text is not
    // copied. Any other entry is read as usual.
    bool map_whole_file = false;

    // Looks the source up; true when the record now holds an entry. Misses of every kind are false:
    // short sources, other namespaces, a disabled cache, no file, or a stale or damaged file (which is
    // deleted). `jsx` says whether the JSX settings enter the features hash.
    bool get(const logger::Source& source, const parser::ParserOptions& options, bool jsx);

    // After printing: stores the output when the record holds an input hash and the cache is on (with
    // mode 255, copies it into `output_copy` instead). Errors are returned for the caller to ignore.
    AnyErrorCode put_printed(std::string_view output, std::string_view source_map, std::string_view module_info);

    // Whether put_printed would write a cache file (an input hash, a disk mode, the cache on).
    bool writes_file() const { return input_hash && mode != mode_no_disk && input_byte_length && features_hash && !is_disabled(); }

    // Whether the cache is off for this process: KIV_RUNTIME_TRANSPILER_CACHE_PATH set to "" or "0",
    // or no cache directory could be chosen.
    static bool is_disabled();

    // Writes "<cache directory>/<16 hex digits>.pile" with a NUL after it into `out` (1,024 bytes or
    // more) and returns it without the NUL; "CacheDisabled" or "NoSpaceLeft".
    static MaybeCode<std::string_view> cache_file_path(uint64_t input_hash, std::span<char> out);

    // Stores one entry: the path is computed, the directory created (0755) when missing.
    static AnyErrorCode put(uint64_t input_byte_length, uint64_t input_hash, uint64_t features_hash,
                            std::string_view source_map, std::string_view module_info, std::string_view output_code,
                            uint8_t module_type, std::span<const uint8_t> compiled_code = {});

    // Writes one cache file named `name` into the open directory `dir`, through a uniquely named
    // temporary file that is moved onto the name when it is complete. `output_code` is UTF-8.
    // `compiled_code`, when given, is the engine's code of the output for this engine build.
    static AnyErrorCode write_cache_file(Fd dir, const char* name, uint64_t input_byte_length, uint64_t input_hash,
                                         uint64_t features_hash, std::string_view source_map,
                                         std::string_view module_info, std::string_view output_code,
                                         uint8_t module_type, std::span<const uint8_t> compiled_code = {});

    // Fills the entry's payload from an open cache file whose header is already decoded (and maps its
    // compiled code when the file carries some that checks out).
    static AnyErrorCode read_payload(RuntimeTranspilerCacheEntry& entry, Fd file);

    // The content hash of every hash of the cache (64-bit final wyhash, seed 0).
    static uint64_t content_hash(std::string_view bytes);

    // Entries found since start (also counted as the "transpiler_cache" feature).
    static uint64_t hit_count();

    // Forgets the environment and directory read so far; for tests that change the environment.
    static void reset_for_testing();
};

struct ResolvedSource;

// Fills a module record from a found entry: its output and CommonJS flag, its mappings saved in
// `maps` (when given) under `path` for stack traces (or, left in the file, a reader of them), and, with `want_module_info`, the stored module
// information of an ES module (the engine then builds the record without parsing; bytes that do not
// decode leave it out and the engine parses).
void apply_cache_entry(RuntimeTranspilerCacheEntry& entry, std::string_view path, errors::SavedSourceMap* maps,
                       ResolvedSource& result, bool want_module_info = false);

} // namespace module_loader
} // namespace kiv
