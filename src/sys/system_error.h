#pragma once
// The script-visible system error, as a plain record. The engine bridge turns it into a script object
// (leaving `fd` out when it is negative and `path`, `dest`, `hostname` out when empty).

#include <cstdint>
#include <string>

namespace kiv {

struct SystemError {
    int32_t errnum = 0;      // the script's `errno`: the negated platform error number (ENOENT gives -2)
    std::string code;        // "ENOENT", empty for an unknown number
    std::string message;     // "ENOENT: no such file or directory, open 'x'"
    std::string path;
    std::string syscall;
    std::string hostname;
    int32_t fd = INT32_MIN;
    std::string dest;
};

} // namespace kiv
