#include "cli/engine_services/archive_library.h"

#include <dlfcn.h>

#include <mutex>

namespace kiv::cli {

#define KIV_ARCHIVE_DEFINE(name) decltype(&::name) name = nullptr;
KIV_ARCHIVE_FUNCTIONS(KIV_ARCHIVE_DEFINE)
#undef KIV_ARCHIVE_DEFINE

bool archive_library_loaded()
{
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: the pool's jobs may still be inside it at exit.
        void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        bool all = true;
#define KIV_ARCHIVE_FIND(name) \
    name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    all = all && name;
        KIV_ARCHIVE_FUNCTIONS(KIV_ARCHIVE_FIND)
#undef KIV_ARCHIVE_FIND
        loaded = all;
    });
    return loaded;
}

}  // namespace kiv::cli
