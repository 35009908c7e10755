#pragma once
// The objects process.binding(name) answers with: 'http_parser' (node/http_parser_binding.h), 'uv',
// 'buffer', 'fs' and 'natives'.
// Engine-facing.

namespace kiv::node {

// Installs process.binding's lookup and the lazy values behind it (once per process).
void register_process_bindings();

}  // namespace kiv::node
