#pragma once
// Registry documents for resolution: each name is requested once, over the HTTP thread, and parsed
// on the worker pool, so many documents load at the same time while the caller goes on. Documents
// are kept on disk in the cache folder; a fresh one is used without a request, a stale one is
// revalidated with its ETag.

#include <optional>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "install/install_task.h"
#include "install/package_manager.h"
#include "install/tarball_extract.h"
#include "install/task_scheduler.h"
#include "install/version_pick.h"

namespace kiv::install {

// Where resolution gets registry documents from (the registry through `ManifestLoader`, or a
// test's documents).
class ManifestSource {
public:
    virtual ~ManifestSource() = default;
    // Starts loading the document of `name` unless it is loaded or under way.
    virtual void request(std::string_view name) = 0;
    // The document, waiting for it when it is under way; nullptr once it failed (`failure` says why).
    virtual const PackageManifest* get(std::string_view name) = 0;
    // The message of a failed load, empty otherwise; `not_found` when the registry has no such name.
    virtual std::string_view failure(std::string_view name) const = 0;
    virtual bool not_found(std::string_view name) const = 0;
    // The package a tarball URL names, read from the tarball's package.json; nullptr once that
    // failed (`failure` of the URL says why).
    virtual const PackageManifest* get_tarball(std::string_view url) = 0;
};

class ManifestLoader final : public ManifestSource {
public:
    struct Settings {
        EngineVersions engines;
        // Seconds a document on disk is used without asking the registry (npm's registry says 300).
        uint32_t fresh_seconds = 300;
        bool use_disk_cache = true;
        // Whole documents instead of the abbreviated ones: only they carry publish times.
        bool full_documents = false;
        // A document that got no answer, a cut one, a server error or 429: tries after the
        // first (unset: the manager's max_retry_count, 5 unless KIV_CONFIG_HTTP_RETRY_COUNT says
        // otherwise), the first pause before one (it doubles with each).
        std::optional<uint32_t> retries;
        uint32_t retry_delay_ms = 200;
    };

    ManifestLoader(PackageManager& manager, TaskScheduler& scheduler, Settings settings);
    ~ManifestLoader() override;
    ManifestLoader(const ManifestLoader&) = delete;
    ManifestLoader& operator=(const ManifestLoader&) = delete;

    void request(std::string_view name) override;
    const PackageManifest* get(std::string_view name) override;
    std::string_view failure(std::string_view name) const override;
    bool not_found(std::string_view name) const override;
    const PackageManifest* get_tarball(std::string_view url) override;

    // The package documents that loaded, by name.
    std::vector<const PackageManifest*> loaded_manifests() const;

    // Requests sent, retries counted.
    size_t requests_sent() const { return m_requests_sent; }
    size_t disk_hits() const { return m_disk_hits; }

private:
    struct Entry;
    // Hands what was queued since the last call to the HTTP thread and the worker pool at once.
    void flush();
    void pump(int timeout_ms);
    void finish_request(NetworkTask* task);
    void finish_job(InstallTask* job);
    // Sends the retries whose pause is over; the milliseconds until the next one, or -1.
    int send_due_retries();
    std::string cache_file(std::string_view name) const;
    // A tarball's bytes unpacked into the cache folder `folder_name`.
    std::expected<ExtractResult, std::string> extract_into_cache(std::string_view url, std::string_view bytes,
        std::string_view folder_name);

    PackageManager& m_manager;
    TaskScheduler& m_scheduler;
    Settings m_settings;
    NetworkTaskPool m_tasks;
    std::string m_cache_dir;
    std::unordered_map<std::string, std::unique_ptr<Entry>> m_entries;
    std::unordered_map<uint64_t, Entry*> m_by_task;
    std::vector<Entry*> m_waiting_retry;
    // Tarball URL to its package, or to why it could not be had.
    std::unordered_map<std::string, std::unique_ptr<PackageManifest>> m_tarballs;
    std::unordered_map<std::string, std::string> m_tarball_failures;
    size_t m_loading = 0;
    bool m_unscheduled = false;
    size_t m_requests_sent = 0;
    size_t m_disk_hits = 0;
};

// The registry document inside a file of the cache's document folder; nothing for other bytes.
std::optional<std::string_view> cached_manifest_body(std::string_view bytes);

// registry + name, a scope's '/' written as "%2f" as npm sends it.
std::string registry_manifest_url(std::string_view registry_url, std::string_view name);
// The request for a package's registry document (abbreviated, or `full`) with the scope's
// credentials, TLS setting and proxy; `url` gets its address. None for an address that does not parse.
std::optional<http_client::RequestSpec> registry_document_request(const PackageManager& manager, std::string_view name, bool full,
    std::string& url);

} // namespace kiv::install
