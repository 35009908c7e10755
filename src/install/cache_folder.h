#pragma once
// The folder of the package cache each extracted package lives in. The name is the same for the
// same package in every install and differs for anything that changes its content: version,
// registry, tarball URL, applied patch. Also the GitHub API URL a github: dependency's tarball is
// downloaded from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/semver_version.h"
#include "install/registry_config.h"
#include "install/resolution.h"

namespace kiv::install {

inline constexpr unsigned cache_layout_version = 1;

// A folder name built in place; writes past the 1,024 bytes are dropped, never made.
class FolderName {
public:
    std::string_view view() const { return {m_bytes, m_length}; }
    bool overflowed() const { return m_overflowed; }

    void append(std::string_view text);
    void append_decimal(uint64_t value);
    void append_hex(uint64_t value, bool upper, bool leading_zeros);

private:
    char m_bytes[1024];
    size_t m_length = 0;
    bool m_overflowed = false;
};

// name@1.2.3, "-" and the pre-release tag's hash, "+" and the build tag's hash, "@@@1" when
// `layout_suffix`, "_patch_hash=" and the patch hash when patched.
void cache_folder_name_for_version(FolderName& out, std::string_view name, const semver::Version& version,
    std::string_view version_buffer, std::optional<uint64_t> patch_hash, bool layout_suffix);

// A registry package: from the built-in registry plainly; from any other one with "@@" and the
// registry's host (shortened with a hash of the URL when long) before the layout suffix.
void cache_folder_name_for_npm(FolderName& out, const RegistryConfig& registries, std::string_view name,
    const semver::Version& version, std::string_view version_buffer, std::optional<uint64_t> patch_hash);

// "@T@", the URL's hash, "@@@1" and the patch hash when patched.
void cache_folder_name_for_tarball(FolderName& out, std::string_view url, std::optional<uint64_t> patch_hash);

// "@G@" and the resolved commit; "_patch_hash=" and the hash when patched.
void cache_folder_name_for_git(FolderName& out, std::string_view resolved, std::optional<uint64_t> patch_hash);
// "@GH@", the resolved text and "@@@1"; "_patch_hash=" and the hash when patched.
void cache_folder_name_for_github(FolderName& out, std::string_view resolved, std::optional<uint64_t> patch_hash);

inline constexpr std::string_view default_github_api_url = "https://api.github.com";

// The base (GITHUB_API_URL when set) "/repos/" owner "/" repo "/tarball/" committish.
std::string github_tarball_api_url(const EnvLookup& env, const Repository& repository, std::string_view buffer);

} // namespace kiv::install
