#include <fcntl.h>
#include <unistd.h>

#include "base/wyhash.h"
#include "resolver/file_reads.h"
#include "standalone/payload_reader.h"
#include "sys/syscalls.h"

namespace kiv::standalone {

std::optional<std::string> ModuleGraph::extract_to_temp_file(std::string_view path, std::string_view extension) const
{
    const EmbeddedFile* file = find_virtual(path);
    if (!file)
        return std::nullopt;
    char name_buffer[1024];
    auto name = resolver::FileReads::temp_file_name(extension, name_buffer, Wyhash::hash(file->contents));
    if (!name)
        return std::nullopt;
    std::string folder(resolver::FileReads::tmpdir());
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    int fd = ::openat(dir, name_buffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0)
        return std::nullopt;
    const bool written = bool(sys::write_all(fd, file->contents));
    ::close(fd);
    if (!written)
        return std::nullopt;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + std::string(*name);
}

} // namespace kiv::standalone
