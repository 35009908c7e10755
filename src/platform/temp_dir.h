#pragma once
// The temporary directory used when no environment variable names one. Darwin's is /private/tmp
// (what /tmp links to there); Linux has /tmp itself.

#include <string_view>

namespace kiv::plat {

inline constexpr std::string_view default_tmpdir = "/tmp";

} // namespace kiv::plat
