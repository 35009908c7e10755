#pragma once
// The network task that downloads one package tarball: requested once per task id, its URL
// checked, the registry's credentials sent only to the registry's own origin, TLS verified unless
// the environment says otherwise. Also the per-thread pool of package.json read buffers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_list.h"
#include "install/package_manager.h"
#include "install/task_scheduler.h"

namespace kiv::install {

// registry "/" name "/-/" unscoped name "-" version ".tgz", trailing '/' of the registry dropped.
std::string registry_tarball_url(std::string_view registry_url, std::string_view name, std::string_view version);

struct TarballTaskRequest {
    uint64_t task_id = 0;
    // Empty: the registry's own tarball URL of the package's version.
    std::string_view url;
    bool required = true;
    uint32_t dependency_id = 0;
    std::string_view package_name;
    Resolution resolution;
    // Whether the registry's credentials may go with the request.
    bool with_credentials = true;
    // The extraction job, when it may take the body while it downloads (see TarballStream); it
    // is queued on the scheduler's pool. None, or streaming switched off: the body arrives whole.
    ThreadPoolTask* stream_job = nullptr;
};

// The new task, or nullptr when a task with that id exists already (the required flags are
// merged); "InvalidURL" after a logged error for a URL that is not http(s).
std::expected<NetworkTask*, AnyErrorCode> generate_network_task_for_tarball(PackageManager& manager,
    TaskScheduler& scheduler, NetworkTaskPool& pool, const TarballTaskRequest& request);

// Whether a tarball's origin is the registry's: the same scheme, host bytes and port (443 or 80
// when none is written).
bool same_origin_as_registry(std::string_view tarball_url, std::string_view registry_url);

// "Authorization" ("Bearer" token, else "Basic" credentials) and "npm-auth-type: legacy".
void append_registry_auth_headers(const RegistryScope& scope, http_client::HeaderList& headers);

// Reusable package.json read buffers of the calling thread: at most 8 idle, new ones 2,048 bytes.
class PackageJsonBufferPool {
public:
    static ByteList take();
    static void give_back(ByteList buffer);
    static size_t idle();
};

} // namespace kiv::install
