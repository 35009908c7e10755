/*
 * Builds the cache's folder names piece by piece in a fixed-size FolderName, and the GitHub
 * tarball URL in a string. The builders append to `out` without clearing it, so each name needs a
 * fresh FolderName, and a name that was cut shows only in overflowed(). The registry builder
 * reuses the version builder but holds back its suffixes, so that the registry's host can go in
 * between. Changing any piece, its order or its letter case makes existing cache folders
 * unfindable.
 */
#include "install/cache_folder.h"

#include <cstring>

#include "install/hosted_git.h"
#include "install/name_hash.h"

namespace kiv::install {

// Copies what fits: with 1,020 bytes used, "abcdef" adds "abcd" and sets the flag, which is never
// cleared. m_length cannot pass the array's size, so `room` cannot wrap around.
void FolderName::append(std::string_view text)
{
    const size_t room = sizeof(m_bytes) - m_length;
    const size_t take = text.size() < room ? text.size() : room;
    if (take < text.size())
        m_overflowed = true;
    std::memcpy(m_bytes + m_length, text.data(), take);
    m_length += take;
}

void FolderName::append_decimal(uint64_t value)
{
    // The largest 64-bit value has 20 digits. They are filled from the end, since division yields
    // the last digit first.
    char digits[20];
    size_t n = 0;
    // The body runs once even for zero, which gives "0".
    do {
        digits[sizeof(digits) - ++n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append({digits + sizeof(digits) - n, n});
}

void FolderName::append_hex(uint64_t value, bool upper, bool leading_zeros)
{
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[16];
    for (int i = 15; i >= 0; i--) {
        digits[i] = alphabet[value & 15];
        value >>= 4;
    }
    size_t start = 0;
    if (!leading_zeros) {
        // Stopping at 15 keeps the last digit, so zero gives "0". 0x1f gives "1f", or
        // "000000000000001f" with leading zeros.
        while (start < 15 && digits[start] == '0')
            start++;
    }
    append({digits + start, 16 - start});
}

namespace {

void append_layout_and_patch(FolderName& out, std::optional<uint64_t> patch_hash)
{
    out.append("@@@");
    out.append_decimal(cache_layout_version);
    if (patch_hash) {
        out.append("_patch_hash=");
        out.append_hex(*patch_hash, false, false);
    }
}

} // namespace

void cache_folder_name_for_version(FolderName& out, std::string_view name, const semver::Version& version,
    std::string_view version_buffer, std::optional<uint64_t> patch_hash, bool layout_suffix)
{
    out.append(name);
    out.append("@");
    out.append_decimal(version.major);
    out.append(".");
    out.append_decimal(version.minor);
    out.append(".");
    out.append_decimal(version.patch);
    // Tags go in as hashes: they may hold bytes a folder name cannot.
    if (version.has_pre()) {
        out.append("-");
        // A stored hash of 0 means it has to be computed from the tag's text, so `version_buffer`
        // must be the buffer this version's strings point into.
        const uint64_t hash = version.tag.pre.hash != 0 ? version.tag.pre.hash : semver::string_hash(version.tag.pre.slice(version_buffer));
        out.append_hex(hash, false, true);
    }
    if (version.has_build()) {
        out.append("+");
        const uint64_t hash =
            version.tag.build.hash != 0 ? version.tag.build.hash : semver::string_hash(version.tag.build.slice(version_buffer));
        // Upper case here, lower case for the pre-release hash; both always have 16 digits.
        out.append_hex(hash, true, true);
    }
    if (layout_suffix) {
        append_layout_and_patch(out, patch_hash);
    } else if (patch_hash) {
        out.append("_patch_hash=");
        out.append_hex(*patch_hash, false, false);
    }
}

void cache_folder_name_for_npm(FolderName& out, const RegistryConfig& registries, std::string_view name,
    const semver::Version& version, std::string_view version_buffer, std::optional<uint64_t> patch_hash)
{
    const RegistryScope& scope = registries.scope_for_package(name);
    // Both tests are needed: a default scope set to another URL is not built in. The address
    // comparison relies on scope_for_package returning a reference to the member itself.
    const bool built_in = &scope == &registries.default_scope && scope.url == default_registry_url;
    if (built_in) {
        cache_folder_name_for_version(out, name, version, version_buffer, patch_hash, true);
        return;
    }
    // The patch hash is withheld because it has to follow the host and the layout suffix.
    cache_folder_name_for_version(out, name, version, version_buffer, std::nullopt, false);
    std::string host;
    if (const std::optional<UrlParts> url = split_url(scope.url)) {
        host = std::string(url->hostname);
        if (!url->port.empty())
            host += ":" + std::string(url->port);
    }
    out.append("@@");
    // A name of 960 bytes leaves 64: up to 32 for the host, 4 for "@@@1", 12 for "_patch_hash="
    // and 16 hash digits, which fills the 1,024 exactly. The shortened form takes 30 bytes.
    if (host.size() <= 32 && out.view().size() <= 960) {
        out.append(host);
    } else {
        out.append(std::string_view(host).substr(0, 12));
        out.append("__");
        // Hashes the whole URL, which keeps apart long hosts with the same first 12 characters.
        out.append_hex(package_name_hash(scope.url), false, true);
    }
    append_layout_and_patch(out, patch_hash);
}

void cache_folder_name_for_tarball(FolderName& out, std::string_view url, std::optional<uint64_t> patch_hash)
{
    out.append("@T@");
    out.append_hex(package_name_hash(url), false, true);
    append_layout_and_patch(out, patch_hash);
}

// No layout version goes in, so raising cache_layout_version does not rename these folders.
void cache_folder_name_for_git(FolderName& out, std::string_view resolved, std::optional<uint64_t> patch_hash)
{
    out.append("@G@");
    out.append(resolved);
    if (patch_hash) {
        out.append("_patch_hash=");
        out.append_hex(*patch_hash, false, false);
    }
}

void cache_folder_name_for_github(FolderName& out, std::string_view resolved, std::optional<uint64_t> patch_hash)
{
    out.append("@GH@");
    out.append(resolved);
    append_layout_and_patch(out, patch_hash);
}

std::string github_tarball_api_url(const EnvLookup& env, const Repository& repository, std::string_view buffer)
{
    std::optional<std::string> configured = env("GITHUB_API_URL");
    std::string base = configured && !configured->empty() ? *configured : std::string(default_github_api_url);
    // Trailing slashes go, since "/repos/" brings its own; the size check keeps at least one
    // character.
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    const std::string_view repo = repository.repo.slice(buffer);
    std::string url = base + "/repos/";
    url += repository.owner.slice(buffer);
    url += '/';
    url += repo;
    // Without this test an empty repo would leave two slashes in a row.
    if (!repo.empty())
        url += '/';
    url += "tarball/";
    url += repository.committish.slice(buffer);
    return url;
}

} // namespace kiv::install
