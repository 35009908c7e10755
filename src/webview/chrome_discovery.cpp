// Chrome discovery: DevToolsActivePort files, the executable search and the launch arguments.

#include "webview/chrome_discovery.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "sys/dir_iterator.h"
#include "sys/file_helpers.h"
#include "sys/syscalls.h"
#include "sys/which.h"

namespace kiv::webview {

namespace {

#if defined(__APPLE__)
constexpr std::array<std::string_view, 6> active_ports = {
    "Library/Application Support/Google/Chrome/DevToolsActivePort",
    "Library/Application Support/Google/Chrome Canary/DevToolsActivePort",
    "Library/Application Support/Google/Chrome Beta/DevToolsActivePort",
    "Library/Application Support/Chromium/DevToolsActivePort",
    "Library/Application Support/BraveSoftware/Brave-Browser/DevToolsActivePort",
    "Library/Application Support/Microsoft Edge/DevToolsActivePort",
};
constexpr std::string_view headless_cache = "Library/Caches/ms-playwright";
constexpr std::string_view headless_executable = "chrome-headless-shell-mac-arm64/chrome-headless-shell";
#else
// The same browsers' profile folders on Linux.
constexpr std::array<std::string_view, 6> active_ports = {
    ".config/google-chrome/DevToolsActivePort",
    ".config/google-chrome-unstable/DevToolsActivePort",
    ".config/google-chrome-beta/DevToolsActivePort",
    ".config/chromium/DevToolsActivePort",
    ".config/BraveSoftware/Brave-Browser/DevToolsActivePort",
    ".config/microsoft-edge/DevToolsActivePort",
};
constexpr std::string_view headless_cache = ".cache/ms-playwright";
constexpr std::string_view headless_executable = "chrome-headless-shell-linux64/chrome-headless-shell";
#endif

constexpr std::array<std::string_view, 7> path_names = {
    "google-chrome-stable", "google-chrome", "chromium-browser", "chromium", "brave-browser", "microsoft-edge", "chrome",
};

constexpr std::array<std::string_view, 5> bundles = {
    "Google Chrome.app/Contents/MacOS/Google Chrome",
    "Google Chrome Canary.app/Contents/MacOS/Google Chrome Canary",
    "Chromium.app/Contents/MacOS/Chromium",
    "Brave Browser.app/Contents/MacOS/Brave Browser",
    "Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
};

constexpr std::array<std::string_view, 16> fixed_arguments = {
    "--remote-debugging-pipe",
    "--headless",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-gpu",
    "--disable-extensions",
    "--disable-background-networking",
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding",
    "--disable-ipc-flooding-protection",
    "--no-startup-window",
    // The network may be closed: no component or sync traffic at start.
    "--disable-component-update",
    "--disable-sync",
    // History moves end with a load event only when pages are not restored from the cache.
    "--disable-back-forward-cache",
    // A screenshot otherwise waits for the next frames of a 60 Hz clock that nothing displays.
    "--disable-frame-rate-limit",
};

constexpr std::string_view headless_prefix = "chromium_headless_shell-";

std::string_view trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

std::string joined(std::string_view a, std::string_view b)
{
    std::string out;
    out.reserve(a.size() + b.size() + 1);
    out.append(a);
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    out.append(b);
    return out;
}

bool executable(const std::string& path) { return which_detail::is_executable_file(path.c_str()); }

std::optional<std::string> from_headless_cache(std::string_view home)
{
    const std::string cache = joined(home, headless_cache);
    Maybe<Fd> dir = sys::open_dir(cache);
    if (!dir)
        return std::nullopt;
    // Entry names live in the iterator's buffer only until the next call: keep the best one.
    DirIterator iterator;
    uint32_t best_revision = 0;
    char best_name[65] = {};
    while (true) {
        Maybe<std::optional<DirEntry>> entry = iterator.next(*dir);
        if (!entry || !*entry)
            break;
        const DirEntry& found = **entry;
        if (found.kind != EntryKind::directory && found.kind != EntryKind::sym_link && found.kind != EntryKind::unknown)
            continue;
        std::string_view name = found.name;
        std::optional<CacheEntry> candidate = best_headless_shell(std::span<const std::string_view>(&name, 1));
        if (!candidate || candidate->revision <= best_revision)
            continue;
        best_revision = candidate->revision;
        size_t kept = std::min<size_t>(name.size(), 64);
        std::memcpy(best_name, name.data(), kept);
        best_name[kept] = 0;
    }
    (void)sys::close(*dir);
    if (!best_revision)
        return std::nullopt;
    std::string path = joined(joined(cache, best_name), headless_executable);
    if (!executable(path))
        return std::nullopt;
    return path;
}

}  // namespace

std::optional<int64_t> parse_decimal(std::string_view text)
{
    size_t index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        negative = text[index] == '-';
        index++;
    }
    if (index == text.size())
        return std::nullopt;
    int64_t value = 0;
    bool last_was_digit = false;
    for (; index < text.size(); index++) {
        char c = text[index];
        if (c == '_') {
            if (!last_was_digit)
                return std::nullopt;
            last_was_digit = false;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
        last_was_digit = true;
    }
    if (!last_was_digit)
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<ActivePort> parse_active_port(std::string_view text)
{
    size_t first_break = text.find('\n');
    if (first_break == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(first_break + 1);
    std::string_view port_line = trim(text.substr(0, first_break));
    std::string_view path_line = trim(rest.substr(0, rest.find('\n')));
    std::optional<int64_t> port = parse_decimal(port_line);
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    if (path_line.empty() || path_line[0] != '/')
        return std::nullopt;
    return ActivePort { static_cast<uint16_t>(*port), path_line };
}

std::span<const std::string_view> active_port_locations() { return active_ports; }

size_t detect_running_chrome(std::string_view home, std::span<char> buffer)
{
    if (home.empty())
        return 0;
    for (std::string_view location : active_ports) {
        Maybe<std::string> text = sys::read_file_at(fd_none, joined(home, location));
        if (!text)
            continue;
        std::optional<ActivePort> found = parse_active_port(*text);
        if (!found)
            continue;
        char port[8];
        int port_length = std::snprintf(port, sizeof port, "%u", found->port);
        constexpr std::string_view scheme = "ws://127.0.0.1:";
        size_t length = scheme.size() + size_t(port_length) + found->path.size();
        if (length > buffer.size())
            return 0;
        char* out = buffer.data();
        std::memcpy(out, scheme.data(), scheme.size());
        std::memcpy(out + scheme.size(), port, size_t(port_length));
        std::memcpy(out + scheme.size() + size_t(port_length), found->path.data(), found->path.size());
        return length;
    }
    return 0;
}

std::optional<CacheEntry> best_headless_shell(std::span<const std::string_view> names)
{
    std::optional<CacheEntry> best;
    for (std::string_view name : names) {
        if (name.size() <= headless_prefix.size() || !name.starts_with(headless_prefix))
            continue;
        std::optional<int64_t> revision = parse_decimal(name.substr(headless_prefix.size()));
        if (!revision || *revision > INT64_C(0xffffffff))
            continue;
        uint32_t value = *revision < 0 ? 0 : static_cast<uint32_t>(*revision);
        if (value > 0 && (!best || value > best->revision))
            best = CacheEntry { value, name };
    }
    return best;
}

std::optional<std::string> find_chrome_executable(const ExecutableSearch& search)
{
    if (!search.explicit_path.empty())
        return std::string(search.explicit_path);
    if (search.has_chrome_path)
        return std::string(search.chrome_path);
    std::array<char, sys::path_max> buffer;
    for (std::string_view name : path_names) {
        if (std::optional<std::string_view> found = which(buffer, search.search_path, {}, name))
            return std::string(*found);
    }
    for (std::string_view bundle : bundles) {
        std::string system_wide = joined("/Applications", bundle);
        if (executable(system_wide))
            return system_wide;
        if (!search.home.empty()) {
            std::string own = joined(joined(search.home, "Applications"), bundle);
            if (executable(own))
                return own;
        }
    }
    if (!search.home.empty())
        return from_headless_cache(search.home);
    return std::nullopt;
}

std::span<const std::string_view> chrome_fixed_arguments() { return fixed_arguments; }

}  // namespace kiv::webview
