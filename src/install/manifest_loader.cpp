/*
 * Loads package documents by name and keeps one entry for each, whether it loaded or failed. A
 * name's document comes from disk or from an HTTP request and is then parsed by a pool job. pump
 * moves this along on the caller's thread: finish_request turns an answer into a job or a delayed
 * retry, and finish_job settles the entry. request only queues work, so a caller must reach pump,
 * usually through get, for anything to progress. Tarball and git packages take a separate blocking
 * path in get_tarball, with their own maps of results and failures.
 */
#include "install/manifest_loader.h"

#include "install/install_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>

#include "install/cache_folder.h"
#include "install/git_tarball.h"
#include "install/install_directories.h"
#include "install/name_hash.h"
#include "install/staging_area.h"
#include "install/tarball_extract.h"
#include "install/tarball_download.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// The weights prefer the abbreviated document, 1.0 against 0.8 for plain JSON, so a registry that
// lacks the short form can still answer with the whole one.
constexpr std::string_view corgi_accept = "application/vnd.npm.install-v1+json; q=1.0, application/json; q=0.8, */*";
// Written by finish_request and checked by both readers below. With another number here, the files
// already on disk no longer match and their documents are fetched again.
constexpr std::string_view cache_magic = "kiv-manifest 1\n";

// A cached document: the magic line, the ETag line, the line of the time it was fetched, the body.
struct CachedDocument {
    std::string etag;
    uint64_t fetched_seconds = 0;
    std::string body;
};

// A file that cannot be read, has another first line or lacks one of the two line ends counts as
// not cached, and the caller then sends a plain request. After the magic line, a 5-character ETag
// ends at offset 5; with a 4-digit time the second line end is at 10 and the body starts at 11.
std::optional<CachedDocument> read_cached(const std::string& path)
{
    Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, path);
    if (!bytes || !bytes->starts_with(cache_magic))
        return std::nullopt;
    std::string_view rest = std::string_view(*bytes).substr(cache_magic.size());
    const size_t etag_end = rest.find('\n');
    if (etag_end == std::string_view::npos)
        return std::nullopt;
    const size_t time_end = rest.find('\n', etag_end + 1);
    if (time_end == std::string_view::npos)
        return std::nullopt;
    CachedDocument document;
    document.etag = std::string(rest.substr(0, etag_end));
    // strtoull needs a terminated string, hence the copy. Text that is no number gives 0, a time
    // so long ago that the document counts as stale under the default setting.
    document.fetched_seconds = std::strtoull(std::string(rest.substr(etag_end + 1, time_end - etag_end - 1)).c_str(), nullptr, 10);
    document.body = std::string(rest.substr(time_end + 1));
    return document;
}

uint64_t now_seconds() { return static_cast<uint64_t>(std::time(nullptr)); }

} // namespace

// The result is a view into `bytes`, which must outlive it. Unlike read_cached, this copies
// nothing and skips the ETag and the time.
std::optional<std::string_view> cached_manifest_body(std::string_view bytes)
{
    if (!bytes.starts_with(cache_magic))
        return std::nullopt;
    std::string_view rest = bytes.substr(cache_magic.size());
    const size_t etag_end = rest.find('\n');
    // A missing first line end is passed on as npos, so the one check below covers both missing
    // line ends.
    const size_t time_end = etag_end == std::string_view::npos ? etag_end : rest.find('\n', etag_end + 1);
    if (time_end == std::string_view::npos)
        return std::nullopt;
    return rest.substr(time_end + 1);
}

// The life of one name: loading until finish_job, or an invalid URL in request, settles it as
// loaded or failed. Its address must not change while it loads, because m_by_task and
// m_waiting_retry point at it and the scheduler is given its job's pool task.
struct ManifestLoader::Entry {
    enum class State : uint8_t { loading, loaded, failed };
    State state = State::loading;
    std::string name;
    std::unique_ptr<PackageManifest> manifest;
    std::string failure;
    bool not_found = false;
    // Borrowed from m_tasks; null again once finish_job has given it back.
    NetworkTask* task = nullptr;
    InstallTask job;
    // What read_cached found. The body is moved out when it is used, so it can be taken only once.
    std::optional<CachedDocument> cached;
    // Retries planned so far; the first try is not counted.
    uint32_t attempts = 0;
    std::chrono::steady_clock::time_point retry_at;
};

// `url` is filled before it is parsed, so the caller can name the address in its message when the
// result is empty.
std::optional<http_client::RequestSpec> registry_document_request(const PackageManager& manager, std::string_view name, bool full,
    std::string& url)
{
    const RegistryScope& scope = manager.options.scope_for_package(name);
    url = registry_manifest_url(scope.url, name);
    http_client::RequestSpec spec;
    if (!http_client::parse_target(url, spec.target))
        return std::nullopt;
    spec.headers.emplace_back("Accept", full ? std::string("application/json") : std::string(corgi_accept));
    // The credentials are those of the scope this name belongs to, the same scope that supplied
    // the registry URL.
    if (scope.has_credentials())
        append_registry_auth_headers(scope, spec.headers);
    manager.prepare_request(spec);
    return spec;
}

// Only '/' is replaced: "@types/node" becomes "@types%2fnode", a single path segment. A base
// address with or without its final slash gives the same result.
std::string registry_manifest_url(std::string_view registry_url, std::string_view name)
{
    std::string url(registry_url);
    if (url.empty() || url.back() != '/')
        url += '/';
    for (char c : name) {
        if (c == '/')
            url += "%2f";
        else
            url += c;
    }
    return url;
}

ManifestLoader::ManifestLoader(PackageManager& manager, TaskScheduler& scheduler, Settings settings)
    : m_manager(manager)
    , m_scheduler(scheduler)
    , m_settings(std::move(settings))
{
    // Settled once here, so finish_request can read the value without checking that it is set.
    if (!m_settings.retries)
        m_settings.retries = m_manager.options.max_retry_count;
    // When the cache directory cannot be opened, m_cache_dir stays empty. cache_file then returns
    // no path and the loader goes on without a disk cache.
    if (m_settings.use_disk_cache) {
        if (auto opened = m_manager.cache_directory(); opened.has_value())
            m_cache_dir = m_manager.cache_directory_path();
    }
}

// Entries waiting for a retry still count in m_loading, so this can also last through their
// remaining pauses and tries.
ManifestLoader::~ManifestLoader()
{
    // Work under way still points at the entries: wait for it before they go.
    while (m_loading > 0)
        pump(100);
}

// The 64-bit hash of the name gives 16 hexadecimal digits, plus the terminator in `hex`, and keeps
// a scope's slash out of the file name. The two endings keep abbreviated and whole documents
// apart; otherwise an abbreviated one could be read where publish times are needed. Empty without
// a cache directory.
std::string ManifestLoader::cache_file(std::string_view name) const
{
    if (m_cache_dir.empty())
        return {};
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(package_name_hash(name)));
    return m_cache_dir + "/" + hex + (m_settings.full_documents ? ".full.npm" : ".npm");
}

void ManifestLoader::request(std::string_view name)
{
    // Any existing entry ends the call, a failed one included, so a name that failed is not asked
    // for again by this loader.
    auto [slot, inserted] = m_entries.try_emplace(std::string(name));
    if (!inserted)
        return;
    slot->second = std::make_unique<Entry>();
    Entry& entry = *slot->second;
    entry.name = std::string(name);
    // Must be lowered exactly once for each entry: in finish_job, or below when the URL is
    // invalid. Retries leave it alone. The destructor waits for it to reach 0.
    m_loading++;

    NetworkTask* task = m_tasks.take();
    *task = NetworkTask {};
    // This id is how finish_request and finish_job find the entry again. The prefix keeps it
    // distinct from the hash of the bare name.
    task->task_id = package_name_hash(std::string("manifest:") + entry.name);
    task->package_name = entry.name;
    entry.task = task;
    m_by_task[task->task_id] = &entry;

    const std::string path = cache_file(name);
    if (!path.empty())
        entry.cached = read_cached(path);
    entry.job.scheduler = &m_scheduler;
    entry.job.name = entry.name;
    entry.job.network = task;
    entry.job.manifest_cache_path = path;
    // With 300 fresh seconds, a document fetched 299 seconds ago is used and one fetched 300
    // seconds ago is not. The subtraction is unsigned, so a fetch time in the future wraps to a
    // huge age and the document is revalidated.
    if (entry.cached && now_seconds() - entry.cached->fetched_seconds < m_settings.fresh_seconds) {
        // Fresh on disk: parsed without asking the registry.
        m_disk_hits++;
        // Presented as a 200 answer, so the job takes the same form as after a download. The cache
        // path is cleared because these bytes came from that very file.
        task->response.status = 200;
        task->response.body = std::move(entry.cached->body);
        entry.job.manifest_cache_path.clear();
        m_scheduler.add_pool_task(&entry.job.pool_task);
        m_unscheduled = true;
        return;
    }

    std::optional<http_client::RequestSpec> spec = registry_document_request(m_manager, name, m_settings.full_documents, task->url);
    if (!spec) {
        // No job will run for this entry, so it is settled and the count lowered here; otherwise
        // get would wait for it forever.
        entry.state = Entry::State::failed;
        entry.failure = "invalid registry URL " + task->url;
        m_loading--;
        return;
    }
    task->request = std::move(*spec);
    // Lets the registry answer 304 without a body when the document is unchanged. Without a stored
    // ETag the request is a plain one.
    if (entry.cached && !entry.cached->etag.empty())
        task->request.headers.emplace_back("If-None-Match", entry.cached->etag);
    m_requests_sent++;
    // Named when asked for, so a slow first answer still has its line.
    if (m_manager.progress != nullptr)
        m_manager.progress->report(InstallProgress::Icon::lookup, entry.name, m_entries.size() - m_loading, m_entries.size());
    m_scheduler.enqueue_network_task(task);
    m_unscheduled = true;
}

// Takes one answer from the HTTP thread. Unless it is retried, it goes to the pool whatever its
// status, so errors are settled in finish_job just like successes.
void ManifestLoader::finish_request(NetworkTask* task)
{
    // Stands before the early returns, so each request taken from the scheduler is reported
    // finished once.
    m_scheduler.finish_one();
    auto found = m_by_task.find(task->task_id);
    if (found == m_by_task.end())
        return;
    Entry& entry = *found->second;
    HttpResult& response = task->response;
    if (worth_retrying(response) && entry.attempts < *m_settings.retries) {
        // The pause doubles with each retry: from 200 ms it goes 200, 400, 800 and so on. The
        // shift stops at 6, so it never exceeds 64 times the first pause, 12800 ms here.
        const uint32_t delay = m_settings.retry_delay_ms << std::min<uint32_t>(entry.attempts, 6);
        entry.attempts++;
        entry.retry_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        // The entry keeps its task and stays in the loading state; send_due_retries sends the same
        // task again.
        m_waiting_retry.push_back(&entry);
        return;
    }
    if (response.status == 304 && entry.cached) {
        // Unchanged: the disk copy is parsed and its time renewed.
        response.status = 200;
        response.body = std::move(entry.cached->body);
    }
    // Builds the three lines that read_cached expects before the body. The time is the present
    // one, also after a 304, which makes the disk copy fresh again.
    if (response.status == 200 && !entry.job.manifest_cache_path.empty()) {
        std::string header(cache_magic);
        header += response.header("etag");
        header += '\n';
        header += std::to_string(now_seconds());
        header += '\n';
        entry.job.manifest_cache_header = std::move(header);
    } else {
        // Any other answer goes on without a path, so an error document has no place in the cache.
        entry.job.manifest_cache_path.clear();
    }
    m_scheduler.add_pool_task(&entry.job.pool_task);
    m_unscheduled = true;
}

// Settles an entry from its parsed document or from the job's messages, then returns the network
// task to the pool of tasks.
void ManifestLoader::finish_job(InstallTask* job)
{
    m_scheduler.finish_one();
    auto found = m_by_task.find(job->network->task_id);
    if (found == m_by_task.end())
        return;
    Entry& entry = *found->second;
    m_loading--;
    if (m_manager.progress != nullptr)
        m_manager.progress->report(InstallProgress::Icon::lookup, entry.name, m_entries.size() - m_loading, m_entries.size());
    if (job->status == InstallTask::Status::success && job->manifest) {
        entry.manifest = std::make_unique<PackageManifest>(std::move(*job->manifest));
        // Done before the state becomes loaded, so get hands out only manifests that carry their
        // engine marks.
        mark_engine_compatibility(*entry.manifest, m_settings.engines);
        entry.state = Entry::State::loaded;
    } else {
        entry.state = Entry::State::failed;
        // The status is read from the network task, which must therefore not be given back before
        // this point.
        entry.not_found = job->network->response.status == 404;
        for (const logger::Msg& message : job->log.messages) {
            if (!entry.failure.empty())
                entry.failure += '\n';
            entry.failure += message.data.text();
        }
        // Makes sure a failed entry has a message even when the job logged none.
        if (entry.failure.empty())
            entry.failure = "the package document of " + entry.name + " could not be loaded";
    }
    // The manifest has been moved out and the messages copied by now, so the job's data can go.
    // The entry itself belongs to m_entries and outlives its removal from m_by_task.
    job->drop_data();
    m_by_task.erase(found);
    entry.task = nullptr;
    NetworkTask* task = job->network;
    job->network = nullptr;
    m_tasks.give_back(task);
}

void ManifestLoader::flush()
{
    if (!m_unscheduled)
        return;
    m_unscheduled = false;
    m_scheduler.flush_prepared();
    m_scheduler.schedule_tasks();
}

// Entries whose pause is over are queued and leave the list in the same pass; the others stay and
// supply the nearest time. The caller must flush afterwards for the queued ones to go out.
int ManifestLoader::send_due_retries()
{
    if (m_waiting_retry.empty())
        return -1;
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    std::erase_if(m_waiting_retry, [&](Entry* entry) {
        if (entry->retry_at > now) {
            next = std::min(next, entry->retry_at);
            return false;
        }
        entry->task->reset_for_retry();
        m_requests_sent++;
        m_scheduler.enqueue_network_task(entry->task);
        m_unscheduled = true;
        return true;
    });
    if (next == std::chrono::steady_clock::time_point::max())
        return -1;
    const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // Less than a millisecond left is cut to 0 by the cast, and is raised to 1 so that the caller
    // still waits instead of spinning.
    return static_cast<int>(std::max<long long>(until, 1));
}

// One round: hand over queued work, take in what has finished, then hand over what that produced.
// It waits only when nothing had finished, so a caller like get can look at its entry between
// rounds.
void ManifestLoader::pump(int timeout_ms)
{
    send_due_retries();
    flush();
    bool any = false;
    bool network_error_seen = false;
    while (NetworkTask* task = m_scheduler.pop_finished_request()) {
        // A registry that stops answering gets fewer requests at once, one halving per pass.
        if (!task->response.error.empty() && !network_error_seen) {
            network_error_seen = true;
            HttpThread::get().lower_concurrency();
        }
        finish_request(task);
        any = true;
    }
    while (ThreadPoolTask* task = m_scheduler.pop_finished_job()) {
        finish_job(InstallTask::from(task));
        any = true;
    }
    // Asked again because finish_request may have added retries above. The flush after it also
    // starts the parse jobs queued in this round.
    const int retry_in = send_due_retries();
    flush();
    if (!any && m_loading > 0) {
        // The wait ends early for a retry: with a timeout of 100 and one due in 40 ms it lasts at
        // most 40. A result of -1 leaves the full timeout.
        m_scheduler.wait_for_results(retry_in >= 0 ? std::min(timeout_ms, retry_in) : timeout_ms);
        if (m_manager.progress != nullptr)
            m_manager.progress->tick();
    }
}

// The order is that of the hash map, not sorted. The pointers belong to the loader, and packages
// read through get_tarball are not among them.
std::vector<const PackageManifest*> ManifestLoader::loaded_manifests() const
{
    std::vector<const PackageManifest*> loaded;
    for (const auto& [name, entry] : m_entries) {
        if (entry->state == Entry::State::loaded && entry->manifest)
            loaded.push_back(entry->manifest.get());
    }
    return loaded;
}

const PackageManifest* ManifestLoader::get(std::string_view name)
{
    // Guarantees an entry, so the lookup below cannot miss. While this name is awaited, pump
    // advances the other names too.
    request(name);
    Entry& entry = *m_entries.find(std::string(name))->second;
    while (entry.state == Entry::State::loading)
        pump(100);
    return entry.state == Entry::State::loaded ? entry.manifest.get() : nullptr;
}

// Unpacks by way of a temporary directory and returns what the extraction yields, with the
// package.json text when there is one. Errors are returned as text, and get_tarball records them.
std::expected<ExtractResult, std::string> ManifestLoader::extract_into_cache(std::string_view url,
    std::string_view bytes, std::string_view folder_name)
{
    auto cache = m_manager.cache_directory();
    if (!cache)
        return std::unexpected(cache.error());
    auto temporary = open_temporary_directory(m_manager.env.lookup(), *cache, false);
    if (!temporary)
        return std::unexpected(temporary.error());
    ExtractRequest request;
    // The package's name is not known until its package.json has been read, so the URL takes its
    // place.
    request.package_name = url;
    request.tarball = bytes;
    request.verify_integrity = false;
    request.cache_path = m_manager.cache_directory_path();
    request.folder_name = folder_name;
    auto own = staging_folder(temporary->path);
    // Falls back to the shared temporary directory when no staging folder of its own could be had.
    request.temporary_path = own ? *own : temporary->path;
    return extract_tarball(request);
}

// Runs to the end on the caller's thread, without entries or pump. The outcome is kept under the
// URL, success or failure, so a second call neither downloads nor unpacks again.
const PackageManifest* ManifestLoader::get_tarball(std::string_view url)
{
    const std::string key(url);
    if (auto found = m_tarballs.find(key); found != m_tarballs.end())
        return found->second.get();
    if (m_tarball_failures.count(key))
        return nullptr;
    auto refuse = [&](std::string message) -> const PackageManifest* {
        m_tarball_failures.emplace(key, std::move(message));
        return nullptr;
    };
    FolderName folder;
    cache_folder_name_for_tarball(folder, url, std::nullopt);
    std::optional<std::string> json;
    // A local tarball may change between runs, so it is read again each time; a git commit is
    // packed into one first.
    std::string local_path = url.starts_with("file:") ? std::string(url.substr(5)) : std::string();
    std::string git_resolved;
    // Whatever has none of the three prefixes is taken as a git source.
    if (!url.starts_with("file:") && !url.starts_with("http://") && !url.starts_with("https://")) {
        const std::optional<GitSource> source = git_source_of(url);
        if (!source)
            return refuse("Unsupported git dependency \"" + key + "\" (a repository or reference may not begin with \"-\")");
        auto packed = git_tarball(m_manager.cache_directory_path(), *source);
        if (!packed)
            return refuse(packed.error());
        local_path = packed->tarball_path;
        git_resolved = packed->resolved;
        // The folder is named after the resolved form instead of the URL as written, so different
        // references that resolve alike share one folder.
        folder = FolderName();
        cache_folder_name_for_tarball(folder, git_resolved, std::nullopt);
    }
    // True for git sources as well, since those were packed into a tarball on disk. Both kinds
    // therefore skip the package.json already in the cache and are unpacked anew.
    const bool local = !local_path.empty();
    std::string local_bytes;
    if (local) {
        const std::string& path = local_path;
        Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, path);
        if (!bytes)
            return refuse("could not read the tarball " + path);
        local_bytes = std::move(*bytes);
    }
    // Unpacked once into the cache; a later resolution reads the package.json there.
    const std::string cached_json = m_cache_dir.empty() || local ? std::string() : m_cache_dir + "/" + std::string(folder.view()) + "/package.json";
    if (!cached_json.empty()) {
        if (Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, cached_json))
            json = std::move(*bytes);
    }
    if (!json && local) {
        auto extracted = extract_into_cache(url, local_bytes, folder.view());
        if (!extracted)
            return refuse("the tarball " + std::string(url.substr(5)) + " is not a package tarball: " + extracted.error());
        if (!extracted->json)
            return refuse("the tarball " + std::string(url.substr(5)) + " has no package.json");
        json = std::move(extracted->json);
    }
    // Reached without text only for an http or https tarball that is not unpacked in the cache
    // yet.
    if (!json) {
        http_client::RequestSpec spec;
        if (!http_client::parse_target(url, spec.target))
            return refuse("invalid tarball URL " + key);
        const RegistryScope& scope = m_manager.options.registries.default_scope;
        // The default registry's credentials are added only when the tarball is on the same
        // origin; otherwise they would be sent to a foreign host.
        if (same_origin_as_registry(url, scope.url))
            append_registry_auth_headers(scope, spec.headers);
        m_manager.prepare_request(spec);
        HttpResult response = HttpThread::get().fetch(std::move(spec));
        if (!response.error.empty())
            return refuse(response.error + " downloading tarball " + key);
        if (response.status != 200)
            return refuse("GET " + key + " - " + std::to_string(response.status));
        auto extracted = extract_into_cache(url, response.body, folder.view());
        if (!extracted)
            return refuse(extracted.error());
        if (!extracted->json)
            return refuse("the tarball " + key + " has no package.json");
        json = std::move(extracted->json);
    }
    // For a git source the parser gets the resolved form, for the others the URL as asked for.
    auto manifest = parse_tarball_package_json(*json, git_resolved.empty() ? url : std::string_view(git_resolved));
    if (!manifest)
        return refuse(manifest.error());
    auto owned = std::make_unique<PackageManifest>(std::move(*manifest));
    mark_engine_compatibility(*owned, m_settings.engines);
    // The map owns the manifest through a pointer, so the address returned stays valid as more
    // tarballs are added.
    return m_tarballs.emplace(key, std::move(owned)).first->second.get();
}

// Accepts a tarball URL or a package name, tarball failures first. The view points into the
// loader's own strings; names that are unknown, loading or loaded give an empty one.
std::string_view ManifestLoader::failure(std::string_view name) const
{
    if (auto tarball = m_tarball_failures.find(std::string(name)); tarball != m_tarball_failures.end())
        return tarball->second;
    auto found = m_entries.find(std::string(name));
    return found == m_entries.end() ? std::string_view() : std::string_view(found->second->failure);
}

// Becomes true once finish_job has seen a 404. It is false for names never requested and for
// tarball URLs, whose failures are kept as text only.
bool ManifestLoader::not_found(std::string_view name) const
{
    auto found = m_entries.find(std::string(name));
    return found != m_entries.end() && found->second->not_found;
}

} // namespace kiv::install
