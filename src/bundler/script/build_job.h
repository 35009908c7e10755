#pragma once
// `Kiv.build`: registers the namespace function. Engine-facing.

#include <memory>

#include "bundler/plugin_host.h"

namespace kiv::bundler_script {

// At start-up, before the first global object: the `build` row of the namespace and the plugin
// object's answer callbacks.
void register_kiv_build();

// For a build without a script VM of its own (the `build` command): macro calls run in a VM of a
// thread of their own, made when the first call is met. The runtime must be initialised (on the
// main thread) before the build starts. The thread and its VM last as long as the process.
std::unique_ptr<bundler::MacroHost> make_macro_thread_host();

} // namespace kiv::bundler_script
