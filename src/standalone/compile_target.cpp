#include "standalone/compile_target.h"

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/build_facts.h"
#include "sys/global.h"
#include "sys/output.h"

namespace kiv {

namespace {

// The public registry, whose packages "@frelt/kiv-<platform>" carry the runtime of each target.
constexpr std::string_view npm_registry = "https://registry.npmjs.org";
constexpr std::string_view executables_docs = "https://kiv.invalid/docs/bundler/executables";
constexpr std::string_view os_names[] = { "darwin", "linux", "freebsd", "windows", "wasm" };
constexpr std::string_view os_defines[] = { "darwin", "linux", "freebsd", "win32", "wasm" };
constexpr std::string_view arch_names[] = { "x64", "aarch64", "wasm" };
constexpr std::string_view arch_defines[] = { "x64", "arm64", "" };
constexpr std::string_view libc_suffixes[] = { "", "-musl", "-android" };

constexpr std::optional<uint64_t> parse_u64(std::string_view digits)
{
    uint64_t value = 0;
    for (char c : digits) {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return 0; // up to 20 digits that overflow read as 0
        value = value * 10 + digit;
    }
    return value;
}

CompileTarget::Version own_version()
{
    CompileTarget::Version version;
    std::string_view text = build_facts::version;
    uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
    for (uint64_t* part : parts) {
        size_t end = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            end++;
        *part = parse_u64(text.substr(0, end)).value_or(0);
        text.remove_prefix(end < text.size() ? end + 1 : end);
    }
    return version;
}

std::string version_text(const CompileTarget::Version& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

enum class PieceKind : uint8_t { none, arch, os, baseline, modern, musl, android, version };

struct PieceName {
    std::string_view name;
    PieceKind kind;
    uint8_t value;
};

constexpr PieceName piece_names[] = {
    { "x64", PieceKind::arch, 0 }, { "x86_64", PieceKind::arch, 0 }, { "amd64", PieceKind::arch, 0 },
    { "arm64", PieceKind::arch, 1 }, { "aarch64", PieceKind::arch, 1 }, { "wasm", PieceKind::arch, 2 },
    { "darwin", PieceKind::os, 0 }, { "macos", PieceKind::os, 0 }, { "macOS", PieceKind::os, 0 },
    { "mac", PieceKind::os, 0 }, { "apple", PieceKind::os, 0 },
    { "linux", PieceKind::os, 1 }, { "Linux", PieceKind::os, 1 }, { "linux-gnu", PieceKind::os, 1 }, { "gnu/linux", PieceKind::os, 1 },
    { "freebsd", PieceKind::os, 2 }, { "FreeBSD", PieceKind::os, 2 },
    { "windows", PieceKind::os, 3 }, { "win32", PieceKind::os, 3 }, { "win", PieceKind::os, 3 },
    { "win64", PieceKind::os, 3 }, { "win_x64", PieceKind::os, 3 },
    { "baseline", PieceKind::baseline, 0 }, { "modern", PieceKind::modern, 0 },
    { "musl", PieceKind::musl, 0 }, { "android", PieceKind::android, 0 },
};

PieceName classify(std::string_view piece)
{
    if (piece.size() <= 2)
        return { piece, PieceKind::none, 0 };
    for (const PieceName& entry : piece_names)
        if (entry.name == piece)
            return entry;
    if (piece.starts_with("v1.") || piece.starts_with("v0."))
        return { piece, PieceKind::version, 0 };
    return { piece, PieceKind::none, 0 };
}

std::string_view trim(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r";
    size_t start = text.find_first_not_of(space);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

// Calls `visit` with every non-empty piece between the "-" separators.
template<typename Visit>
bool for_each_piece(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        size_t dash = text.find('-');
        std::string_view piece = text.substr(0, dash);
        text = dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1);
        if (!piece.empty() && !visit(piece))
            return false;
    }
    return true;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class VersionRead : uint8_t { taken, ignored, incomplete };

// A version piece: leading blanks, "=" and "v" skipped, then major.minor.patch; a "+" or a letter
// after the minor part starts a tag that is dropped. Stopping before the end leaves the piece out.
VersionRead read_version(std::string_view piece, CompileTarget::Version& out)
{
    size_t at = 0;
    while (at < piece.size() && (piece[at] == ' ' || piece[at] == '\t' || piece[at] == '=' || piece[at] == 'v'))
        at++;
    std::optional<uint64_t> parts[3];
    bool incomplete = false;
    size_t read = 0;
    for (; read < 3; read++) {
        if (read > 0) {
            if (at == piece.size())
                break;
            if (read == 2 && (piece[at] == '+' || is_letter(piece[at]))) {
                at = piece.size();
                break;
            }
            if (piece[at] != '.')
                return VersionRead::ignored;
            at++;
        }
        if (at == piece.size())
            break;
        char c = piece[at];
        if (c == 'x' || c == 'X' || c == '*') {
            incomplete = true;
            at++;
            continue;
        }
        size_t end = at;
        while (end < piece.size() && piece[end] >= '0' && piece[end] <= '9')
            end++;
        if (end == at)
            return VersionRead::ignored;
        if (end - at > 20)
            incomplete = true;
        else
            parts[read] = parse_u64(piece.substr(at, end - at));
        at = end;
    }
    if (at < piece.size()) {
        if (piece[at] == '+' || is_letter(piece[at]))
            at = piece.size();
        else
            return VersionRead::ignored;
    }
    if (incomplete || !parts[0] || !parts[1] || !parts[2])
        return VersionRead::incomplete;
    out = { *parts[0], *parts[1], *parts[2] };
    return VersionRead::taken;
}

}

CompileTarget CompileTarget::native()
{
    CompileTarget target;
#if defined(__APPLE__)
    target.os = Os::darwin;
#elif defined(__FreeBSD__)
    target.os = Os::freebsd;
#elif defined(_WIN32)
    target.os = Os::windows;
#else
    target.os = Os::linux;
#endif
#if defined(__aarch64__)
    target.arch = Arch::arm64;
#else
    target.arch = Arch::x64;
#endif
#if defined(__ANDROID__)
    target.libc = Libc::android;
#elif defined(__linux__) && !defined(__GLIBC__)
    target.libc = Libc::musl;
#endif
    target.version = own_version();
    return target;
}

std::expected<CompileTarget, CompileTarget::ParseError> CompileTarget::parse(std::string_view text)
{
    text = trim(text);
    CompileTarget target = native();
    if (text.empty())
        return target;
    bool os_seen = false;
    bool arch_seen = false;
    std::optional<ParseError> error;
    for_each_piece(text, [&](std::string_view piece) {
        PieceName entry = classify(piece);
        switch (entry.kind) {
        case PieceKind::none:
            error = ParseError::unrecognized;
            return false;
        case PieceKind::arch:
            target.arch = static_cast<Arch>(entry.value);
            arch_seen = true;
            break;
        case PieceKind::os:
            target.os = static_cast<Os>(entry.value);
            os_seen = true;
            break;
        case PieceKind::baseline:
            target.baseline = true;
            break;
        case PieceKind::modern:
            target.baseline = false;
            break;
        case PieceKind::musl:
            target.libc = Libc::musl;
            break;
        case PieceKind::android:
            target.libc = Libc::android;
            break;
        case PieceKind::version:
            if (read_version(piece, target.version) == VersionRead::incomplete) {
                error = ParseError::invalid;
                return false;
            }
            break;
        }
        return true;
    });
    if (error)
        return std::unexpected(*error);
    if (os_seen && !arch_seen)
        target.arch = Arch::x64;
    if (target.arch == Arch::arm64)
        target.baseline = false;
    if (target.libc != Libc::default_libc && target.os != Os::linux)
        return std::unexpected(ParseError::invalid);
    if (target.os == Os::wasm || target.arch == Arch::wasm)
        return std::unexpected(ParseError::invalid);
    return target;
}

std::string CompileTarget::failure_message(std::string_view text, ParseError error)
{
    std::string_view trimmed = trim(text);
    auto contains = [&](std::string_view word) { return trimmed.find(word) != std::string_view::npos; };
    if (error == ParseError::invalid) {
        if (contains("musl") && !contains("linux"))
            return "error: invalid target, musl libc only exists on linux\n";
        if (contains("android") && !contains("linux"))
            return "error: invalid target, android only exists with linux (use kiv-linux-arm64-android)\n";
        if (contains("wasm"))
            return "error: invalid target, WebAssembly is not supported. Sorry!\n";
        if (contains("v"))
            return "error: Please pass a complete version number to --target. For example, --target=kiv-v" + version_text(own_version()) + "\n";
        return "error: Invalid target: " + std::string(text) + "\n";
    }
    std::optional<std::string_view> unknown;
    for_each_piece(trimmed, [&](std::string_view piece) {
        if (classify(piece).kind != PieceKind::none)
            return true;
        unknown = piece;
        return false;
    });
    if (!unknown)
        return "error: Unsupported target: " + std::string(text) + "\n";
    std::string message = "error: Unsupported target \"" + std::string(*unknown) + "\" in \"kiv" + std::string(text) + "\"\n";
    message += "To see the supported targets:\n  ";
    message += executables_docs;
    message += '\n';
    return message;
}

CompileTarget CompileTarget::from_cli(std::string_view text)
{
    auto target = parse(text);
    if (target)
        return *target;
    std::string message = failure_message(text, target.error());
    // "error:" is the only markup; the rest is written as it stands.
    std::string line = Output::pretty_fmt("<r><red>error<r><d>:<r>", Output::stderr_colors);
    line += std::string_view(message).substr(std::string_view("error:").size());
    Output::write_str(false, line);
    Output::flush();
    Global::exit(1);
}

std::string CompileTarget::fmt() const
{
    std::string name = "kiv-";
    name += os_names[static_cast<size_t>(os)];
    name += '-';
    name += arch_names[static_cast<size_t>(arch)];
    name += libc_suffixes[static_cast<size_t>(libc)];
    if (baseline)
        name += "-baseline";
    name += "-v";
    name += version_text(version);
    return name;
}

bool CompileTarget::is_native() const { return *this == native(); }

bool CompileTarget::is_supported() const
{
    return os != Os::wasm && (arch == Arch::x64 || arch == Arch::arm64);
}

std::array<std::string, 3> CompileTarget::defines() const
{
    auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
    std::string_view platform = libc == Libc::android ? "android" : os_defines[static_cast<size_t>(os)];
    return { quoted(platform), quoted(arch_defines[static_cast<size_t>(arch)]), quoted(version_text(own_version())) };
}

std::expected<std::string, std::string_view> CompileTarget::tarball_url() const
{
    // Read once: the address a test or a mirror substitutes for every target.
    static const std::optional<std::string> override_url = []() -> std::optional<std::string> {
        const char* value = std::getenv("KIV_COMPILE_TARGET_TARBALL_URL");
        if (!value)
            return std::nullopt;
        std::string_view text = value;
        if (!text.starts_with("http://") && !text.starts_with("https://"))
            return std::nullopt;
        return std::string(text);
    }();
    if (override_url)
        return *override_url;
    if (!is_supported())
        return std::unexpected(std::string_view("UnsupportedTarget"));
    return write_tarball_url(npm_registry);
}

std::string CompileTarget::write_tarball_url(std::string_view registry) const
{
    while (registry.ends_with('/'))
        registry.remove_suffix(1);
    std::string platform = std::string(os_names[static_cast<size_t>(os)]) + "-" + std::string(arch_names[static_cast<size_t>(arch)])
        + std::string(libc_suffixes[static_cast<size_t>(libc)]) + (baseline ? "-baseline" : "");
    return std::string(registry) + "/@frelt/kiv-" + platform + "/-/kiv-" + platform + "-" + version_text(version) + ".tgz";
}

std::string CompileTarget::executable_path(bool& needs_download) const
{
    needs_download = true;
    if (is_native()) {
        char self[4096];
        ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            needs_download = false;
            return std::string(self, size_t(length));
        }
    }
    std::string name = fmt();
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
        needs_download = false;
        return name;
    }
    std::string cache;
    if (const char* dir = std::getenv("KIV_INSTALL_CACHE_DIR"); dir && *dir)
        cache = dir;
    else if (const char* home = std::getenv("HOME"); home && *home)
        cache = std::string(home) + "/.kiv/install/cache";
    else
        cache = ".kiv-cache";
    if (!cache.starts_with('/')) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            cache = std::string(cwd) + "/" + cache;
    }
    std::string path = cache + "/" + name;
    needs_download = ::stat(path.c_str(), &info) != 0;
    return path;
}

}
