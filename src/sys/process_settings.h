#pragma once
// Process-wide settings that command-line options decide for subsystems below the command line (the
// runtime's process object and Buffer allocator, the TLS root store, the HTTP server and client, the
// transpiler cache, the reloader, the logger). The option reader writes them on the main thread
// before any of those subsystems starts; they read them afterwards.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::process_settings {

// The runtime's process settings.
inline std::atomic<bool> throw_deprecation { false };
inline std::atomic<bool> zero_fill_buffers { false };
inline std::atomic<bool> use_system_ca { false };
inline std::atomic<bool> no_deprecation { false };

// When set, the runtime transpiler cache is neither read nor written (`--define` was given).
inline std::atomic<uint8_t> transpiler_cache_defines_given { 0 };

// A hot or watch reload does not clear the terminal; set once.
inline std::atomic<bool> no_clear_screen { false };

// Largest HTTP header block the server accepts, in bytes.
inline std::atomic<uint64_t> max_http_header_size { 16 * 1024 };

// The level byte read by the resolver, the bundler and the package manager.
inline std::atomic<uint8_t> log_level { 4 };

// `--no-orphans` was given: the event loop's no-orphans mode is to be switched on.
inline std::atomic<bool> no_orphans_requested { false };

// The default User-Agent of HTTP requests; the first setting wins.
bool set_default_user_agent(std::string_view value);
std::optional<std::string> default_user_agent();

// The process title, replaced under its own lock.
void set_process_title(std::string_view title);
std::optional<std::string> process_title();

}
