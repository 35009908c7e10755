/*
 * Computes the validators of a static file route, passes c-ares name results on to their request,
 * and opens a file read-write for its owner. update_validators hashes the file's status and path
 * into a stamp, and has http_date_format write the date again only when that stamp changes, so the
 * same validators object must be passed on every update of a route. on_cares_result maps the
 * status with status_from_cares before calling the request's completion.
 */
#include "resolver/file_route_validators.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>

#include "base/hash_functions.h"
#include "base/panic.h"

namespace kiv::resolver {

namespace {

// Writes the low byte first whatever the machine's byte order: 0x1234 in 2 bytes becomes 34 12.
void put_le(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += char(uint8_t(value >> (8 * i)));
}

} // namespace

int NameInfoRequest::status_from_cares(int status)
{
    const int magnitude = status < 0 ? -status : status;
    // The check comes after the sign is removed, so -19 passes as 19 and is then reported as 4.
    if (magnitude > 26) {
        panic_with_message("c-ares status " + std::to_string(status) + " out of range");
    }
    // ARES_ENODATA and ARES_ENONAME both mean nothing was found.
    if (magnitude == 1 || magnitude == 19)
        return 4;
    return magnitude;
}

void NameInfoRequest::on_cares_result(void* request, int status, int, char* host, char* service)
{
    auto* self = static_cast<NameInfoRequest*>(request);
    Outcome outcome;
    outcome.error = status_from_cares(status);
    if (outcome.error == 0) {
        // The names are set on success only and are not copied, so a completion that needs them
        // later must copy them.
        outcome.host = host;
        outcome.service = service;
    }
    // The completion may release the request, so nothing may touch `self` after this call.
    if (self->complete)
        self->complete(self, outcome);
}

size_t http_date_format(uint64_t ms, char (&out)[32])
{
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t seconds = time_t(ms / 1000);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    // The remainders keep the indexes inside the name tables and each number within its width, so
    // even an extreme time fits: 29 characters and the NUL in 32 bytes.
    const int written = std::snprintf(out, sizeof out, "%.3s, %.2u %.3s %.4u %.2u:%.2u:%.2u GMT", weekdays[parts.tm_wday % 7],
                                      unsigned(parts.tm_mday) % 99, months[parts.tm_mon % 12],
                                      unsigned(parts.tm_year + 1900) % 9999, unsigned(parts.tm_hour) % 99,
                                      unsigned(parts.tm_min) % 99, unsigned(parts.tm_sec) % 99);
    return written > 0 ? size_t(written) : 0;
}

void FileRoute::update_validators(FileRouteValidators& validators, const struct stat& status, std::string_view path)
{
    std::string bytes;
    // 34 is the fixed part: 8 for the size, 2 for the mode, and 8 each for seconds, nanoseconds
    // and inode.
    bytes.reserve(34 + path.size());
    put_le(bytes, uint64_t(status.st_size), 8);
    put_le(bytes, uint16_t(status.st_mode), 2);
    put_le(bytes, uint64_t(status.st_mtim.tv_sec), 8);
    put_le(bytes, uint64_t(status.st_mtim.tv_nsec), 8);
    put_le(bytes, uint64_t(status.st_ino), 8);
    bytes += path;
    const uint64_t previous = validators.change_stamp;
    validators.change_stamp = hash::xxhash64(42, bytes);
    // Anything but a regular file has no date, though its new stamp is kept. The mode is part of
    // the stamp, so a path that later becomes a regular file gets a different one and its date is
    // written.
    if ((status.st_mode & 0xF000) != 0x8000) {
        validators.last_modified_length = 0;
        validators.last_modified_ms = 0;
        return;
    }
    // Same stamp, same modification time: the text from the earlier update still holds.
    if (validators.change_stamp == previous)
        return;
    const int64_t sec = status.st_mtim.tv_sec < 0 ? 0 : int64_t(status.st_mtim.tv_sec);
    const int64_t nsec = status.st_mtim.tv_nsec < 0 ? 0 : int64_t(status.st_mtim.tv_nsec);
    // A time before the epoch or within its first millisecond counts as none, because 0 ms means
    // no date.
    if (sec * 1000 + nsec / 1000000 <= 0) {
        validators.last_modified_length = 0;
        validators.last_modified_ms = 0;
        return;
    }
    // 1 s and 500000000 ns make 1500000000 ns, thus 1500 ms. The checked arithmetic keeps a huge
    // time from wrapping round to an early date.
    uint64_t product = 0;
    uint64_t total = 0;
    if (__builtin_mul_overflow(uint64_t(sec), uint64_t(1000000000), &product))
        product = UINT64_MAX;
    if (__builtin_add_overflow(product, uint64_t(nsec), &total))
        validators.last_modified_ms = 9223372036854;
    else
        validators.last_modified_ms = total / 1000000;
    const size_t length = http_date_format(validators.last_modified_ms, validators.last_modified_text);
    validators.last_modified_length = uint8_t(length > 32 ? 32 : length);
}

// An existing file keeps its contents, as nothing is truncated, and its mode. On failure out.fd is
// left as it was, while out.dir is already set.
AnyErrorCode open_or_create_rw_private(CreatedFile& out, const char* path, size_t)
{
    out.dir = AT_FDCWD;
    const int fd = ::openat(AT_FDCWD, path, O_RDWR | O_CREAT | O_CLOEXEC, 0700);
    if (fd < 0)
        return AnyError::from_errno(errno);
    out.fd = fd;
    return AnyError::none;
}

} // namespace kiv::resolver
