/*
 * Serves bytes and stat results from the installed module graph, so callers can answer for
 * embedded paths without a disk file.
 */
#include "node/embedded_files.h"

#include <cstring>
#include <sys/stat.h>

#include "standalone/payload_reader.h"

namespace kiv::node_fs {

std::optional<std::string_view> embedded_file(std::string_view path)
{
    static constexpr std::string_view prefix = "/$kivfs/";
    if (!path.starts_with(prefix))
        return std::nullopt;
    const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed();
    const standalone::EmbeddedFile* file = graph ? graph->find_virtual(path) : nullptr;
    if (!file)
        return std::nullopt;
    return file->contents;
}

void embedded_status(size_t size, struct statx& info)
{
    std::memset(&info, 0, sizeof info);
    // The mask marks the basic fields as filled in, so zeroed times read as the epoch and zeroed
    // ids as root.
    info.stx_mask = STATX_BASIC_STATS;
    info.stx_mode = S_IFREG | 0644;
    info.stx_size = size;
}

} // namespace kiv::node_fs
