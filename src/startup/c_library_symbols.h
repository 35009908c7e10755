#pragma once
// The C library entries handed to C code compiled at run time, which has no C library of its own
// to link against.

#include <cstddef>
#include <span>
#include <string_view>

namespace kiv {

struct CLibrarySymbol {
    std::string_view name;
    void* function;
};

// The 25 entries, in a fixed order. The formatted-output entries flush the stream they wrote to
// before they return, so compiled code's output interleaves correctly with the runtime's own.
std::span<const CLibrarySymbol> std_c_symbols();

}
