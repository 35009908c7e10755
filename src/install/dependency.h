#pragma once
// One entry of a package's dependency lists: the name it is installed under, how the package
// depends on it and what it asks for. The version keeps its specifier text as written (the
// literal), the kind of specifier (the tag) and the value parsed for that kind.
//
// Every string points into one buffer that the owner of the record keeps (the lockfile's string
// bytes, or the text being read) and passes to every operation; only the npm tag's range owns heap
// memory. The tag numbers and behaviour bits are stored in lockfiles.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "formats/semver_range.h"
#include "formats/semver_string.h"

namespace kiv::logger {
class Log;
}

namespace kiv::install {

// A buffer and one stretch of it; strings made from it point into the buffer (or are inline).
struct SlicedString {
    std::string_view buffer;
    std::string_view slice;

    semver::String value() const { return semver::String::init(buffer, slice); }
    // A string for a piece of `slice` (or any other stretch of the buffer).
    semver::String sub(std::string_view piece) const { return semver::String::init(buffer, piece); }
    SlicedString with(std::string_view piece) const { return {buffer, piece}; }
};

struct DependencyBehavior {
    static constexpr uint8_t prod = 2;
    static constexpr uint8_t optional = 4;
    static constexpr uint8_t dev = 8;
    static constexpr uint8_t peer = 16;
    static constexpr uint8_t workspace = 32;
    static constexpr uint8_t bundled = 64;

    uint8_t bits = 0;

    bool has(uint8_t flag) const { return (bits & flag) != 0; }
    bool is_prod() const { return has(prod); }
    bool is_optional() const { return has(optional); }
    bool is_dev() const { return has(dev); }
    bool is_peer() const { return has(peer); }
    bool is_workspace() const { return has(workspace); }
    bool is_bundled() const { return has(bundled); }
    // A peer marked optional is still a peer: it is installed only when something else brings it.
    bool is_optional_peer() const { return is_optional() && is_peer(); }
};

enum class DependencyVersionTag : uint8_t {
    uninitialized = 0,
    npm = 1,
    dist_tag = 2,
    tarball = 3,
    folder = 4,
    symlink = 5,
    workspace = 6,
    git = 7,
    github = 8,
    catalog = 9,
};
inline constexpr uint8_t dependency_version_tag_count = 10;

// The name printed wherever a tag is shown ("npm", "dist_tag", ...); "invalid" above 9.
std::string_view dependency_version_tag_name(DependencyVersionTag tag);

// The kind of specifier a text is, from its bytes alone (never uninitialized).
DependencyVersionTag infer_dependency_version_tag(std::string_view text);

// The registry package and range a specifier asks for: "npm:real@^1" names `real` at ^1 (no "@"
// leaves the range empty); any other text is `name` at that text.
struct AliasedRange {
    std::string_view package;
    std::string_view range;
};
AliasedRange split_npm_alias(std::string_view name, std::string_view text);

struct NpmInfo {
    // The registry package: the alias target for "npm:", else the dependency's own name.
    semver::String name;
    semver::QueryGroup version;
    bool is_alias = false;
};

struct DistTagInfo {
    semver::String name;
    // Never empty once parsed: an empty tag reads as "latest".
    semver::String tag;
};

struct TarballUri {
    enum class Kind : uint8_t { local = 0, remote = 1 };
    Kind kind = Kind::local;
    semver::String text;
};

struct TarballInfo {
    TarballUri uri;
    // Empty until the tarball's own package.json names it.
    semver::String package_name;
};

struct GitInfo {
    semver::String owner;
    semver::String repo;
    semver::String committish;
    semver::String resolved;
    semver::String package_name;
};

struct DependencyVersion;

// Told about every npm alias parsed with a name hash (the package manager keeps a copy of each).
class NpmAliasObserver {
public:
    virtual void record_npm_alias(uint64_t name_hash, const DependencyVersion& version) = 0;

protected:
    ~NpmAliasObserver() = default;
};

struct DependencyVersion {
    DependencyVersionTag tag = DependencyVersionTag::uninitialized;
    semver::String literal;
    // folder, symlink and workspace hold a path text, catalog the catalog name.
    std::variant<std::monostate, NpmInfo, DistTagInfo, TarballInfo, GitInfo, semver::String> value;

    const NpmInfo& npm() const { return std::get<NpmInfo>(value); }
    const DistTagInfo& dist_tag() const { return std::get<DistTagInfo>(value); }
    const TarballInfo& tarball() const { return std::get<TarballInfo>(value); }
    const GitInfo& git() const { return std::get<GitInfo>(value); }
    GitInfo& git() { return std::get<GitInfo>(value); }
    // The path of folder, symlink and workspace, the name of catalog.
    semver::String text_value() const { return std::get<semver::String>(value); }

    // Builds the value of `tag` from `text` (normally `sliced.slice`); nothing when the text has no
    // reading for that tag, after an error in `log` when one is given.
    static std::optional<DependencyVersion> parse(semver::String name, std::optional<uint64_t> name_hash,
        std::string_view text, DependencyVersionTag tag, SlicedString sliced, logger::Log* log = nullptr,
        NpmAliasObserver* alias_observer = nullptr);
    // Classifies `sliced.slice`, then parses it.
    static std::optional<DependencyVersion> parse_inferred(semver::String name, std::optional<uint64_t> name_hash,
        SlicedString sliced, logger::Log* log = nullptr, NpmAliasObserver* alias_observer = nullptr);

    // Rebuilds a version stored in the lockfile as its tag and literal; a corrupt tag is reported
    // and, like an out-of-range literal, yields the uninitialized version. An inline literal is read
    // in place, so the stored record must outlive the result.
    static DependencyVersion from_external(semver::String name, uint64_t name_hash, uint8_t stored_tag,
        const semver::String& stored_literal, std::string_view buffer, logger::Log* log = nullptr,
        NpmAliasObserver* alias_observer = nullptr);

    static bool eql(const DependencyVersion& a, std::string_view a_buffer, const DependencyVersion& b,
        std::string_view b_buffer);
    static bool less_than(std::string_view buffer, const DependencyVersion& a, const DependencyVersion& b);

    // A copy whose range is cloned (the range is the one owned part).
    DependencyVersion clone() const;
};

struct Dependency {
    semver::String name;
    uint64_t name_hash = 0;
    DependencyBehavior behavior;
    DependencyVersion version;
};

// "name@version" split at the first '@' that is not the first byte.
struct NameVersion {
    std::string_view name;
    std::optional<std::string_view> version;
};
NameVersion split_name_version(std::string_view text);
// The same split, version first; without a separator the whole text and no name.
struct VersionTail {
    std::string_view version;
    std::optional<std::string_view> name;
    size_t after_separator = 0;
};
VersionTail split_name_version_tail(std::string_view text);
// The name without its "@scope/" part.
std::string_view unscoped_package_name(std::string_view name);
// A relative path made of plain folder names (no ".", "..", empty segment, ':', '\' or NUL).
bool is_valid_relative_folder_path(std::string_view text);

// owner/repo or owner/repo#committish, the GitHub shorthand.
bool is_github_repo_path(std::string_view text);
// user@host:path, the scp form of a git address.
bool is_scp_like_git_url(std::string_view text);
// The rest after "github.com/" names a tarball (a tarball suffix or owner/repo/tarball/ref).
bool is_github_tarball_path(std::string_view rest);

} // namespace kiv::install
