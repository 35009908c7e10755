#pragma once
// Bringing every package of an install into the cache: one extracted folder per package version,
// downloaded over the HTTP thread and unpacked on the worker pool, many at once. A folder already
// in the cache costs one lookup. Failed requests (no answer, 5xx, 429) and downloads that do not
// unpack (a cut stream fails its digest or its gzip check) are tried again with a growing pause.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/package_manager.h"

namespace kiv::install {

struct FetchItem {
    // For messages.
    std::string name;
    std::string version;
    // http(s), or "file:" and a local tarball's path.
    std::string url;
    std::string integrity;
    // The folder's name in the cache.
    std::string folder_name;
    // The results: the cache folder, or why there is none.
    std::string folder;
    std::string error;
    // Of a download: the digest it was checked against, or its own SHA-512 when the registry
    // published none ("sha512-..."), for the lockfile.
    std::string checked_integrity;
    bool downloaded = false;
    // Of a failure: the registry's HTTP status (0 without an answer, or when the download was not
    // the fault), and whether the tarball arrived but did not unpack.
    uint16_t failed_status = 0;
    bool failed_to_extract = false;
};

struct FetchSettings {
    // Attempts after the first.
    uint32_t retries = 4;
    // The first pause before a retry; it doubles with each one.
    uint32_t retry_delay_ms = 200;
    // Called on the caller's thread after each finished item: finished, total and the item's name
    // (empty after a wait in which nothing finished).
    std::function<void(size_t, size_t, std::string_view)> progress;
};

// Fills `folder` or `error` of each item. The cache folder must be open on `manager`. Returns the
// tasks it scheduled: requests and extraction jobs, a retry counted again.
uint64_t fetch_into_cache(PackageManager& manager, std::vector<FetchItem>& items, const FetchSettings& settings);

} // namespace kiv::install
