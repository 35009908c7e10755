#pragma once
// Finding a Chrome to drive: the debugger address of one that already runs (its DevToolsActivePort
// file), or an executable to launch (an explicit path, KIV_CHROME_PATH, the usual names on PATH,
// application bundles, the headless-shell cache), and the fixed arguments of a launch with the
// DevTools pipe on descriptors 3 and 4. Engine-free; reads the environment it is given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv::webview {

// A decimal number as the discovery files write it: an optional sign, digits, '_' only between
// digits. Nothing for anything else.
std::optional<int64_t> parse_decimal(std::string_view text);

// The port and target path of a DevToolsActivePort text (port line, path line starting "/").
struct ActivePort {
    uint16_t port = 0;
    std::string_view path;
};
std::optional<ActivePort> parse_active_port(std::string_view text);

// The DevToolsActivePort files tried, relative to the home directory, in order.
std::span<const std::string_view> active_port_locations();

// Writes "ws://127.0.0.1:<port><path>" of the first valid file under `home` into `buffer` and
// returns its length; 0 when there is none, or when the first valid one does not fit.
size_t detect_running_chrome(std::string_view home, std::span<char> buffer);

// Where the launch looks for an executable; empty members are absent.
struct ExecutableSearch {
    std::string_view explicit_path;    // backend.path
    bool has_chrome_path = false;      // KIV_CHROME_PATH is set (also when empty)
    std::string_view chrome_path;
    std::string_view search_path;      // PATH
    std::string_view home;             // HOME
};
// The executable to launch, or nothing. An explicit path or KIV_CHROME_PATH is taken as given
// (the spawn reports it when it cannot run); the other sources need an executable file.
std::optional<std::string> find_chrome_executable(const ExecutableSearch& search);

// The highest revision of the headless-shell cache's "chromium_headless_shell-<n>" entries among
// `names`, with its name; nothing when none counts.
struct CacheEntry {
    uint32_t revision = 0;
    std::string_view name;
};
std::optional<CacheEntry> best_headless_shell(std::span<const std::string_view> names);

// The arguments after the executable and the profile argument, in order.
std::span<const std::string_view> chrome_fixed_arguments();

}  // namespace kiv::webview
