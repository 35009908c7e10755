#pragma once
// Where a package came from: the 72-byte resolution record stored in the binary lockfile's
// resolution column, its comparisons, copies and display forms, and the order of dependency
// records inside a package.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/byte_list.h"
#include "base/fmt.h"
#include "formats/semver_version.h"
#include "install/dependency.h"

namespace kiv::install {

enum class ResolutionTag : uint8_t {
    uninitialized = 0,
    root = 1,
    npm = 2,
    folder = 4,
    local_tarball = 8,
    github = 16,
    git = 32,
    symlink = 64,
    workspace = 72,
    remote_tarball = 80,
    single_file_module = 100,
};

// A git or GitHub repository: owner, repo, committish, resolved commit, package name.
using Repository = GitInfo;

struct NpmResolution {
    semver::String url;
    semver::Version version;
};

struct Resolution {
    ResolutionTag tag = ResolutionTag::uninitialized;
    uint8_t padding[7] = {};
    union Value {
        NpmResolution npm;
        Repository repository;
        // folder, local_tarball, symlink, workspace, remote_tarball, single_file_module
        semver::String text;
        unsigned char bytes[64];

        Value() : bytes {} {}
    } value;

    Resolution() = default;
    Resolution(const Resolution& other) { std::memcpy(static_cast<void*>(this), &other, sizeof(Resolution)); }
    Resolution& operator=(const Resolution& other)
    {
        std::memcpy(static_cast<void*>(this), &other, sizeof(Resolution));
        return *this;
    }

    static Resolution root();
    static Resolution npm(semver::String url, const semver::Version& version);
    static Resolution with_text(ResolutionTag tag, semver::String text);
    static Resolution with_repository(ResolutionTag tag, const Repository& repository);

    static bool eql(const Resolution& a, std::string_view a_buffer, const Resolution& b, std::string_view b_buffer);
    static int order(const Resolution& a, std::string_view a_buffer, const Resolution& b, std::string_view b_buffer);
    // A record whose unused bytes are zero.
    Resolution copy() const;

    enum class PathStyle : uint8_t { unchanged, forward_slashes, backslashes };
    // The display form: a version, a path, github:, git+, link:, workspace:, module: forms.
    bool display(std::string_view buffer, fmt::Sink& sink, PathStyle style = PathStyle::unchanged,
        bool double_backslashes = false) const;
    // The URL form: the npm tarball URL, paths unchanged (a local tarball with '/').
    bool display_url(std::string_view buffer, fmt::Sink& sink) const;

    // A pnpm lockfile's resolution text; strings are appended to `strings`. Nothing for a text that
    // names no resolution the lockfile can hold.
    static std::optional<Resolution> from_pnpm_text(std::string_view text, ByteList& strings);
};
static_assert(sizeof(Resolution) == 72);

// The repository as a git address: owner/, repo and #ref (the caller writes github: or git+).
bool display_repository(const Repository& repository, std::string_view buffer, fmt::Sink& sink);
// The same parts safe as one folder name: '+' for the separators, the prefix's slashes too.
bool display_repository_store_form(const Repository& repository, std::string_view buffer, std::string_view prefix,
    fmt::Sink& sink);

// Writes a path in the given style.
bool display_path(std::string_view path, fmt::Sink& sink, Resolution::PathStyle style, bool double_backslashes);

// The dependency order inside a package: workspace, dev, optional (not peer), prod, peer, then name.
int dependency_order(std::string_view buffer, const Dependency& a, const Dependency& b);
inline bool dependency_less_than(std::string_view buffer, const Dependency& a, const Dependency& b)
{
    return dependency_order(buffer, a, b) < 0;
}

} // namespace kiv::install
