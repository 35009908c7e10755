#pragma once
// The folder in which downloaded artefacts are cached between runs.

#include <string>

namespace kiv {

class EnvMap;

// KIV_INSTALL_CACHE_DIR when set (even empty), else $HOME/.kiv/install/cache, else ".kiv-cache".
// Read from the environment map at each call.
std::string install_cache_dir(const EnvMap& environment);
std::string install_cache_dir();

} // namespace kiv
