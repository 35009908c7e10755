/*
 * Checks the order in which the install cache directory is chosen: the cache variable as it
 * stands, then a path below HOME, then a relative fallback.
 */
#include <gtest/gtest.h>

#include "package_manager/install_cache_dir.h"
#include "sys/env_map.h"

namespace kiv {
namespace {

TEST(InstallCacheDir, Rules)
{
    struct Case {
        const char* cache;  // null: unset
        const char* home;   // null: unset
        const char* result;
    } cases[] = {
        {"/tmp/c", "/Users/a", "/tmp/c"},
        {"", "/Users/a", ""},
        {nullptr, "/Users/a", "/Users/a/.kiv/install/cache"},
        {nullptr, "", "/.kiv/install/cache"},
        {nullptr, nullptr, ".kiv-cache"},
    };
    for (const Case& c : cases) {
        // A new map for each row leaves null entries truly absent, which is not the same as set to
        // nothing.
        EnvMap environment;
        if (c.cache)
            environment.put("KIV_INSTALL_CACHE_DIR", c.cache);
        if (c.home)
            environment.put("HOME", c.home);
        EXPECT_EQ(install_cache_dir(environment), c.result);
    }
}

} // namespace
} // namespace kiv
