#pragma once
// The payload reader: finds the block the running executable carries, checks its trailer, offsets
// and slices, and keeps the process's module graph, a map from virtual path ("/$kivfs/root/app.js")
// to the module's bytes. Everything points into the executable's own mapped pages; nothing of the
// payload is copied.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "resolver/resolver.h"
#include "standalone/payload_format.h"

namespace kiv::standalone {

struct EmbeddedFile {
    std::string_view name; // the virtual path
    std::string_view contents;
    std::string_view sourcemap; // the stored form; empty for none
    std::string_view bytecode;
    std::string_view module_info;
    std::string_view bytecode_origin_path;
    uint8_t encoding = 0;
    uint8_t loader = 0;
    ModuleFormat module_format = ModuleFormat::none;
    uint8_t side = 0;
};

// A stored source map, checked and read in place: the source paths and the mappings blob; each
// source's text is inflated only when asked for.
struct EmbeddedSourceMap {
    std::vector<std::string_view> sources;
    std::span<const uint8_t> mappings; // the runtime's compact blob
    std::vector<std::string_view> compressed_contents;

    // None when the stored bytes do not hold together.
    static std::optional<EmbeddedSourceMap> read(std::string_view stored);
    std::optional<std::string> source_contents(size_t index) const;
};

class ModuleGraph final : public resolver::StandaloneModuleGraph {
public:
    struct None {};
    // The graph, no payload, or the message of a damaged one.
    using ParseResult = std::variant<ModuleGraph, None, std::string>;
    // `payload` is the bytes after the block's u64 length.
    static ParseResult parse(std::span<const uint8_t> payload);

    // The running executable's graph: built on the first call, kept for the process. None for the
    // plain runtime; `damage` gets the message when the carried payload does not hold together.
    static const ModuleGraph* from_executable(std::string& damage);
    // The graph `from_executable` found, or null.
    static const ModuleGraph* installed();

    const EmbeddedFile* find(std::string_view name) const;
    // Only paths under "/$kivfs/" are looked up.
    const EmbeddedFile* find_virtual(std::string_view path) const;
    bool contains(std::string_view path) const override { return find_virtual(path) != nullptr; }
    // The system loads native libraries only from real files: writes the embedded file at `path`
    // to a new file of the temporary folder named after its contents' hash and `extension`, and
    // gives that file's path. None for a path the graph does not carry or when the file cannot be
    // written. Each call makes a new file; the runtime never removes them.
    std::optional<std::string> extract_to_temp_file(std::string_view path, std::string_view extension) const;

    const EmbeddedFile& entry_point() const { return files_[entry_point_id_]; }
    std::span<const EmbeddedFile> files() const { return files_; }
    std::string_view exec_argv() const { return exec_argv_; }
    uint32_t flags() const { return flags_; }
    // The payload's bytes in memory, for handing its pages back once the entry has loaded.
    std::span<const uint8_t> bytes() const { return bytes_; }

    ModuleGraph() = default;
    ModuleGraph(ModuleGraph&&) = default;
    ModuleGraph& operator=(ModuleGraph&&) = default;

private:
    std::vector<EmbeddedFile> files_;
    std::unordered_map<std::string_view, uint32_t> index_;
    std::span<const uint8_t> bytes_;
    uint32_t entry_point_id_ = 0;
    std::string_view exec_argv_;
    uint32_t flags_ = 0;
};

} // namespace kiv::standalone
