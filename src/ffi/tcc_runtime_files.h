#pragma once
// TinyCC's runtime helpers (libtcc1.a) and its own headers (include/*.h), embedded from the tcc
// package at build time (src/ffi/CMakeLists.txt), so `cc` needs no tcc package at run time.

#include <cstddef>
#include <span>

namespace kiv::ffi {

struct TccRuntimeFile {
    const char* name;  // relative to TinyCC's library folder
    const unsigned char* bytes;
    size_t size;
};

std::span<const TccRuntimeFile> tcc_runtime_files();

}  // namespace kiv::ffi
