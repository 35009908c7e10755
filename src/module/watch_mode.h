#pragma once
// The module loader's side of `--watch` and `--hot`: starts the resolver's reloader for a run and
// adds each file the run loads to its file watcher. The VM reaches both through its hooks
// (`VirtualMachine::enable_reloader`, `watch_file`), which this file installs. Engine-free.

#include <string_view>

namespace kiv {
class VirtualMachine;
}

namespace kiv::module_loader {

// Adds a file that was read for a module to the run's watcher, when there is one: absolute paths
// outside node_modules only. False when it is not watched.
bool watch_loaded_file(VirtualMachine& vm, std::string_view path);

}  // namespace kiv::module_loader
