#include "install/node_shim.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/build_facts.h"

namespace kiv::install {

std::optional<std::string> node_shim_directory(std::string_view executable)
{
    // One folder per executable: two builds (or a copy) of one revision running at once would
    // otherwise turn each other's links, and a script could start the other one as `node`.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : executable)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    static constexpr char digits[] = "0123456789abcdef";
    std::string dir = "/tmp/kiv-node-";
    dir += build_facts::revision.substr(0, 9);
    dir += '-';
    for (int shift = 28; shift >= 0; shift -= 4)
        dir += digits[(hash >> shift) & 0xf];
    int made;
    do
        made = mkdir(dir.c_str(), 0700);
    while (made != 0 && errno == EINTR);
    if (made != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat status {};
    if (lstat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 022) != 0)
        return std::nullopt;
    const std::string target(executable);
    for (std::string_view name : { std::string_view("node"), std::string_view("kiv") }) {
        const std::string link = dir + "/" + std::string(name);
        char current[PATH_MAX];
        const ssize_t length = readlink(link.c_str(), current, sizeof current);
        if (length >= 0 && std::string_view(current, static_cast<size_t>(length)) == executable)
            continue;
        unlink(link.c_str());
        // Another process of the same build may have made it meanwhile, pointing at the same file.
        if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    return dir;
}

void append_path_entry(std::string& path, std::string_view directory)
{
    if (!path.empty() && path.back() != ':')
        path += ':';
    path += directory;
}

} // namespace kiv::install
