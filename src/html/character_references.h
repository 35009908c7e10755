#pragma once
// The named character references of the HTML standard, sorted by name (a name ends with ';' when
// the reference needs it), and the characters each stands for as UTF-8.

#include <cstddef>

namespace kiv::html {

struct NamedReference {
    const char* name;
    const char* value;
};

extern const NamedReference named_references[];
extern const size_t named_reference_count;

}  // namespace kiv::html
