#pragma once
// Platform size limits that the path code is built around.

#include <climits>
#include <cstddef>

namespace kiv::plat {

// The longest path the kernel accepts, terminator included (Linux: 4,096). Path buffers hold this many
// bytes, and a path that needs this many or more fails with ENAMETOOLONG.
inline constexpr size_t path_max = PATH_MAX;

} // namespace kiv::plat
