#pragma once
// Whether the process runs under continuous integration, and which service it is, from the
// environment; each is worked out once and kept for the process.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli::ci {

// The service's name ("github-actions", "gitlab-ci", ...), or none; none whenever CI is false.
std::optional<std::string_view> detect_ci_vendor();

// " ci/<service>" for a user-agent text under a known service (as npm marks its own), else empty.
std::string agent_suffix();

// CI=true and the like, or a build-number variable, or a known service.
bool is_ci();

// The two decisions over a lookup of their own (for tests; the process uses getenv).
using Lookup = std::optional<std::string_view> (*)(const char* name, void* state);
std::optional<std::string_view> vendor_from(Lookup lookup, void* state);
bool is_ci_from(Lookup lookup, void* state);

} // namespace kiv::cli::ci
