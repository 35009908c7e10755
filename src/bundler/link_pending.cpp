// Stands in for the linker until its files arrive: a build ends with a clear error instead of a
// link failure of the executable. Removed when the linker's `link_bundle` is merged.

#include "bundler/output_file.h"

namespace kiv::bundler {

std::expected<std::vector<LinkedChunk>, AnyErrorCode> link_bundle(BundleGraph& graph)
{
    graph.log.add_message(logger::Kind::error, nullptr, {}, "The bundler's linker is not built yet");
    return std::unexpected(AnyError::intern("LinkerNotBuilt"));
}

} // namespace kiv::bundler
