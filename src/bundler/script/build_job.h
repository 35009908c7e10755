#pragma once
// `Kiv.build`: registers the namespace function. Engine-facing.

namespace kiv::bundler_script {

// At start-up, before the first global object: the `build` row of the namespace and the plugin
// object's answer callbacks.
void register_kiv_build();

} // namespace kiv::bundler_script
