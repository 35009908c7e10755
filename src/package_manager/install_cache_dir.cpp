/*
 * Picks the cache folder from the first environment variable that is present; presence alone
 * counts, so an empty HOME gives "/.kiv/install/cache".
 */
#include "package_manager/install_cache_dir.h"

#include "sys/env_map.h"

namespace kiv {

std::string install_cache_dir(const EnvMap& environment)
{
    if (auto dir = environment.get("KIV_INSTALL_CACHE_DIR"))
        return std::string(*dir);
    if (auto home = environment.get("HOME")) {
        std::string path(*home);
        path.append("/.kiv/install/cache");
        return path;
    }
    return ".kiv-cache";
}

std::string install_cache_dir() { return install_cache_dir(EnvMap::process()); }

} // namespace kiv
