// The fuzz target feeds bytes only, so the file reading of the pipeline never runs; these stand in
// for the system layer's calls it names, keeping the target free of the whole system library.

#include "sys/syscalls.h"

#include <cerrno>
#include <unistd.h>

namespace kiv::sys {

Maybe<Fd> open(std::string_view path, int, mode_t) { return fail(SysError::with_path(ENOENT, SyscallTag::open, path)); }
Maybe<struct stat> fstat(Fd fd) { return fail(SysError::from_errno(EBADF, SyscallTag::fstat, fd)); }
Maybe<size_t> read_all(Fd fd, std::span<char>) { return fail(SysError::from_errno(EBADF, SyscallTag::read, fd)); }
void close_non_stdio_raw(Fd fd)
{
    if (fd > 2)
        ::close(fd);
}

} // namespace kiv::sys
