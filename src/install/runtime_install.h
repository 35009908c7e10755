#pragma once
// The package manager of a running program: a bare import that no node_modules folder provides is
// fetched from the registry into the package cache and resolved from its folder there. The
// resolver asks through `resolver::PackageManagerInterface`; registry documents load on the spot,
// tarballs are downloaded (their integrity checked) on the installer's own thread, which a module
// load waits for without blocking its script thread (start_installs), or while a require() waits
// (wait_for_installs). Nothing an imported package carries runs at install time: no lifecycle
// scripts. One instance serves one script thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/installer/tarball_fetch.h"
#include "install/manifest_loader.h"
#include "install/package_manager.h"
#include "install/task_scheduler.h"
#include "resolver/resolver.h"
#include "toolchain/logger.h"

namespace kiv::install {

class RuntimeInstaller final : public resolver::PackageManagerInterface {
public:
    struct Settings {
        // --prefer-offline: a version already in the cache that fits is taken without asking the registry.
        bool prefer_offline = false;
        // --prefer-latest: registry documents are asked for again even when the copy on disk is fresh.
        bool prefer_latest = false;
    };

    // `top_level_dir`: the folder whose .npmrc and .env files configure the registries. Nothing is
    // read or made until the first package is asked for.
    RuntimeInstaller(std::string_view top_level_dir, Settings settings);
    ~RuntimeInstaller() override;

    bool parse_dependency_version(std::string_view name, std::string_view version) override;
    uint32_t find_package(std::string_view name, std::string_view version) override;
    std::expected<std::string, AnyErrorCode> package_folder_path(uint32_t package_id) override;
    uint8_t package_state(uint32_t package_id) override;
    AnyErrorCode enqueue_package_download(std::string_view name, uint32_t package_id) override;
    uint32_t find_cached_version(std::string_view name, std::string_view version) override;
    std::expected<uint32_t, AnyErrorCode> ensure_root_package(const resolver::PackageJSON* manifest) override;
    Enqueued enqueue_dependency_to_resolve(std::string_view name, std::string_view version, uint8_t behaviour) override;
    std::vector<std::string> wait_for_installs() override;
    bool start_installs(std::function<void()> wake) override;
    std::vector<std::string> collect_installs() override;
    std::optional<InstallFailure> install_failure(uint32_t package_id) override;
    std::vector<std::string> take_messages() override;

private:
    enum class State : uint8_t { cached = 0, disabled = 1, needs_download = 2, downloading = 3, failed = 4 };
    struct Package {
        std::string name;
        std::string version;
        std::string url;
        std::string integrity;
        std::string folder_name;
        State state = State::needs_download;
        std::optional<InstallFailure> failure;
        // A folder dependency: the package's own folder, outside the cache.
        std::string location;
    };
    // The downloads handed to the installer's thread, shared with it: that thread outlives no
    // process but may outlive this instance (it is never joined, so an exit does not wait for a
    // download).
    struct Batch {
        std::vector<uint32_t> ids;
        std::vector<FetchItem> items;
        std::function<void()> wake;
    };
    struct Downloads {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Batch> queued;
        std::vector<Batch> finished;
        // Batches queued or running.
        size_t unfinished = 0;
        bool thread_started = false;
        std::string top_level_dir;
    };
    static void run_downloads(std::shared_ptr<Downloads> downloads);
    std::vector<FetchItem> take_queued_items(std::vector<uint32_t>& ids);
    // Puts a finished batch's results into the package states; the failures, one line each.
    std::vector<std::string> apply_results(const std::vector<uint32_t>& ids, const std::vector<FetchItem>& items);

    // Sets the package manager up on first use; false (the reason among the messages, once) when
    // it cannot be.
    bool ready();
    // A dependency on a tarball, a git repository or a folder (declared in a package.json).
    Enqueued enqueue_other_source(std::string_view name, std::string_view version);
    // The registry packages the project's lockfile records, as packages of this table.
    void take_locked_versions();
    uint32_t add_package(Package package);
    uint32_t add_or_share_package(Package package);

    logger::Log m_log;
    std::unique_ptr<PackageManager> m_manager;
    std::unique_ptr<TaskScheduler> m_scheduler;
    std::unique_ptr<ManifestLoader> m_loader;
    std::vector<Package> m_packages;
    // Name, a line feed and the requested version or tag, to the package chosen for it.
    std::map<std::string, uint32_t, std::less<>> m_chosen;
    std::vector<uint32_t> m_queued;
    std::vector<std::string> m_messages;
    // Names whose registry failure was told already.
    std::set<std::string, std::less<>> m_warned;
    std::shared_ptr<Downloads> m_downloads;
    std::string m_top_level_dir;
    Settings m_settings;
    bool m_tried = false;
};

} // namespace kiv::install
