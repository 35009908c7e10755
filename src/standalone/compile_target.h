#pragma once
// The platform a standalone executable is compiled for: the text after the "kiv" prefix of
// `--target=kiv-linux-x64-musl-v1.2.3`, its display name, the bundler defines it implies, and the
// command line's messages for texts that name no supported target.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv {

struct CompileTarget {
    enum class Os : uint8_t { darwin = 0, linux = 1, freebsd = 2, windows = 3, wasm = 4 };
    enum class Arch : uint8_t { x64 = 0, arm64 = 1, wasm = 2 };
    enum class Libc : uint8_t { default_libc = 0, musl = 1, android = 2 };
    // 0: a piece that names nothing; 1: known pieces that do not go together, or a partial version.
    enum class ParseError : uint8_t { unrecognized = 0, invalid = 1 };

    struct Version {
        uint64_t major = 0;
        uint64_t minor = 0;
        uint64_t patch = 0;
        bool operator==(const Version&) const = default;
    };

    Version version;
    Os os = Os::linux;
    Arch arch = Arch::x64;
    Libc libc = Libc::default_libc;
    bool baseline = false;

    bool operator==(const CompileTarget&) const = default;

    // The platform and version this executable is built for.
    static CompileTarget native();
    static std::expected<CompileTarget, ParseError> parse(std::string_view text);
    // `parse`; on failure one message on standard error and exit code 1.
    static CompileTarget from_cli(std::string_view text);
    // The message `from_cli` prints for a failed parse, without colours.
    static std::string failure_message(std::string_view text, ParseError error);
    // "kiv-linux-x64-musl-baseline-v1.4.0".
    std::string fmt() const;
    bool is_native() const;
    // The standalone writer has a runtime for this combination.
    bool is_supported() const;
    // process.platform, process.arch and process.versions.kiv as JSON string literals.
    std::array<std::string, 3> defines() const;

    // Where the target's runtime package is downloaded from: KIV_COMPILE_TARGET_TARBALL_URL when it
    // is an http(s) address, else the registry's tarball of "@frelt/kiv-<os>-<arch>...".
    // "UnsupportedTarget" for a target without a package.
    std::expected<std::string, std::string_view> tarball_url() const;
    std::string write_tarball_url(std::string_view registry) const;
    // The runtime executable for the target: this executable for the native target, a file named
    // like the target in the working directory, else its place in the install cache;
    // `needs_download` tells whether that place is still empty.
    std::string executable_path(bool& needs_download) const;
};

}
