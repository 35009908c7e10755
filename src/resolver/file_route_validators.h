#pragma once
// Helpers beside the resolver for the HTTP server, the DNS layer and the package manager: the
// validators of a static file route ("last-modified" and a change stamp), the outcome of a reverse
// name lookup from its c-ares status, and the private read-write open of the lockfile writer's
// temporary file.

#include <cstdint>
#include <string_view>
#include <sys/stat.h>

#include "sys/any_error.h"
#include "sys/sys_error.h"

namespace kiv::resolver {

struct FileRouteValidators {
    char last_modified_text[32] = {};
    uint64_t change_stamp = 0;
    uint64_t last_modified_ms = 0; // 0: none
    uint8_t last_modified_length = 0;
};

struct FileRoute {
    // Updates the validators from the file's status; the route's path takes part in the stamp.
    static void update_validators(FileRouteValidators& validators, const struct stat& status, std::string_view path);
};

// "Thu, 01 Jan 1970 00:00:00 GMT" for milliseconds since the epoch; the length written (29).
size_t http_date_format(uint64_t ms, char (&out)[32]);

// A reverse lookup of an address and port into a host name and a service name.
struct NameInfoRequest {
    // Success: error 0 and both names (valid only during the call). Failure: a status 1 to 26.
    struct Outcome {
        int error = 0;
        const char* host = nullptr;
        const char* service = nullptr;
    };
    // Settles the request (and every request that joined it) and releases it.
    using Complete = void (*)(NameInfoRequest* request, const Outcome& outcome);

    Complete complete = nullptr;
    void* context = nullptr;

    // The status the DNS layer reports for a c-ares status: 0 for success, no data and no name are
    // not found (4), a negative status counts by its absolute value. Beyond 26 the process stops.
    static int status_from_cares(int status);
    // The name-info callback handed to c-ares.
    static void on_cares_result(void* request, int status, int timeouts, char* host, char* service);
};

struct CreatedFile {
    Fd fd = fd_none;
    int dir = 0; // always the current directory
};
// Opens or creates `path` read-write with close-on-exec and 0700 for a new file; 0 or the error.
AnyErrorCode open_or_create_rw_private(CreatedFile& out, const char* path, size_t length);

} // namespace kiv::resolver
