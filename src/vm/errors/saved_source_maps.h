#pragma once
// The per-VM store of source maps, keyed by the path of the module they describe. Entries arrive
// raw (the transpiler's mapping output or one of the stored map forms) and are parsed on first
// lookup by the reader of their kind; the parsed, counted map then replaces the raw entry.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/byte_list.h"

namespace JSC {
class JSGlobalObject;
class VM;
}

namespace kiv::errors {

// One mapping of a generated position to the authored source (zero-based).
struct SourceMapping {
    int32_t original_line = 0;
    int32_t original_column = 0;
    int32_t source_index = -1;
};

// A zero-based place in the generated text.
struct GeneratedPlace {
    int32_t line = 0;
    int32_t column = 0;
};

// A parsed, reference-counted source map. The source-map reader makes its concrete form.
class ParsedSourceMap {
public:
    virtual ~ParsedSourceMap() = default;
    virtual std::optional<SourceMapping> find(int32_t line, int32_t column) const = 0;
    // The name of an authored source; empty when the map names none.
    virtual std::string source_name(int32_t source_index) const = 0;
    // The authored text of a source when the map carries it.
    virtual std::optional<std::string> source_contents(int32_t source_index) const = 0;
    // The generated place of the first authored place at or after (line, column) of the map's
    // first source, for a debugger's breakpoint; none when the map cannot be searched that way.
    virtual std::optional<GeneratedPlace> generated_at_or_after(int32_t, int32_t) const { return std::nullopt; }
    // The mappings as a version-3 "mappings" text, for a front end that reads the map itself;
    // none when this form cannot give them.
    virtual std::optional<std::string> mappings_text() const { return std::nullopt; }

    void ref() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void deref()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<uint32_t> m_refs {1};
};

// Entry kinds, as stored in the top 15 bits of the entry word.
enum class SourceMapKind : uint16_t {
    Mappings = 1020,  // the transpiler's mapping output (an owned buffer)
    InternalSourceMap = 1021,
    StoredFormB = 1022,
    StoredFormC = 1023,
    Parsed = 1024,
};

// Turns a raw entry of one kind into a parsed map (one reference for the caller), or null when it
// cannot; `free_raw` releases a raw entry of that kind. For the transpiler's mapping output (a
// `std::string*`) a successful parse takes the buffer over. The transpiler's output and compact blobs
// (a `ByteList*`) are read by the toolchain's source-map code unless another reader is registered.
struct SourceMapReader {
    ParsedSourceMap* (*parse)(void* raw, std::string_view path) = nullptr;
    void (*free_raw)(void* raw) = nullptr;
};
// The readers are process-wide; the one replaced is returned, so that a caller that installs its own
// for a while can put it back.
SourceMapReader set_source_map_reader(SourceMapKind kind, const SourceMapReader& reader);

// The transpiler's mapping output of a module left where it is stored (the transpiler cache file),
// read when a stack of that module is first remapped. Most modules never need their map, so a run
// neither reads nor keeps it.
class DeferredMappings {
public:
    virtual ~DeferredMappings() = default;
    // The mapping output; none when it can no longer be read as it was (the module then stays
    // unmapped).
    virtual std::optional<std::string> load() const = 0;
};

class SavedSourceMap {
public:
    static constexpr uint64_t pointer_mask = (1ull << 49) - 1;

    static uint64_t tag(SourceMapKind kind, const void* pointer)
    {
        return (uint64_t(kind) << 49) | (reinterpret_cast<uint64_t>(pointer) & pointer_mask);
    }
    static SourceMapKind kind_of(uint64_t entry) { return SourceMapKind(entry >> 49); }
    static void* pointer_of(uint64_t entry) { return reinterpret_cast<void*>(entry & pointer_mask); }

    SavedSourceMap() = default;
    ~SavedSourceMap();
    SavedSourceMap(const SavedSourceMap&) = delete;
    SavedSourceMap& operator=(const SavedSourceMap&) = delete;

    // The store of a VM, made on first use and kept until `forget` (the VM's teardown).
    static SavedSourceMap& of(JSC::VM& vm);
    static void forget(JSC::VM& vm);

    // Inserts or replaces; a replaced entry is released by its kind.
    void put(std::string_view path, uint64_t entry);
    // A transpiler output: the buffer is adopted (an existing entry wins when the buffer's header
    // says so, see the .cpp).
    void put_mappings(std::string_view path, std::string&& mappings);
    // A finished compact blob of the module's mappings.
    void put_blob(std::string_view path, ByteList&& blob);
    // Mappings read on first lookup (an entry of kind StoredFormB).
    void put_deferred_mappings(std::string_view path, std::unique_ptr<DeferredMappings> mappings);
    // Moves this store's entry of `path` into `into`, as the put that made it would have put it
    // there (a store that stages the maps of work whose result may be dropped). False when there
    // is none.
    bool move_to(std::string_view path, SavedSourceMap& into);
    // A parsed map with one new reference, or null.
    ParsedSourceMap* get(std::string_view path);
    // Whether the path has a map (not yet parsed, perhaps), without reading it.
    bool has_map(std::string_view path);
    // As `get`; a path with no entry is looked for once, as a file on disk: its "sourceMappingURL"
    // comment, then "<path>.map". The answer, a map or none, is kept.
    ParsedSourceMap* get_or_load(std::string_view path);
    // Removes the path's entry of `kind` pointing at `owner` (or a parsed map made from it).
    void remove_if_owned(std::string_view path, SourceMapKind kind, const void* owner);
    size_t size();

private:
    void release(uint64_t entry);

    struct Slot {
        uint64_t entry = 0;
        // For a parsed map: the raw pointer it was made from, for remove_if_owned.
        const void* made_from = nullptr;
    };
    std::unordered_map<uint64_t, Slot> m_map;
    std::mutex m_lock;
};

struct MappedPosition {
    int32_t line = 0;
    int32_t column = 0;
    std::string source_name;
    std::optional<std::string> source_contents;
};
// A zero-based generated position of `url` mapped through the VM's saved source maps.
std::optional<MappedPosition> remap_position(JSC::JSGlobalObject* global, const std::string& url, int32_t line, int32_t column,
    bool with_source_contents);

}  // namespace kiv::errors
