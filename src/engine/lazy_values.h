#pragma once
// The lazy value slots of the global object by name, from lazy_values.def (which says how to add
// one). The build refuses a table that gives a number twice or one beyond the 256 slots.
// Engine-free.

namespace kiv::lazy_value {

#define KIV_LAZY_VALUE(name, number) inline constexpr unsigned name = number;
#define KIV_LAZY_VALUE_RANGE(name, first, count) \
    inline constexpr unsigned name = first;      \
    inline constexpr unsigned name##_count = count;
#include "engine/lazy_values.def"
#undef KIV_LAZY_VALUE
#undef KIV_LAZY_VALUE_RANGE

// The name of the row that holds `id` ("" for a free number).
const char* name_of(unsigned id);

}  // namespace kiv::lazy_value
