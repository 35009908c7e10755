#pragma once
// Facts of this build that several layers print: the version and the source revision.

#include <string_view>

namespace kiv::build_facts {

#ifndef KIV_REVISION
#define KIV_REVISION "0000000000000000000000000000000000000000"
#endif
inline constexpr std::string_view version = KIV_VERSION;
inline constexpr std::string_view version_full = KIV_VERSION;  // with a pre-release part, when any
inline constexpr std::string_view revision = KIV_REVISION;
// The Node.js version the runtime answers with (`process.version`, `node --version` of a copy named
// node); packages check it to pick code paths.
inline constexpr std::string_view reported_node_version = "v24.3.0";

}  // namespace kiv::build_facts
