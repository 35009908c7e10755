#pragma once
// Helpers beside the resolver for the HTTP server and the package manager: the validators of a
// static file route ("last-modified" and a change stamp) and the private read-write open of the
// lockfile writer's temporary file.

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

struct CreatedFile {
    Fd fd = fd_none;
    int dir = 0; // always the current directory
};
// Opens or creates `path` read-write with close-on-exec and 0700 for a new file; 0 or the error.
AnyErrorCode open_or_create_rw_private(CreatedFile& out, const char* path, size_t length);

} // namespace kiv::resolver
