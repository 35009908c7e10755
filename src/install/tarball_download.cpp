/*
 * Builds the network task for one package tarball, from task id to request headers. The id is
 * claimed with the scheduler first, so a repeated request ends with nullptr before a URL is built
 * or a task taken from the pool. The URL is then the caller's or one derived from the package's
 * registry scope, and its origin decides whether that scope's credentials are attached. The
 * package.json buffers at the end are independent of this and share one list per thread.
 */
#include "install/tarball_download.h"

#include <vector>

#include "base/base64.h"
#include "install/hosted_git.h"

namespace kiv::install {

namespace {

// The effective port as a number, so that an https URL without a port and one with ":443" compare
// equal.
uint16_t port_or_default(const UrlParts& url)
{
    if (!url.port.empty())
        return static_cast<uint16_t>(std::strtoul(std::string(url.port).c_str(), nullptr, 10));
    return url.scheme == "https" ? 443 : 80;
}

// One list per thread, so no lock is needed; a buffer joins the list of the thread that gives it
// back.
thread_local std::vector<ByteList> idle_buffers;

} // namespace

std::string registry_tarball_url(std::string_view registry_url, std::string_view name, std::string_view version)
{
    // Every trailing slash goes, so exactly one separates the registry from the name.
    while (!registry_url.empty() && registry_url.back() == '/')
        registry_url.remove_suffix(1);
    std::string url(registry_url);
    url += '/';
    url += name;
    url += "/-/";
    // The scope stays in the folder part only: "@a/b" at 1.2.0 ends in "@a/b/-/b-1.2.0.tgz".
    url += unscoped_package_name(name);
    url += '-';
    url += version;
    url += ".tgz";
    return url;
}

bool same_origin_as_registry(std::string_view tarball_url, std::string_view registry_url)
{
    const std::optional<UrlParts> tarball = split_url(tarball_url);
    const std::optional<UrlParts> registry = split_url(registry_url);
    // A URL that cannot be split has no origin to compare and counts as foreign, which withholds
    // the credentials.
    if (!tarball || !registry)
        return false;
    return tarball->scheme == registry->scheme && tarball->hostname == registry->hostname
        && port_or_default(*tarball) == port_or_default(*registry);
}

void append_registry_auth_headers(const RegistryScope& scope, http_client::HeaderList& headers)
{
    // A token wins over basic credentials; with neither, no header is added, "npm-auth-type"
    // included.
    if (!scope.token.bytes.empty()) {
        headers.emplace_back("Authorization", "Bearer " + scope.token.bytes);
    } else if (!scope.basic_auth.bytes.empty()) {
        std::string encoded(base64::encoded_len(base64::standard, scope.basic_auth.bytes.size()), '\0');
        const std::string_view written = base64::encode(base64::standard, encoded, scope.basic_auth.bytes);
        headers.emplace_back("Authorization", "Basic " + std::string(written));
    } else {
        return;
    }
    headers.emplace_back("npm-auth-type", "legacy");
}

std::expected<NetworkTask*, AnyErrorCode> generate_network_task_for_tarball(PackageManager& manager,
    TaskScheduler& scheduler, NetworkTaskPool& pool, const TarballTaskRequest& request)
{
    if (scheduler.network_dedupe_insert(request.task_id, request.required))
        return nullptr;

    const RegistryScope& scope = manager.options.scope_for_package(request.package_name);
    std::string url(request.url);
    // Any other resolution with an empty URL keeps it empty and is refused by the scheme check
    // below.
    if (url.empty() && request.resolution.tag == ResolutionTag::npm) {
        fmt::StringSink version;
        request.resolution.value.npm.version.display(manager.lockfile.buffer(), version);
        url = registry_tarball_url(scope.url, request.package_name, version.text);
    }
    auto refuse_url = [&]() -> std::unexpected<AnyErrorCode> {
        manager.log.add_message(logger::Kind::error, nullptr, {},
            "Expected tarball URL to start with https:// or http://, got " + url + " while fetching package "
                + std::string(request.package_name));
        static const AnyErrorCode invalid_url = AnyError::intern("InvalidURL");
        return std::unexpected(invalid_url);
    };
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return refuse_url();

    NetworkTask* task = pool.take();
    task->task_id = request.task_id;
    task->callback = NetworkTask::Callback::extract;
    task->required = request.required;
    task->dependency_id = request.dependency_id;
    task->package_name = std::string(request.package_name);
    task->resolution = request.resolution;
    task->url = url;
    http_client::RequestSpec& spec = task->request;
    // The task already belongs to this call, so it has to go back to the pool before the error is
    // returned.
    if (!http_client::parse_target(url, spec.target)) {
        pool.give_back(task);
        return refuse_url();
    }
    // Credentials go to the registry's own origin only, never to a tarball host it points at.
    if (request.with_credentials && same_origin_as_registry(url, scope.url))
        append_registry_auth_headers(scope, spec.headers);
    manager.prepare_request(spec);
    if (manager.options.verbose_install)
        spec.flags |= http_client::flag_verbose_headers;
    if (request.stream_job != nullptr && TarballStream::enabled())
        task->stream = std::make_unique<TarballStream>(scheduler.pool(), request.stream_job);
    return task;
}

ByteList PackageJsonBufferPool::take()
{
    if (!idle_buffers.empty()) {
        ByteList buffer = std::move(idle_buffers.back());
        idle_buffers.pop_back();
        // The bytes of the previous package.json must not show up in front of the next one.
        buffer.clear();
        return buffer;
    }
    ByteList buffer;
    buffer.ensure_total_capacity(2048);
    return buffer;
}

void PackageJsonBufferPool::give_back(ByteList buffer)
{
    // The ninth idle buffer is dropped, which bounds what a thread keeps after a burst.
    if (idle_buffers.size() >= 8)
        return; // released with `buffer`
    idle_buffers.push_back(std::move(buffer));
}

size_t PackageJsonBufferPool::idle() { return idle_buffers.size(); }

} // namespace kiv::install
