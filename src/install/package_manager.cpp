/*
 * Sets up a package-manager run and answers where its packages live on disk. Both ways of creating
 * a manager fix the project root first and then load settings, because the .env files, the .npmrc
 * files and the cache location are all looked up from that root. Environment, .npmrc and arguments
 * end up in `options`, which request preparation and folder naming read later. The cache and
 * global link directories are opened on first use, remembered as descriptors and closed with the
 * manager.
 */
#include "install/package_manager.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "install/http_thread.h"
#include "io/tls/tls.h"
#include "sys/file_helpers.h"
#include "sys/syscalls.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace kiv::install {

namespace {

// Also drops '\r', because the .env reader splits at '\n' only and a CRLF file would otherwise
// leave it at the end of each value. The result is a view into the same text.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// UV_THREADPOOL_SIZE is asked before GOMAXPROCS, and the machine's own count comes last. Zero,
// negative or non-numeric text falls through to the next source. The result stays within 1 to
// 65535: a setting of 70000 gives 65535, and an unknown hardware count gives 1.
uint16_t processor_count(const EnvMap& env)
{
    for (const char* name : {"UV_THREADPOOL_SIZE", "GOMAXPROCS"}) {
        if (const auto value = env.get(name)) {
            const long n = std::strtol(value->c_str(), nullptr, 10);
            if (n > 0)
                return static_cast<uint16_t>(std::min<long>(n, 0xFFFF));
        }
    }
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<uint16_t>(n == 0 ? 1 : std::min(n, 0xFFFFu));
}

} // namespace

// Overwrites names already in the map, unlike the .env reader. The split is at the first '=', so
// "A=b=c" stores "b=c" under A.
void EnvMap::load_process()
{
    for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        m_values.insert_or_assign(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
}

// Takes one assignment per line: `export A = "x y"` stores `x y` under A. Blank lines, lines
// starting with '#' and lines without '=' are skipped. There are no escapes and no values that
// span lines.
void EnvMap::load_dotenv_text(std::string_view text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        // Without a final newline this lands one past the end, which the loop condition accepts as
        // finished.
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.substr(0, 7) == "export ")
            line = trim(line.substr(7));
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, equals));
        std::string_view value = trim(line.substr(equals + 1));
        // The size check keeps a lone quote as it is; its front equals its back, and size minus 2
        // would wrap around.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // What is already set (by the process or an earlier file) stays.
        m_values.emplace(std::string(key), std::string(value));
    }
}

void EnvMap::load_dotenv_file(const std::string& path)
{
    // A file that cannot be read is passed over silently, since each of the .env files is
    // optional.
    if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path))
        load_dotenv_text(*text);
}

// A variable set to nothing is still present and gives an empty string, not nullopt; callers that
// test only for presence count it as set.
std::optional<std::string> EnvMap::get(std::string_view name) const
{
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

// Collects the extra CA texts for registry connections. The result is a null pointer when none are
// configured, and an error message when a configured one cannot be used.
std::expected<std::shared_ptr<http_client::TlsSettings>, std::string> registry_tls_settings(const InstallArguments& arguments,
    const RegistryConfig& config, const EnvLookup& env, std::string_view working_directory)
{
    // CA texts from the arguments replace the configured list instead of joining it, and the file
    // is chosen the same way. The file's text is then added to whichever list won.
    std::vector<std::string> ca = arguments.ca.empty() ? config.ca : arguments.ca;
    const std::string& named_file = arguments.ca_file ? *arguments.ca_file : config.ca_file;
    // Each text must hold certificates the TLS library reads, or the handshake would fail later
    // with a less helpful name.
    auto readable = [](const std::string& pem) {
        uint32_t error = 0;
        // The context is built only to see whether the library accepts the text, and is freed at
        // once.
        SSL_CTX* context = us_create_client_ssl_context({pem}, {}, {}, {}, {}, &error);
        if (context == nullptr)
            return false;
        us_free_ssl_context(context);
        return true;
    };
    for (const std::string& pem : ca) {
        if (!readable(pem))
            return std::unexpected(std::string("the CA is invalid"));
    }
    if (!named_file.empty()) {
        std::string path = named_file;
        // With HOME=/home/u, "~/ca.pem" becomes "/home/u/ca.pem"; dropping only the '~' keeps the
        // slash.
        if (path.starts_with("~/")) {
            if (std::optional<std::string> home = env("HOME"); home && !home->empty())
                path = *home + path.substr(1);
        } else if (path[0] != '/') {
            // The path is joined to the folder passed in, not left to the process's current
            // directory, which `init` has already moved to the project root. "certs/ca.pem" given
            // in /w is read as "/w/certs/ca.pem".
            path = std::string(working_directory) + "/" + path;
        }
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
        if (!text)
            return std::unexpected("could not find CA file: '" + path + "'");
        // The marker is looked for first, so a file without a PEM block is refused whatever the
        // library makes of it.
        if (text->find("-----BEGIN") == std::string::npos || !readable(*text))
            return std::unexpected("invalid CA file: '" + path + "'");
        ca.push_back(std::move(*text));
    }
    if (ca.empty())
        return std::shared_ptr<http_client::TlsSettings>();
    auto settings = std::make_shared<http_client::TlsSettings>();
    settings->ca = std::move(ca);
    return settings;
}

// Adds the manager's connection settings to a request. The target must already be filled in,
// because the choice of proxy depends on it.
void PackageManager::prepare_request(http_client::RequestSpec& request) const
{
    request.tls = options.tls;
    // Just the exact texts "0" and "false" clear the flag; other values, the empty one included,
    // leave it as the caller set it.
    if (const std::optional<std::string> setting = env.get("NODE_TLS_REJECT_UNAUTHORIZED"); setting && (*setting == "0" || *setting == "false"))
        request.flags &= ~http_client::flag_reject_unauthorized;
    http_client::Target proxy;
    if (http_client::proxy_from_environment(request.target, proxy) == http_client::EnvironmentProxy::found) {
        request.has_proxy = true;
        request.proxy = std::move(proxy);
    }
}

// Without a setting the switches stay as they were. Otherwise both are cleared first: "1" turns on
// the cache alone, "2" turns on the cache and its cache control, and other text leaves both off.
// The remaining bits of `enable` are untouched.
uint16_t manifest_cache_switches(uint16_t enable, std::optional<std::string_view> setting)
{
    if (!setting)
        return enable;
    const uint16_t both = PackageManagerOptions::enable_manifest_cache | PackageManagerOptions::enable_manifest_cache_control;
    enable &= static_cast<uint16_t>(~both);
    if (*setting == "1")
        enable |= PackageManagerOptions::enable_manifest_cache;
    else if (*setting == "2")
        enable |= both;
    return enable;
}

namespace {

// The environment, the .npmrc files and the options of a manager whose root is known.
std::expected<void, ProjectRootError> load_settings(PackageManager& manager, const InstallArguments& arguments,
    std::string_view start_dir)
{
    // Must come before the .env files: they only add names that are not set yet, so the process's
    // variables win.
    manager.env.load_process();
    // Listed from strongest to weakest, since the first file to set a name keeps it. A value in
    // .env.local beats the same name in .env.
    for (const char* name : {".env.production.local", ".env.local", ".env.production", ".env"})
        manager.env.load_dotenv_file(manager.root.top_level_dir + "/" + name);

    // Taken once the environment is complete, so .env values also count when the .npmrc files are
    // located and read.
    const EnvLookup env = manager.env.lookup();
    NpmrcLoader npmrc(env);
    for (const std::string& path : npmrc_paths(env, manager.root.top_level_dir))
        npmrc.load_file(path);

    PackageManagerOptions& options = manager.options;
    options.registries = npmrc.finish();
    auto tls = registry_tls_settings(arguments, options.registries, env,
        arguments.working_directory.empty() ? start_dir : std::string_view(arguments.working_directory));
    if (!tls)
        return std::unexpected(ProjectRootError {0, std::move(tls.error()), {}});
    options.tls = std::move(*tls);
    options.global = arguments.global;
    manager.cpu_count = processor_count(manager.env);
    // With 8 processors and no argument, 16 scripts may run at once.
    options.max_concurrent_scripts = arguments.concurrent_scripts.value_or(uint64_t(manager.cpu_count) * 2);
    options.verbose_install = manager.env.get("KIV_INSTALL_VERBOSE").has_value();
    const std::optional<std::string> manifest_cache = manager.env.get("KIV_MANIFEST_CACHE");
    options.enable = manifest_cache_switches(options.enable, manifest_cache ? std::optional<std::string_view>(*manifest_cache) : std::nullopt);
    // --network-concurrency, else KIV_CONFIG_MAX_HTTP_REQUESTS (1 to 65535), else 64.
    std::optional<uint64_t> requests;
    if (const std::optional<std::string> text = manager.env.get("KIV_CONFIG_MAX_HTTP_REQUESTS"))
        requests = parse_setting_number(*text, 65535);
    // The two sources treat zero differently: an argument of 0 is raised to 1, while a variable of
    // 0 counts as unset and gives 64. Malformed text or a number above 65535 gives 64 as well.
    options.max_simultaneous_requests = arguments.network_concurrency ? std::max<size_t>(*arguments.network_concurrency, 1)
        : requests && *requests > 0                                  ? static_cast<size_t>(*requests)
                                                                     : 64;
    if (const std::optional<std::string> text = manager.env.get("KIV_CONFIG_HTTP_RETRY_COUNT")) {
        // Zero is accepted here and means a retry count of 0; unreadable text keeps the default.
        if (const std::optional<uint64_t> count = parse_setting_number(*text, 65535))
            options.max_retry_count = static_cast<uint16_t>(*count);
    }
    // The limit acts in the shared HTTP thread, not in this manager, so it has to be handed over
    // once it is settled.
    HttpThread::get().set_max_simultaneous_requests(options.max_simultaneous_requests);

    const std::time_t now = std::time(nullptr);
    // `time` reports failure as -1, which is stored as 0 instead of wrapping to a huge timestamp.
    manager.init_timestamp_seconds = now < 0 ? 0 : static_cast<uint32_t>(now);
    return {};
}

} // namespace

// Finds the root, enters it and loads the settings, in that order. The manager is created first
// because the root search parses package.json files into its cache, where later steps find them
// again. A failure after the directory change does not change it back.
std::expected<std::unique_ptr<PackageManager>, ProjectRootError> PackageManager::init(const InstallArguments& arguments,
    Subcommand subcommand, logger::Log& log, std::string_view start_dir)
{
    auto manager = std::make_unique<PackageManager>(log, subcommand);
    auto root = find_project_root(start_dir, subcommand, arguments.positionals.size(), manager->package_json_cache, log);
    if (!root)
        return std::unexpected(std::move(root.error()));
    manager->root = std::move(*root);
    if (::chdir(manager->root.top_level_dir.c_str()) != 0) {
        // `errno` is read in the first member because braces are evaluated left to right; building
        // the message first could overwrite it.
        return std::unexpected(ProjectRootError {AnyError::from_errno(errno),
            "could not enter \"" + manager->root.top_level_dir + "\"", {}});
    }
    if (auto loaded = load_settings(*manager, arguments, start_dir); !loaded)
        return std::unexpected(std::move(loaded.error()));
    return manager;
}

// Takes the given folder as the root without searching for a project, and leaves the process's
// current directory alone. Settings load as in `init`, with default arguments.
std::expected<std::unique_ptr<PackageManager>, ProjectRootError> PackageManager::init_for_runtime(logger::Log& log,
    std::string_view top_level_dir)
{
    auto manager = std::make_unique<PackageManager>(log, Subcommand::install);
    manager->root.start_dir = std::string(top_level_dir);
    manager->root.top_level_dir = std::string(top_level_dir);
    // "/srv/app//" becomes "/srv/app", while "/" itself is kept.
    while (manager->root.top_level_dir.size() > 1 && manager->root.top_level_dir.ends_with('/'))
        manager->root.top_level_dir.pop_back();
    manager->root.start_dir = manager->root.top_level_dir;
    if (auto loaded = load_settings(*manager, InstallArguments {}, top_level_dir); !loaded)
        return std::unexpected(std::move(loaded.error()));
    return manager;
}

// Reads a whole decimal number with an optional sign and single underscores between digits:
// "1_000" gives 1000. Empty text, a lone sign, "_1", "1__0" and anything above `max` give nullopt.
std::optional<uint64_t> parse_setting_number(std::string_view text, uint64_t max)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '_') {
            // The index cannot fall below zero, as a leading underscore was refused above.
            if (text[i - 1] == '_')
                return std::nullopt;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the value is at most `max` before it is multiplied. For
        // 65535 the largest intermediate value is 655359, far from overflow.
        if (value > max)
            return std::nullopt;
    }
    // "-0" is accepted as 0, and other negative numbers are refused.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

// Opens the directory once and returns the same descriptor afterwards. A failure is not
// remembered, so the next call tries again. The manager keeps ownership; callers must not close
// the descriptor.
std::expected<Fd, std::string> PackageManager::cache_directory()
{
    if (m_cache_fd)
        return *m_cache_fd;
    const CacheDirectoryPath chosen =
        install::cache_directory_path(env.lookup(), options.registries.cache_directory, root.top_level_dir);
    CacheDirectoryPath attempt = chosen;
    // With the cache switched off, packages still need a place to be unpacked, so the project's
    // own node_modules/.cache is used.
    if ((options.enable & PackageManagerOptions::enable_cache) == 0)
        attempt.path = join_absolute(root.top_level_dir, {"node_modules", ".cache"});
    auto opened = open_cache_directory(attempt, root.top_level_dir);
    if (!opened)
        return std::unexpected(opened.error());
    // Opening may itself report that the cache is not in use; the switch is cleared so that later
    // steps see the same state.
    if (!opened->cache_enabled)
        options.enable &= static_cast<uint16_t>(~PackageManagerOptions::enable_cache);
    m_cache_fd = opened->fd;
    m_cache_path = opened->path;
    return *m_cache_fd;
}

// Opens the global directory and the node_modules folder inside it, creating them if needed, and
// remembers both along with the link folder's full path. As with the cache, the descriptors stay
// the manager's.
std::expected<Fd, std::string> PackageManager::global_link_dir()
{
    if (m_global_link_dir)
        return *m_global_link_dir;
    auto global = global_dir_path(env.lookup(), {});
    if (!global) {
        if (AnyError::name(global.error()) == "No global directory found")
            return std::unexpected("error: failed to find a global directory for package caching and global link directories");
        return std::unexpected(std::string(AnyError::name(global.error())) + ": failed to open the global directory");
    }
    Maybe<Fd> global_fd = open_or_create_directory(*global);
    if (!global_fd)
        return std::unexpected(std::string(AnyError::name(AnyError::from_errno(global_fd.error().errnum))) + ": failed to open the global directory");
    const std::string link_path = join_absolute(*global, {"node_modules"});
    Maybe<Fd> link_fd = open_or_create_directory(link_path);
    if (!link_fd) {
        ::close(*global_fd);
        return std::unexpected("failed to open global link dir node_modules at '" + *global + "': "
            + std::string(AnyError::name(AnyError::from_errno(link_fd.error().errnum))));
    }
    if (m_global_dir)
        ::close(*m_global_dir);
    m_global_dir = *global_fd;
    m_global_link_dir = *link_fd;
    char real[1024] = {};
    Maybe<std::string_view> full = sys::get_fd_path(*link_fd, real);
    if (!full)
        return std::unexpected("failed to get the full path of the global directory");
    m_global_link_path = std::string(*full);
    return *m_global_link_dir;
}

// Turns a resolution into a directory descriptor and a path to use with it. Downloaded packages
// are named inside the cache, local folders and workspaces start from the current directory, and
// linked packages sit in the global link folder. The folder is not checked for existence.
std::expected<PackageManager::PackageFolder, std::string> PackageManager::package_folder_for_resolution(
    std::string_view name, const Resolution& resolution, std::optional<uint64_t> patch_hash)
{
    const std::string_view buffer = lockfile.buffer();
    auto in_cache = [&](const FolderName& folder) -> std::expected<PackageFolder, std::string> {
        auto cache = cache_directory();
        if (!cache)
            return std::unexpected(cache.error());
        // A name that did not fit is refused, because what is left of it would no longer identify
        // this package.
        if (folder.overflowed())
            return std::unexpected("the cache folder name of " + std::string(name) + " is too long");
        return PackageFolder {*cache, std::string(folder.view())};
    };
    auto local = [](std::string_view path) {
        // AT_FDCWD means the process's current directory, which is the project root after `init`.
        // An empty path stands for that root.
        return PackageFolder {AT_FDCWD, path.empty() || path == "." ? std::string(".") : std::string(path)};
    };
    FolderName folder;
    switch (resolution.tag) {
    case ResolutionTag::npm:
        cache_folder_name_for_npm(folder, options.registries, name, resolution.value.npm.version, buffer, patch_hash);
        return in_cache(folder);
    case ResolutionTag::folder:
    case ResolutionTag::workspace:
        return local(resolution.value.text.slice(buffer));
    case ResolutionTag::local_tarball:
    case ResolutionTag::remote_tarball:
        cache_folder_name_for_tarball(folder, resolution.value.text.slice(buffer), patch_hash);
        return in_cache(folder);
    case ResolutionTag::github:
        cache_folder_name_for_github(folder, resolution.value.repository.resolved.slice(buffer), patch_hash);
        return in_cache(folder);
    case ResolutionTag::git:
        cache_folder_name_for_git(folder, resolution.value.repository.resolved.slice(buffer), patch_hash);
        return in_cache(folder);
    case ResolutionTag::symlink: {
        const std::string_view link = resolution.value.text.slice(buffer);
        // A link to nothing or to "." means the project itself, so the global directory is not
        // opened or created for it.
        if (link.empty() || link == ".")
            return local(".");
        auto global = global_link_dir();
        if (!global)
            return std::unexpected(global.error());
        // `global_link_dir` must have run before this, since it fills the path. "/g/node_modules"
        // and "left" give "/g/node_modules/left".
        std::string path = m_global_link_path;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += link;
        return PackageFolder {*global, std::move(path)};
    }
    default:
        // Other kinds have no folder, which the empty path tells the caller.
        return PackageFolder {AT_FDCWD, {}};
    }
}

// A cache that cannot be opened counts as not holding the folder.
bool PackageManager::is_folder_in_cache(std::string_view path)
{
    auto cache = cache_directory();
    if (!cache)
        return false;
    const std::string z(path);
    struct stat info;
    int result;
    do {
        // The path is relative to the cache directory. Flag 0 follows symbolic links, so a link to
        // a directory counts as one, while a broken link does not.
        result = ::fstatat(*cache, z.c_str(), &info, 0);
    } while (result != 0 && errno == EINTR);
    return result == 0 && S_ISDIR(info.st_mode);
}

// Follows the cache's symbolic link for this version and returns its target exactly as stored,
// without checking that the target exists.
std::expected<std::string, AnyErrorCode> PackageManager::path_for_cached_npm_package(std::string_view name,
    const semver::Version& version, std::string_view version_buffer)
{
    auto cache = cache_directory();
    if (!cache)
        return std::unexpected(AnyError::from_errno(EACCES));
    FolderName folder;
    cache_folder_name_for_npm(folder, options.registries, name, version, version_buffer, std::nullopt);
    std::string link(folder.view());
    // Replaces the one byte after the package name, index 4 for "left", so the flat folder name
    // becomes an entry inside a directory named after the package.
    link[name.size()] = '/';
    char target[1024];
    ssize_t length;
    do {
        length = ::readlinkat(*cache, link.c_str(), target, sizeof(target));
    } while (length < 0 && errno == EINTR);
    // Saved now, because the unlink below can change `errno`.
    int failure = length < 0 ? errno : 0;
    // `readlinkat` cuts long targets without an error, so a completely filled buffer cannot be
    // told from a cut one and is treated as too long.
    if (length >= static_cast<ssize_t>(sizeof(target)))
        failure = ENAMETOOLONG;
    if (failure != 0) {
        // A broken link would fail the same way next time.
        while (::unlinkat(*cache, link.c_str(), 0) != 0 && errno == EINTR) {
        }
        return std::unexpected(AnyError::from_errno(failure));
    }
    // `readlinkat` writes no terminating zero, so the length has to be given.
    return std::string(target, static_cast<size_t>(length));
}

// Descriptors handed out by the directory methods end here, so a folder returned earlier must not
// be used after the manager is gone.
PackageManager::~PackageManager()
{
    for (const std::optional<Fd>& fd : {m_cache_fd, m_global_link_dir, m_global_dir}) {
        if (fd)
            ::close(*fd);
    }
}

} // namespace kiv::install
