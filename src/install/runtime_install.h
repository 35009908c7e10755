#pragma once
// The package manager of a running program: a bare import that no node_modules folder provides is
// fetched from the registry into the package cache and resolved from its folder there. The
// resolver asks through `resolver::PackageManagerInterface`; registry documents load on the spot,
// tarballs are downloaded (their integrity checked) when the resolver waits for them. Nothing an
// imported package carries runs at install time: no lifecycle scripts. One instance serves one
// script thread.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    };

    // Sets the package manager up on first use; false (the reason among the messages, once) when
    // it cannot be.
    bool ready();
    uint32_t add_package(Package package);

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
    std::string m_top_level_dir;
    Settings m_settings;
    bool m_tried = false;
};

} // namespace kiv::install
