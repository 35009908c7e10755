#pragma once
// A downloaded package tarball made into a folder of the cache: its integrity checked against the
// registry's before any byte is used, the gzip stream inflated, every entry's path confined to the
// package folder (links and paths that climb out are skipped), the files written into a fresh
// folder of the temporary directory and that folder renamed into the cache.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "sys/sys_error.h"

namespace kiv::install {

struct Integrity {
    enum class Algorithm : uint8_t { none = 0, sha1 = 1, sha256 = 2, sha384 = 3, sha512 = 4 };
    Algorithm algorithm = Algorithm::none;
    uint8_t digest[64] = {};

    // "sha512-<base64>" (the strongest of several space-separated ones), or "sha1-hex:<hex>" as the
    // package document's shasum is kept; none for anything else.
    static Integrity parse(std::string_view text);
    static Integrity of(Algorithm algorithm, std::string_view bytes);
    size_t length() const;
    bool matches(std::string_view bytes) const;
    // "sha512-<base64>"; empty for none.
    std::string display() const;
};

struct ExtractResult {
    // The package's package.json and where it was read from, when it has one.
    std::optional<std::string> json;
    std::string json_path;
    // The folder in the cache.
    std::string folder_path;
    Integrity integrity;
};

struct ExtractRequest {
    std::string_view package_name;
    std::string_view tarball;
    Integrity expected;
    bool verify_integrity = true;
    // Where the package goes: the cache directory's path and the folder name inside it.
    std::string_view cache_path;
    std::string_view folder_name;
    // Where it is written first (on the cache's file system, so a rename moves it).
    std::string_view temporary_path;
};

// The extracted folder, or the message of what went wrong ("Integrity check failed for tarball: x").
std::expected<ExtractResult, std::string> extract_tarball(const ExtractRequest& request);

// The package.json at the top of a package tarball's folder, read without writing anything (what
// a registry will serve as the version's manifest); none when the archive has no such entry.
std::optional<std::string> tarball_package_json(std::string_view tarball);

// A gzipped tarball's entries written under `destination` (made when missing) with their first
// folder dropped, as extract_tarball writes them; an empty string on success, else the message.
// The top-level package.json's bytes go to `package_json` when one is given.
std::string unpack_tarball_into(std::string_view tarball, const std::string& destination, std::string_view name,
    std::optional<std::string>* package_json = nullptr);

// The entries of the tarball (first folder dropped, folders with a trailing "/") that already
// exist under `destination`, in archive order, each once.
std::vector<std::string> tarball_entries_present(std::string_view tarball, const std::string& destination);

} // namespace kiv::install
