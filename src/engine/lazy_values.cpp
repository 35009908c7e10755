/*
 * Expands lazy_values.def into a compile-time table of number ranges, proves the ranges disjoint
 * during the build, and finds a slot's name by scanning that table.
 */
#include "engine/lazy_values.h"

namespace kiv::lazy_value {

namespace {

struct Row {
    const char* name;
    unsigned first;
    unsigned count;
};

constexpr Row rows[] = {
#define KIV_LAZY_VALUE(name, number) { #name, number, 1 },
#define KIV_LAZY_VALUE_RANGE(name, first, count) { #name, first, count },
#include "engine/lazy_values.def"
#undef KIV_LAZY_VALUE
#undef KIV_LAZY_VALUE_RANGE
};

// True when no two rows share a number and every number is below 256 (the global object's slots).
constexpr bool rows_are_disjoint()
{
    bool taken[256] = {};
    for (const Row& row : rows) {
        // Tested before the inner loop so that taken is not indexed past its end: first 250 with
        // count 6 passes, with count 7 it fails.
        if (row.count == 0 || row.first + row.count > 256)
            return false;
        for (unsigned id = row.first; id < row.first + row.count; ++id) {
            if (taken[id])
                return false;
            taken[id] = true;
        }
    }
    return true;
}
static_assert(rows_are_disjoint(), "lazy_values.def gives a slot number twice or one beyond 255");

}  // namespace

const char* name_of(unsigned id)
{
    // The lower bound is tested first, since id - row.first would wrap for a smaller id.
    for (const Row& row : rows)
        if (id >= row.first && id - row.first < row.count)
            return row.name;
    return "";
}

}  // namespace kiv::lazy_value
