#pragma once
// The development server's module graph (bundler/incremental_graph.h) as `@lazy(dev_module_graph)`.

namespace kiv::bundler_script {

void register_dev_module_graph();

} // namespace kiv::bundler_script
