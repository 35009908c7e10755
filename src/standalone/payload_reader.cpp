#include "standalone/payload_reader.h"

#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include "startup/stdio_guard.h"
#include "toolchain/sourcemap/internal_source_map.h"

namespace kiv::standalone {

namespace {

constexpr std::string_view corrupted_entry = "Corrupted module graph: entry point ID is greater than module list count";
constexpr std::string_view corrupted_slices = "Corrupted module graph: a module lies outside the payload";

std::string_view view(std::span<const uint8_t> bytes, Slice slice)
{
    if (slice.length == 0)
        return {};
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + slice.offset, slice.length);
}

bool inside(Slice slice, uint64_t limit) { return uint64_t(slice.offset) + slice.length <= limit; }

// The file bytes behind the block: a copy cut short maps pages past the file's end, which fault
// when touched, so the block's extent is checked against the file before any byte is read.
bool block_backed_by_file(const uint8_t* block, uint64_t length)
{
    struct Extent {
        uintptr_t start;
        uint64_t length;
        uint64_t file_end = 0;
        bool found = false;
    } extent {reinterpret_cast<uintptr_t>(block), length};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* wanted = static_cast<Extent*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                uintptr_t start = info->dlpi_addr + header.p_vaddr;
                if (header.p_type != PT_LOAD || wanted->start < start || wanted->start >= start + header.p_filesz)
                    continue;
                wanted->file_end = header.p_offset + (wanted->start - start) + wanted->length;
                wanted->found = wanted->start + wanted->length <= start + header.p_filesz;
                return 1;
            }
            return 0;
        },
        &extent);
    if (!extent.found)
        return false;
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // nothing to compare with: the loader mapped it, so trust it
    struct stat info {};
    bool ok = ::fstat(fd, &info) != 0 || uint64_t(info.st_size) >= extent.file_end;
    ::close(fd);
    return ok;
}

std::once_flag graph_once;
const ModuleGraph* process_graph = nullptr;
std::string process_damage;

} // namespace

ModuleGraph::ParseResult ModuleGraph::parse(std::span<const uint8_t> payload)
{
    const uint64_t length = payload.size();
    if (length < payload_tail_size)
        return None {};
    if (std::string_view(reinterpret_cast<const char*>(payload.data()) + length - 16, 16) != trailer)
        return None {};
    OffsetsRecord offsets = decode_offsets_record(payload.data() + length - payload_tail_size);
    const size_t count = offsets.modules.length / module_record_size;
    if (offsets.entry_point_id >= count)
        return std::string(corrupted_entry);
    const uint64_t limit = offsets.byte_count;
    if (limit != length - payload_tail_size || !inside(offsets.modules, limit) || !inside(offsets.compile_exec_argv, limit))
        return std::string(corrupted_slices);

    ModuleGraph graph;
    graph.bytes_ = payload.first(size_t(limit));
    graph.entry_point_id_ = offsets.entry_point_id;
    graph.flags_ = offsets.flags;
    graph.exec_argv_ = view(payload, offsets.compile_exec_argv);
    graph.files_.reserve(count);
    graph.index_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ModuleRecord record = decode_module_record(payload.data() + offsets.modules.offset + i * module_record_size);
        for (Slice slice : {record.name, record.contents, record.sourcemap, record.bytecode, record.module_info, record.bytecode_origin_path})
            if (!inside(slice, limit))
                return std::string(corrupted_slices);
        if (record.name.length == 0)
            return std::string(corrupted_slices);
        EmbeddedFile file {view(payload, record.name), view(payload, record.contents), view(payload, record.sourcemap),
                           view(payload, record.bytecode), view(payload, record.module_info),
                           view(payload, record.bytecode_origin_path), record.encoding, record.loader,
                           record.module_format, uint8_t(record.side & 1)};
        // A repeated name keeps its first place and takes the later record's values.
        auto [at, added] = graph.index_.try_emplace(file.name, uint32_t(graph.files_.size()));
        if (added)
            graph.files_.push_back(file);
        else
            graph.files_[at->second] = file;
    }
    if (graph.files_.size() != count) {
        // The entry names a record; with duplicates folded its place is that record's name's.
        ModuleRecord entry = decode_module_record(payload.data() + offsets.modules.offset + offsets.entry_point_id * module_record_size);
        graph.entry_point_id_ = graph.index_[view(payload, entry.name)];
    }
    return graph;
}

const ModuleGraph* ModuleGraph::from_executable(std::string& damage)
{
    std::call_once(graph_once, [] {
        const auto* block = static_cast<const uint8_t*>(Kiv__standaloneSection());
        if (!block)
            return;
        const uint64_t length = read_u64(block);
        if (length == 0)
            return;
        if (length < payload_tail_size || !block_backed_by_file(block, length + 8)) {
            process_damage = "the executable is shorter than the application it carries (was it cut short while copying?)";
            return;
        }
        ParseResult parsed = parse(std::span<const uint8_t>(block + 8, size_t(length)));
        if (auto* graph = std::get_if<ModuleGraph>(&parsed))
            process_graph = new ModuleGraph(std::move(*graph));
        else if (auto* message = std::get_if<std::string>(&parsed))
            process_damage = std::move(*message);
        else
            // A block was placed, so a missing trailer is damage, not the plain runtime.
            process_damage = "the application this executable carries has no valid trailer";
    });
    damage = process_damage;
    return process_graph;
}

const ModuleGraph* ModuleGraph::installed() { return process_graph; }

const EmbeddedFile* ModuleGraph::find(std::string_view name) const
{
    auto at = index_.find(name);
    return at == index_.end() ? nullptr : &files_[at->second];
}

const EmbeddedFile* ModuleGraph::find_virtual(std::string_view path) const
{
    if (path.size() < virtual_prefix.size() || !path.starts_with(virtual_prefix))
        return nullptr;
    return find(path);
}

std::optional<EmbeddedSourceMap> EmbeddedSourceMap::read(std::string_view stored)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(stored.data());
    const uint64_t total = stored.size();
    if (total < 8)
        return std::nullopt;
    const uint64_t count = read_u32(bytes), map_length = read_u32(bytes + 4);
    const uint64_t tables = 8 + 16 * count;
    if (total < tables || map_length < 32 || map_length > total - tables)
        return std::nullopt;
    std::span<const uint8_t> blob(bytes + tables, size_t(map_length));
    if (read_u64(blob.data()) != map_length || !sourcemap::InternalSourceMap::valid(blob))
        return std::nullopt;
    EmbeddedSourceMap map;
    map.mappings = blob;
    map.sources.reserve(size_t(count));
    map.compressed_contents.reserve(size_t(count));
    for (uint64_t i = 0; i < 2 * count; ++i) {
        Slice slice {read_u32(bytes + 8 + 8 * i), read_u32(bytes + 12 + 8 * i)};
        if (!inside(slice, total))
            return std::nullopt;
        std::string_view text = stored.substr(slice.offset, slice.length);
        (i < count ? map.sources : map.compressed_contents).push_back(text);
    }
    return map;
}

std::optional<std::string> EmbeddedSourceMap::source_contents(size_t index) const
{
    if (index >= compressed_contents.size())
        return std::nullopt;
    std::string_view compressed = compressed_contents[index];
    unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (1ull << 31))
        return std::nullopt;
    std::string text(size_t(size), '\0');
    size_t written = ZSTD_decompress(text.data(), text.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(written))
        return std::nullopt;
    text.resize(written);
    return text;
}

} // namespace kiv::standalone
