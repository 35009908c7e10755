#pragma once
// The one process-wide decision whether platform tracing is on, and the log handle traced code
// would use. Code that wants to trace an operation asks tracing::enabled() at its start.
//
// Linux has no unified logging system, so the handle is never created there: tracing::requested()
// still reports what the environment asked for, while tracing::enabled() stays false.

#include <atomic>
#include <string_view>
#include <optional>

namespace kiv::tracing {

inline std::atomic<bool> on{false};
inline std::atomic<void*> log_handle{nullptr};

// Runs the switch decision once per process, then answers the switch.
bool enabled();

// Whether DYLD_ROOT_PATH (set to anything, also empty) or a true KIV_INSTRUMENTS asked for tracing;
// taken by the same one-time decision.
bool requested();

// The cached DYLD_ROOT_PATH, read once with getenv.
std::optional<std::string_view> dyld_root_path();

} // namespace kiv::tracing
