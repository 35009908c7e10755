#include "sys/buffered_writer.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "sys/output.h"
#include "sys/waiting_writes.h"

namespace kiv {

void BufferedFdWriter::direct_write(Fd fd, const char* bytes, size_t count)
{
    while (count > 0) {
        size_t chunk = count > size_t(INT_MAX) ? size_t(INT_MAX) : count;
        ssize_t written = ::write(fd, bytes, chunk);
        // A parent may hand us a non-blocking pipe or socket: wait for its reader instead of
        // dropping the rest.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sys::wait_writable(fd))
            continue;
        // Any other failure, EINTR included, drops the rest: output is best effort.
        if (written <= 0) {
            if (written < 0 && errno == EPIPE)
                Output::note_broken_pipe(fd);
            return;
        }
        bytes += written;
        count -= size_t(written);
    }
}

void BufferedFdWriter::flush()
{
    if (length == 0)
        return;
    direct_write(fd, buffer, length);
    length = 0;
}

void BufferedFdWriter::write_all(std::string_view bytes)
{
    size_t n = bytes.size();
    if (capacity == 0) {
        if (n)
            direct_write(fd, bytes.data(), n);
        return;
    }
    if (length + n <= capacity) {
        std::memcpy(buffer + length, bytes.data(), n);
        length += n;
        return;
    }
    flush();
    if (n >= capacity) {
        direct_write(fd, bytes.data(), n);
        return;
    }
    std::memcpy(buffer, bytes.data(), n);
    length = n;
}

}
