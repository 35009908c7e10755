#pragma once
// The one package manager of an install-type command: where the project is, its environment
// (the process's, then the project's production dotenv files), the registries of its .npmrc
// files, the options every later step reads, the directories it works in, and the HTTP client
// thread its requests go through.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/cache_folder.h"
#include "install/install_directories.h"
#include "install/lockfile.h"
#include "install/package_json_cache.h"
#include "install/project_root.h"
#include "install/registry_config.h"
#include "proto/client/http_client.h"
#include "toolchain/logger.h"

namespace kiv::install {

class InstallProgress;

// The flags of the install-type commands that set-up reads.
struct InstallArguments {
    bool global = false;
    // The command word included: `kiv add a` has two.
    std::vector<std::string> positionals;
    std::optional<uint64_t> concurrent_scripts;
    std::optional<uint16_t> network_concurrency;
    // --ca (PEM texts) and --cafile: over what the .npmrc files say.
    std::vector<std::string> ca;
    std::optional<std::string> ca_file;
    // Where the command started: a relative CA file is found from there, not from the project.
    std::string working_directory;
};

struct PackageManagerOptions {
    // Bits of `enable`.
    static constexpr uint16_t enable_manifest_cache = 1;
    static constexpr uint16_t enable_manifest_cache_control = 2;
    static constexpr uint16_t enable_cache = 4;
    static constexpr uint16_t enable_frozen_lockfile = 16;

    RegistryConfig registries;
    uint16_t enable = enable_manifest_cache | enable_manifest_cache_control | enable_cache;
    // The do-switches of the install step (save lockfile, load lockfile, ... ; see the install loop).
    uint16_t do_switches = 0x219F;
    // 0 default, 1 verbose, 2 silent.
    uint8_t log_level = 0;
    bool global = false;
    bool verbose_install = false;
    std::string bin_path = "node_modules/.bin";
    uint64_t max_concurrent_scripts = 0;
    size_t max_simultaneous_requests = 64;
    // Attempts after the first of a failed download (KIV_CONFIG_HTTP_RETRY_COUNT).
    uint16_t max_retry_count = 5;
    // The trust of every registry and tarball request: the configured authorities in place of
    // the usual roots; null when none is configured.
    std::shared_ptr<http_client::TlsSettings> tls;

    const RegistryScope& scope_for_package(std::string_view name) const { return registries.scope_for_package(name); }
};

// A number of a setting: decimal digits, "_" allowed between two digits, after an optional "+"
// or "-" ("-" only for zero); none for anything else or a value above `max`.
std::optional<uint64_t> parse_setting_number(std::string_view text, uint64_t max);

// The configured authorities, checked: the --ca texts (else .npmrc's), then the certificates of
// the CA file (--cafile, else .npmrc's; a relative name is found from `working_directory`, "~/"
// from HOME). None: null. The error is the line to print.
std::expected<std::shared_ptr<http_client::TlsSettings>, std::string> registry_tls_settings(const InstallArguments& arguments,
    const RegistryConfig& config, const EnvLookup& env, std::string_view working_directory);

// The environment of the command: the process environment with the project's dotenv values
// added (a process variable wins over a dotenv value of the same name).
class EnvMap {
public:
    void load_process();
    // Reads one dotenv file; a missing file is no error. Earlier files win over later ones.
    void load_dotenv_file(const std::string& path);
    void load_dotenv_text(std::string_view text);
    std::optional<std::string> get(std::string_view name) const;
    EnvLookup lookup() const
    {
        return [this](std::string_view name) { return get(name); };
    }

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

class PackageManager {
public:
    // Finds the project, enters it (the working directory becomes its root), loads the
    // environment, the .npmrc files and the options, and starts the HTTP client thread.
    static std::expected<std::unique_ptr<PackageManager>, ProjectRootError> init(const InstallArguments& arguments,
        Subcommand subcommand, logger::Log& log, std::string_view start_dir);
    // The same set-up for a running program that installs what it imports: the project folder is
    // given, and the working directory stays where it is.
    static std::expected<std::unique_ptr<PackageManager>, ProjectRootError> init_for_runtime(logger::Log& log,
        std::string_view top_level_dir);

    // The package cache, opened (and created) on first use.
    std::expected<Fd, std::string> cache_directory();
    const std::string& cache_directory_path() const { return m_cache_path; }

    // node_modules of the global directory, where `kiv link` registers packages; opened once.
    // The message says why it cannot be (the command prints it and exits).
    std::expected<Fd, std::string> global_link_dir();
    const std::string& global_link_dir_path() const { return m_global_link_path; }

    // Where a resolved package lives: a folder of the cache, of the global link directory, or a
    // path relative to the working directory (`dir` is AT_FDCWD then).
    struct PackageFolder {
        Fd dir = fd_none;
        std::string path;
    };
    std::expected<PackageFolder, std::string> package_folder_for_resolution(std::string_view name,
        const Resolution& resolution, std::optional<uint64_t> patch_hash);
    // True when `path` (relative to the cache) is a directory there.
    bool is_folder_in_cache(std::string_view path);
    // The target of the cache's name/version link of a registry package; a link that cannot be read
    // is deleted so that it is not read again.
    std::expected<std::string, AnyErrorCode> path_for_cached_npm_package(std::string_view name,
        const semver::Version& version, std::string_view version_buffer);

    logger::Log& log;
    Subcommand subcommand;
    ProjectRoot root;
    EnvMap env;
    PackageManagerOptions options;
    PackageJsonCache package_json_cache;
    Lockfile lockfile;
    uint16_t cpu_count = 1;
    uint32_t init_timestamp_seconds = 0;
    // The status line of a command on a terminal (owned by the command), or none.
    InstallProgress* progress = nullptr;

    PackageManager(logger::Log& log, Subcommand subcommand) : log(log), subcommand(subcommand) {}
    ~PackageManager();

    // The transport settings every request of the package manager takes: the configured
    // authorities, NODE_TLS_REJECT_UNAUTHORIZED, the environment's proxy.
    void prepare_request(http_client::RequestSpec& request) const;
    PackageManager(const PackageManager&) = delete;
    PackageManager& operator=(const PackageManager&) = delete;

private:
    std::optional<Fd> m_cache_fd;
    std::string m_cache_path;
    std::optional<Fd> m_global_dir;
    std::optional<Fd> m_global_link_dir;
    std::string m_global_link_path;
};

// KIV_MANIFEST_CACHE: "1" the manifest cache without cache-control, "2" both, anything else neither.
uint16_t manifest_cache_switches(uint16_t enable, std::optional<std::string_view> setting);

} // namespace kiv::install
