/*
 * Gives a running program the packages it imports, on demand. A name and specifier are looked up
 * among the packages already known, or resolved through a registry document, a tarball, a
 * repository or a folder, and the answer is an id in one package table. Packages missing from the
 * cache are queued by id, then fetched either by a call that blocks or by a background thread.
 * That thread works on batches in a shared, locked record, and its results reach the table when
 * the installer's side collects them. Setup happens once, on first need, and fills the table from
 * the project's lockfile.
 */
#include "install/runtime_install.h"

#include "install/install_progress.h"
#include "sys/output.h"

#include <dirent.h>
#include <sys/stat.h>

#include <thread>

#include "formats/semver_version.h"
#include "install/installer/install_plan.h"
#include "install/installer/installer.h"
#include "install/installer/tarball_fetch.h"
#include "install/lockfile/install_lockfile.h"
#include "install/lockfile/project_lockfile.h"
#include "install/cache_folder.h"
#include "install/dependency.h"
#include "install/platform_filter.h"
#include "install/tarball_download.h"
#include "install/version_pick.h"
#include "sys/thread_pool.h"

namespace kiv::install {

namespace {

// The newline keeps pairs apart that would otherwise join to the same text: "ab" with "1" and "a"
// with "b1" get different keys.
std::string chosen_key(std::string_view name, std::string_view version)
{
    std::string key(name);
    key += '\n';
    key += version;
    return key;
}

// The name of a package folder in the cache, as an install names it.
std::string folder_name_of(PackageManager& manager, std::string_view name, std::string_view version, std::string_view url)
{
    // `url` may be empty: the search of the cache knows no URL, and a locked package is named by
    // the URL its lockfile gave, even when that is empty and the download uses a derived one.
    PlannedPackage planned;
    planned.name = std::string(name);
    planned.package_name = std::string(name);
    planned.version = std::string(version);
    planned.tarball_url = std::string(url);
    return cache_folder_name(manager, planned);
}

// Tarballs into the cache; with colours on a terminal's standard error a download that takes a
// while shows the status line of an install, erased when the batch is done. Colours alone are not
// enough: FORCE_COLOR or a terminal on standard output turns them on for a redirected standard
// error too, where the line would be left in the log, one copy a redraw.
void fetch_with_status_line(PackageManager& manager, std::vector<FetchItem>& items)
{
    InstallProgress progress(Output::stderr_colors && Output::stderr_is_terminal());
    FetchSettings settings;
    // The callback refers to the local `progress`, which outlives the fetch because the fetch runs
    // to its end inside this function. An empty name means that only the counts have changed.
    if (progress.enabled())
        settings.progress = [&progress](size_t done, size_t total, std::string_view name) {
            if (name.empty())
                progress.counts(done, total);
            else
                progress.report(InstallProgress::Icon::delivery, name, done, total);
        };
    fetch_into_cache(manager, items, settings);
}

// Registry documents load with the same line, its lookup icon.
template <typename Load> auto load_with_status_line(PackageManager& manager, Load&& load)
{
    InstallProgress progress(Output::stderr_colors && Output::stderr_is_terminal());
    // `progress` lives on this stack frame, so the manager's pointer must be put back before
    // returning; restoring the earlier value, not null, keeps an enclosing status line working.
    InstallProgress* const outer = manager.progress;
    if (progress.enabled())
        manager.progress = &progress;
    auto loaded = load();
    manager.progress = outer;
    return loaded;
}

} // namespace

// Just stores its arguments. Configuration, cache and lockfile are not touched until a method
// calls ready().
RuntimeInstaller::RuntimeInstaller(std::string_view top_level_dir, Settings settings)
    : m_top_level_dir(top_level_dir), m_settings(settings)
{
}

// Sets up the manager, scheduler and loader on the first call. The attempt is marked before any
// work is done, so a failed setup adds its message once and later calls answer false at once; a
// loader that exists is the sign of success.
bool RuntimeInstaller::ready()
{
    if (m_tried)
        return m_loader != nullptr;
    m_tried = true;
    auto manager = PackageManager::init_for_runtime(m_log, m_top_level_dir);
    if (!manager) {
        m_messages.push_back("packages cannot be installed on import: "
            + (manager.error().message.empty() ? std::string(AnyError::name(manager.error().code)) : manager.error().message));
        return false;
    }
    // Checked on the local manager, so m_manager is filled only when there is a cache folder to
    // install into.
    if (auto cache = (*manager)->cache_directory(); !cache) {
        m_messages.push_back("packages cannot be installed on import: " + cache.error());
        return false;
    }
    m_manager = std::move(*manager);
    m_scheduler = std::make_unique<TaskScheduler>(ThreadPool::global(), HttpThread::get());
    ManifestLoader::Settings loader_settings;
    if (m_settings.prefer_latest)
        loader_settings.fresh_seconds = 0;
    m_loader = std::make_unique<ManifestLoader>(*m_manager, *m_scheduler, std::move(loader_settings));
    // Has to come after m_manager is set, since it asks the manager for registry addresses and
    // cache folder names.
    take_locked_versions();
    return true;
}

void RuntimeInstaller::take_locked_versions()
{
    // The project's lockfile (kiv.lock, kiv.lockb, or another manager's, read as for an install)
    // names the versions its ranges resolved to: an import of a declared dependency gets that
    // version, as `kiv install` would place it. Nothing is written back; what is installed on
    // import stays in this table.
    Lockfile lockfile;
    const ProjectLockfileLoad load = load_project_lockfile(m_top_level_dir, lockfile);
    // A lockfile that cannot be read costs only the locked versions: the message is kept and
    // ready() still succeeds, so imports resolve from the registry. When there is simply none
    // loaded, nothing is said.
    if (load.state == ProjectLockfileLoad::State::failed) {
        m_messages.push_back("the versions of " + load.file_name + " are not used for installs on import: " + load.error);
        return;
    }
    if (load.state != ProjectLockfileLoad::State::loaded)
        return;
    auto plan = plan_from_lockfile(lockfile);
    if (!plan)
        return;
    std::set<std::string, std::less<>> seen;
    for (const PlannedPackage& planned : plan->packages) {
        // Folders and workspace members are no registry packages; git and local tarballs are not
        // installed on import.
        if (!planned.link_target.empty() || planned.version.empty())
            continue;
        // An empty URL passes this test: it is a registry package whose address is worked out
        // below from its name and version.
        if (!planned.tarball_url.empty() && !planned.tarball_url.starts_with("http://") && !planned.tarball_url.starts_with("https://"))
            continue;
        Package package;
        package.name = planned.package_name;
        package.version = planned.version;
        package.url = planned.tarball_url.empty()
            ? registry_tarball_url(m_manager->options.scope_for_package(planned.package_name).url, planned.package_name, planned.version)
            : planned.tarball_url;
        package.integrity = planned.integrity;
        package.folder_name = folder_name_of(*m_manager, package.name, package.version, planned.tarball_url);
        // The plan can hold the same package at several places; they share one cache folder, so
        // one entry is enough.
        if (!seen.insert(package.folder_name).second)
            continue;
        add_package(std::move(package));
    }
}

// A running download thread is neither stopped nor waited for here. It is detached and has its own
// share of the Downloads record, which therefore outlives this object if needed.
RuntimeInstaller::~RuntimeInstaller() = default;

// A package whose cache folder another one already uses (and that did not fail) shares its entry.
uint32_t RuntimeInstaller::add_or_share_package(Package package)
{
    for (uint32_t existing = 0; existing < m_packages.size(); existing++) {
        if (m_packages[existing].folder_name == package.folder_name && m_packages[existing].state != State::failed)
            return existing;
    }
    return add_package(std::move(package));
}

// Ids are positions in m_packages, and entries are appended but not removed, so an id stays valid;
// a reference to an entry may not survive this call. The cache is asked only for a package that
// needs a download, so one marked disabled or cached keeps its state.
uint32_t RuntimeInstaller::add_package(Package package)
{
    if (package.state == State::needs_download && m_manager->is_folder_in_cache(package.folder_name))
        package.state = State::cached;
    m_packages.push_back(std::move(package));
    return uint32_t(m_packages.size() - 1);
}

// True for the specifiers that are resolved through a registry document. Those that
// enqueue_dependency_to_resolve passes on to enqueue_other_source give false.
bool RuntimeInstaller::parse_dependency_version(std::string_view, std::string_view version)
{
    return RegistryQuery::parse(version).has_value();
}

// A pair that was resolved before is answered from m_chosen. Otherwise the first entry of that
// name that fits the range wins, in table order and not by height: with 1.2.0 entered before
// 1.4.0, "^1.0.0" gives 1.2.0. Locked packages are entered during setup, so they come before those
// resolved later. A tag finds nothing here, because only the registry can say which version it
// means.
uint32_t RuntimeInstaller::find_package(std::string_view name, std::string_view version)
{
    if (auto chosen = m_chosen.find(chosen_key(name, version)); chosen != m_chosen.end())
        return chosen->second;
    std::optional<RegistryQuery> query = RegistryQuery::parse(version);
    // The lockfile's packages are read on first use.
    if (!query || query->is_tag || !ready())
        return no_package;
    for (uint32_t id = 0; id < m_packages.size(); id++) {
        const Package& package = m_packages[id];
        if (package.name != name || package.state == State::failed)
            continue;
        ManifestVersion candidate;
        // The version is parsed from the candidate's own text, so that the two belong together
        // when the range is matched.
        candidate.text = package.version;
        const semver::Version::ParseResult parsed = semver::Version::parse(candidate.text);
        if (!parsed.valid)
            continue;
        candidate.version = parsed.version();
        if (query->matches(candidate))
            return id;
    }
    return no_package;
}

// Gives a path only for a package that is in place; one that is downloading, failed or disabled
// gives FileNotFound, as an unknown id does.
std::expected<std::string, AnyErrorCode> RuntimeInstaller::package_folder_path(uint32_t package_id)
{
    if (package_id >= m_packages.size())
        return std::unexpected(AnyError::from_name("FileNotFound"));
    Package& package = m_packages[package_id];
    // The folder may have appeared in the cache since the entry was made, for instance through
    // another process, so the cache is asked again before the package is called missing.
    if (package.state == State::needs_download && m_manager->is_folder_in_cache(package.folder_name))
        package.state = State::cached;
    if (package.state != State::cached)
        return std::unexpected(AnyError::from_name("FileNotFound"));
    // Set for a package used from its own folder, which has no place in the cache.
    if (!package.location.empty())
        return package.location;
    return m_manager->cache_directory_path() + "/" + package.folder_name;
}

uint8_t RuntimeInstaller::package_state(uint32_t package_id)
{
    return package_id < m_packages.size() ? uint8_t(m_packages[package_id].state) : 0;
}

// Only marks and queues; the download starts with wait_for_installs or start_installs. The change
// to `downloading` keeps a second call from queueing the package twice, and a package in any other
// state is left alone without an error.
AnyErrorCode RuntimeInstaller::enqueue_package_download(std::string_view, uint32_t package_id)
{
    if (package_id >= m_packages.size())
        return AnyError::from_name("FileNotFound");
    Package& package = m_packages[package_id];
    if (package.state == State::needs_download) {
        package.state = State::downloading;
        m_queued.push_back(package_id);
    }
    return AnyError::none;
}

// Finds the highest cached version that fits the range from folder names alone, without asking the
// registry. It works only under prefer_offline and only for ranges and versions, since a tag
// cannot be read from a folder name. The find is noted in m_chosen, so find_package answers the
// next request for the same pair.
uint32_t RuntimeInstaller::find_cached_version(std::string_view name, std::string_view version)
{
    if (!m_settings.prefer_offline || !ready())
        return no_package;
    std::optional<RegistryQuery> query = RegistryQuery::parse(version);
    if (!query || query->is_tag)
        return no_package;
    // A scoped package's folders sit in a folder of the scope.
    const size_t slash = name.find('/');
    // "@scope/pkg" is split into "@scope" and "pkg", and the listing is then of the "@scope"
    // folder, for entries that begin with "pkg@".
    const std::string_view scope = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::string listed = scope.empty() ? m_manager->cache_directory_path() : m_manager->cache_directory_path() + "/" + std::string(scope);
    DIR* dir = ::opendir(listed.c_str());
    if (!dir)
        return no_package;
    std::optional<ManifestVersion> best;
    std::string best_folder;
    const std::string prefix = std::string(base) + "@";
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name(entry->d_name);
        if (!entry_name.starts_with(prefix))
            continue;
        std::string_view rest = entry_name.substr(prefix.size());
        rest = rest.substr(0, rest.find("@@"));
        ManifestVersion candidate;
        candidate.text = std::string(rest);
        const semver::Version::ParseResult parsed = semver::Version::parse(candidate.text);
        if (!parsed.valid)
            continue;
        candidate.version = parsed.version();
        // A folder is taken only under the name an install would give that version: that leaves
        // out other registries' copies and pre-releases, whose tags the name holds as a hash.
        const std::string folder = folder_name_of(*m_manager, name, candidate.text, {});
        // The full name starts with the scope and a slash, which the directory entry lacks. For
        // "@scope" that is 6 + 1 = 7 characters to drop; the minimum keeps the start inside a
        // shorter name.
        const std::string expected = scope.empty() ? folder : folder.substr(std::min(folder.size(), scope.size() + 1));
        if (expected != entry_name || !query->matches(candidate))
            continue;
        // Only a folder (or a link to one) is a package; a file that is named like one is not.
        struct stat info {};
        if (::stat((listed + "/" + std::string(entry_name)).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // Compared as versions and not as text, so 1.10.0 beats 1.9.0. On a tie the folder found
        // first stays.
        if (best && semver::Version::order(candidate.version, candidate.text, best->version, best->text) <= 0)
            continue;
        // Kept with its scope, because package_folder_path joins it to the top of the cache
        // folder.
        best_folder = folder;
        best.emplace();
        best->text = candidate.text;
        // Parsed again from the stored text, so the best version does not lean on `candidate`,
        // which ends with this round of the loop.
        best->version = semver::Version::parse(best->text).version();
    }
    ::closedir(dir);
    if (!best)
        return no_package;
    Package package;
    package.name = std::string(name);
    package.version = best->text;
    package.folder_name = std::move(best_folder);
    package.state = State::cached;
    const uint32_t id = add_package(std::move(package));
    m_chosen[chosen_key(name, version)] = id;
    return id;
}

std::expected<uint32_t, AnyErrorCode> RuntimeInstaller::ensure_root_package(const resolver::PackageJSON*)
{
    // Every import is a dependency of the one program; the packages need no root record here.
    return 0;
}

// Turns a name and specifier into a table id, blocking while a registry document loads. The
// package itself is not queued here; that takes a call to enqueue_package_download with the id.
// When nothing can be resolved, `result` goes back as it was constructed.
RuntimeInstaller::Enqueued RuntimeInstaller::enqueue_dependency_to_resolve(std::string_view name, std::string_view version,
    uint8_t)
{
    Enqueued result;
    if (!ready())
        return result;
    std::optional<RegistryQuery> query = RegistryQuery::parse(version);
    if (!query)
        return enqueue_other_source(name, version);
    const PackageManifest* manifest = load_with_status_line(*m_manager, [&] { return m_loader->get(name); });
    if (!manifest) {
        // A name the registry does not know adds no message. Other failures are told once for each
        // name, however often the program tries the import.
        if (!m_loader->not_found(name) && m_warned.insert(std::string(name)).second)
            m_messages.push_back("could not get \"" + std::string(name) + "\" from the registry: " + std::string(m_loader->failure(name)));
        return result;
    }
    const PickResult picked = pick_version(*manifest, *query);
    if (!picked.version) {
        m_messages.push_back("no version of \"" + std::string(name) + "\" matches \"" + std::string(version) + "\"");
        return result;
    }
    const ManifestVersion& chosen = *picked.version;
    Package package;
    package.name = std::string(name);
    package.version = chosen.text;
    const std::string registry_url = registry_tarball_url(m_manager->options.scope_for_package(name).url, name, chosen.text);
    package.url = chosen.tarball_url.empty() ? registry_url : chosen.tarball_url;
    package.integrity = chosen.integrity;
    package.folder_name = folder_name_of(*m_manager, name, chosen.text, chosen.tarball_url);
    // A package for another platform still resolves and gets an id, but its state keeps it out of
    // the download queue and package_folder_path gives no path for it.
    if (!platform_admits(PlatformFilterKind::os, chosen.os) || !platform_admits(PlatformFilterKind::cpu, chosen.cpu))
        package.state = State::disabled;
    const uint32_t id = add_or_share_package(std::move(package));
    // With the pair noted, find_package answers it from now on without the registry document.
    m_chosen[chosen_key(name, version)] = id;
    result.tag = Enqueued::Tag::resolved;
    result.id = id;
    return result;
}

// Handles what is not a registry version, range or tag. A folder is used where it is, while
// tarballs and repositories are read through the loader, which also brings them into the cache.
// Paths must be absolute because the folder of the declaring package.json is not known here.
RuntimeInstaller::Enqueued RuntimeInstaller::enqueue_other_source(std::string_view name, std::string_view version)
{
    Enqueued result;
    // Returns `result` as it was constructed, so it may be called only while nothing has been put
    // into it.
    auto refuse = [&](std::string why) {
        m_messages.push_back("cannot install \"" + std::string(name) + "@" + std::string(version) + "\" on import: " + why);
        return result;
    };
    const DependencyVersionTag tag = infer_dependency_version_tag(version);
    std::string source(version);
    if (tag == DependencyVersionTag::folder) {
        // A folder is the package where it is: nothing to install. The resolver hands it over
        // absolute, from the package.json that declares it.
        std::string folder = source.starts_with("file:") ? source.substr(5) : source;
        if (!folder.starts_with('/'))
            return refuse("a folder is used only as a path from the declaring package.json");
        struct stat info {};
        if (::stat((folder + "/package.json").c_str(), &info) != 0)
            return refuse("no package.json in " + folder);
        Package package;
        package.name = std::string(name);
        package.location = std::move(folder);
        package.state = State::cached;
        // Not shared by folder name: this entry's folder_name is empty, and two different local
        // folders would be taken for one package.
        result.id = add_package(std::move(package));
        result.tag = Enqueued::Tag::resolved;
        m_chosen[chosen_key(name, version)] = result.id;
        return result;
    }
    if (tag != DependencyVersionTag::tarball && tag != DependencyVersionTag::git && tag != DependencyVersionTag::github)
        return refuse("only registry versions, ranges and tags, tarballs, git repositories and folders are installed that way");
    // "/work/a.tgz" and "file:/work/a.tgz" both end up as "file:/work/a.tgz", so the loader is
    // asked in one form.
    if (tag == DependencyVersionTag::tarball && !source.starts_with("http://") && !source.starts_with("https://")) {
        std::string path = source.starts_with("file:") ? source.substr(5) : source;
        if (!path.starts_with('/'))
            return refuse("a local tarball is used only as a path from the declaring package.json");
        source = "file:" + path;
    }
    // The short form "owner/repo" becomes "github:owner/repo"; a full address with "://" is passed
    // on unchanged.
    if (tag == DependencyVersionTag::github && !source.starts_with("github:") && source.find("://") == std::string::npos)
        source = "github:" + source;
    // The tarball's own package.json names the version; reading it leaves the package unpacked in
    // the cache (a git commit packed first, from the repository kept there).
    const PackageManifest* manifest = m_loader->get_tarball(source);
    // The failure is looked up by the same `source` text that was asked for, so `source` must not
    // change in between.
    if (!manifest || manifest->versions.empty())
        return refuse(std::string(m_loader->failure(source)));
    const ManifestVersion& chosen = manifest->versions.front();
    Package package;
    package.name = std::string(name);
    package.version = chosen.text;
    package.url = chosen.tarball_url.empty() ? source : chosen.tarball_url;
    // Named after the URL and not the imported name, so two names for one tarball share an entry.
    // add_package then finds the unpacked folder and marks the package as cached, which leaves
    // nothing to download.
    FolderName folder;
    cache_folder_name_for_tarball(folder, package.url, std::nullopt);
    package.folder_name = std::string(folder.view());
    const uint32_t id = add_or_share_package(std::move(package));
    m_chosen[chosen_key(name, version)] = id;
    result.tag = Enqueued::Tag::resolved;
    result.id = id;
    return result;
}

// Empties the queue and fills two lists side by side: the item at a position belongs to the id at
// the same position. apply_results relies on that, so neither list may be reordered in between.
std::vector<FetchItem> RuntimeInstaller::take_queued_items(std::vector<uint32_t>& ids)
{
    std::vector<FetchItem> items;
    ids = std::exchange(m_queued, {});
    items.reserve(ids.size());
    for (uint32_t id : ids) {
        const Package& package = m_packages[id];
        FetchItem item;
        item.name = package.name;
        item.version = package.version;
        item.url = package.url;
        item.integrity = package.integrity;
        item.folder_name = package.folder_name;
        items.push_back(std::move(item));
    }
    return items;
}

namespace {

// The name a failed download goes by for the program: the HTTP status for a registry's answer.
std::string failure_name(const FetchItem& item)
{
    // Asked first, so a failed extraction is named as such whatever status the item holds.
    if (item.failed_to_extract)
        return "TarballFailedToExtract";
    const uint16_t status = item.failed_status;
    // 400 to 404 keep their number, so 404 gives "TarballHTTP404", while 429 gives
    // "TarballHTTP4xx". A nonzero status outside the 4xx range, such as 503, gives
    // "TarballHTTP5xx", and zero means that no status was recorded.
    if (status >= 400 && status <= 404)
        return "TarballHTTP" + std::to_string(status);
    if (status > 404 && status < 500)
        return "TarballHTTP4xx";
    if (status != 0)
        return "TarballHTTP5xx";
    return "TarballDownloadFailed";
}

} // namespace

// Moves the fetched packages to `cached` or `failed` and returns a line for each failure. It
// writes to m_packages without a lock, so it belongs on the installer's side and not on the
// download thread.
std::vector<std::string> RuntimeInstaller::apply_results(const std::vector<uint32_t>& ids, const std::vector<FetchItem>& items)
{
    std::vector<std::string> failures;
    for (size_t i = 0; i < items.size() && i < ids.size(); i++) {
        Package& package = m_packages[ids[i]];
        // An empty error text is the sign of success.
        if (items[i].error.empty()) {
            package.state = State::cached;
            continue;
        }
        // A failed package stays failed for the rest of the run: it is not fetched again.
        package.state = State::failed;
        InstallFailure failure;
        failure.error_name = failure_name(items[i]);
        failure.message = "could not install \"" + package.name + "@" + package.version + "\": " + items[i].error;
        failure.name = package.name;
        failure.version = package.version;
        failure.url = package.url;
        failures.push_back(failure.message);
        package.failure = std::move(failure);
    }
    return failures;
}

// Blocks until the background batches are done, then fetches what is still queued on the calling
// thread. The returned failures are those of this last fetch; the background ones go to the
// messages.
std::vector<std::string> RuntimeInstaller::wait_for_installs()
{
    std::vector<std::string> failures;
    if (!ready())
        return failures;
    // Downloads on the installer's thread may hold what this caller waits for.
    if (m_downloads) {
        // `unfinished` counts batches that wait as well as the one being fetched, so an empty
        // queue alone would not be enough to go on.
        std::unique_lock<std::mutex> guard(m_downloads->lock);
        m_downloads->changed.wait(guard, [&] { return m_downloads->unfinished == 0; });
        // collect_installs takes the same mutex, which cannot be locked twice by one thread, so it
        // has to be released first.
        guard.unlock();
        // Told as warnings: the batch may hold others' packages, and the caller's resolution finds
        // its own package failed or in place.
        for (std::string& line : collect_installs())
            m_messages.push_back(std::move(line));
    }
    if (m_queued.empty())
        return failures;
    std::vector<uint32_t> ids;
    std::vector<FetchItem> items = take_queued_items(ids);
    fetch_with_status_line(*m_manager, items);
    std::vector<std::string> more = apply_results(ids, items);
    failures.insert(failures.end(), more.begin(), more.end());
    return failures;
}

// Hands the queued packages to the background thread and returns at once, or returns false when
// there is nothing to start. `wake` is called on that thread when the batch is done; the results
// wait there until collect_installs is called.
bool RuntimeInstaller::start_installs(std::function<void()> wake)
{
    if (m_queued.empty() || !ready())
        return false;
    if (!m_downloads) {
        m_downloads = std::make_shared<Downloads>();
        // Written before the thread is started, so the thread can read it without the lock.
        m_downloads->top_level_dir = m_top_level_dir;
    }
    Batch batch;
    batch.items = take_queued_items(batch.ids);
    batch.wake = std::move(wake);
    bool start_thread = false;
    {
        std::lock_guard<std::mutex> guard(m_downloads->lock);
        m_downloads->queued.push_back(std::move(batch));
        m_downloads->unfinished++;
        // Read and set under the lock: the first batch starts the thread, and later ones are
        // served by the same thread.
        start_thread = !std::exchange(m_downloads->thread_started, true);
    }
    // Two kinds of waiter use this condition variable, the thread for a queued batch and
    // wait_for_installs for the count to reach zero. Both test their own condition, so a wake-up
    // meant for the other does no harm.
    m_downloads->changed.notify_all();
    if (start_thread)
        std::thread(&RuntimeInstaller::run_downloads, m_downloads).detach();
    return true;
}

// Serves batches one after another in a loop that has no end of its own. It reaches nothing of the
// installer but the Downloads record, which its shared pointer keeps alive.
void RuntimeInstaller::run_downloads(std::shared_ptr<Downloads> downloads)
{
    // The thread's own package manager: the script thread's keeps loading registry documents
    // meanwhile, and the two share nothing but the cache folder.
    logger::Log log;
    auto manager = PackageManager::init_for_runtime(log, downloads->top_level_dir);
    // Without a usable manager or cache the thread still takes batches and fails their items with
    // this text. Otherwise `unfinished` would not come down and wait_for_installs would block for
    // good.
    std::string unusable;
    if (!manager)
        unusable = manager.error().message.empty() ? std::string(AnyError::name(manager.error().code)) : manager.error().message;
    else if (auto cache = (*manager)->cache_directory(); !cache)
        unusable = cache.error();
    for (;;) {
        Batch batch;
        {
            // The lock is held just to take a batch out and not during the fetch, so more batches
            // can be queued meanwhile.
            std::unique_lock<std::mutex> guard(downloads->lock);
            downloads->changed.wait(guard, [&] { return !downloads->queued.empty(); });
            batch = std::move(downloads->queued.front());
            downloads->queued.pop_front();
        }
        if (unusable.empty()) {
            fetch_with_status_line(**manager, batch.items);
        } else {
            for (FetchItem& item : batch.items)
                item.error = unusable;
        }
        // Taken out before the batch is moved to `finished`, where it would no longer be this
        // thread's to call.
        std::function<void()> wake = std::move(batch.wake);
        {
            // Both changes are made under one lock, so whoever sees the count at zero also finds
            // the results of the last batch.
            std::lock_guard<std::mutex> guard(downloads->lock);
            downloads->finished.push_back(std::move(batch));
            downloads->unfinished--;
        }
        downloads->changed.notify_all();
        // Called after the results are stored and the lock is released, so a collect_installs that
        // follows from it finds the batch and can take the lock.
        if (wake)
            wake();
    }
}

// Takes the batches finished so far, without waiting for others, and enters them in the package
// table. Until this runs, a package fetched in the background still counts as downloading.
std::vector<std::string> RuntimeInstaller::collect_installs()
{
    std::vector<std::string> failures;
    if (!m_downloads)
        return failures;
    std::vector<Batch> finished;
    {
        // The lock covers only the exchange of the list; the table itself is not used by the
        // download thread.
        std::lock_guard<std::mutex> guard(m_downloads->lock);
        finished = std::exchange(m_downloads->finished, {});
    }
    for (const Batch& batch : finished) {
        std::vector<std::string> lines = apply_results(batch.ids, batch.items);
        failures.insert(failures.end(), lines.begin(), lines.end());
    }
    return failures;
}

// Empty for an unknown id and for a package that has not failed; apply_results fills it in.
std::optional<RuntimeInstaller::InstallFailure> RuntimeInstaller::install_failure(uint32_t package_id)
{
    if (package_id >= m_packages.size())
        return std::nullopt;
    return m_packages[package_id].failure;
}

// Hands the messages over and leaves the list empty, so a message is given out once.
std::vector<std::string> RuntimeInstaller::take_messages()
{
    return std::exchange(m_messages, {});
}

} // namespace kiv::install
