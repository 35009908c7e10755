#include "sys/any_error.h"

#include <array>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "sys/locks.h"
#include "sys/sys_error.h"

namespace kiv {
namespace {

constexpr std::array<std::string_view, AnyError::last_fixed_code + 1> fixed_names = {
    "Unexpected", // 0 has no name of its own
    "Unexpected", "OutOfMemory", "EndOfStream", "StreamTooLong", "NoSpaceLeft", "WriteFailed", "Overflow",
    "InvalidArgument", "Timeout", "Aborted", "WouldBlock",
    "EPERM", "ENOENT", "ESRCH", "EINTR", "EIO", "ENXIO", "E2BIG", "ENOEXEC", "EBADF", "ECHILD", "EAGAIN",
    "ENOMEM", "EACCES", "EFAULT", "ENOTBLK", "EBUSY", "EEXIST", "EXDEV", "ENODEV", "ENOTDIR", "EISDIR",
    "EINVAL", "ENFILE", "EMFILE", "ENOTTY", "ETXTBSY", "EFBIG", "ENOSPC", "ESPIPE", "EROFS", "EMLINK",
    "EPIPE", "EDOM", "ERANGE",
};

// Names registered at run time; index = code - 46. A deque keeps every string where it is, so the
// views handed out stay valid while the list grows.
struct RegisteredNames {
    RwLock lock;
    std::deque<std::string> names;
    std::unordered_map<std::string_view, AnyErrorCode> codes;
};

RegisteredNames& registered()
{
    static RegisteredNames* names = new RegisteredNames(); // never freed: codes live for the process
    return *names;
}

std::array<AnyErrorCode, ErrnoCodeTable::slots> build_errno_codes()
{
    std::array<AnyErrorCode, ErrnoCodeTable::slots> table {};
    for (int errnum = 0; errnum < ErrnoCodeTable::slots; errnum++) {
        if (errnum == 0 || !SystemErrno::has_name(errnum))
            table[errnum] = AnyError::Unexpected;
        else
            table[errnum] = AnyError::from_name(SystemErrno::name(errnum));
    }
    return table;
}

} // namespace

std::string_view AnyError::name(AnyErrorCode code)
{
    if (code <= last_fixed_code)
        return fixed_names[code];
    RegisteredNames& names = registered();
    std::shared_lock guard(names.lock);
    size_t index = code - (last_fixed_code + 1);
    if (index < names.names.size())
        return names.names[index];
    return "Unexpected";
}

AnyErrorCode AnyError::from_name(std::string_view name)
{
    for (AnyErrorCode code = 1; code <= last_fixed_code; code++) {
        if (fixed_names[code] == name)
            return code;
    }
    RegisteredNames& names = registered();
    {
        std::shared_lock guard(names.lock);
        auto found = names.codes.find(name);
        if (found != names.codes.end())
            return found->second;
    }
    std::unique_lock guard(names.lock);
    auto found = names.codes.find(name);
    if (found != names.codes.end())
        return found->second;
    size_t next = names.names.size() + last_fixed_code + 1;
    if (next > UINT16_MAX)
        return Unexpected;
    const std::string& stored = names.names.emplace_back(name);
    names.codes.emplace(stored, static_cast<AnyErrorCode>(next));
    return static_cast<AnyErrorCode>(next);
}

AnyErrorCode AnyError::set_from_name(std::atomic<AnyErrorCode>& cell, std::string_view name)
{
    AnyErrorCode code = cell.load(std::memory_order_acquire);
    if (code != 0)
        return code;
    code = from_name(name);
    cell.store(code, std::memory_order_release);
    return code;
}

AnyErrorCode AnyError::from_errno(int errnum)
{
    static const std::array<AnyErrorCode, ErrnoCodeTable::slots> table = build_errno_codes();
    if (errnum < 0 || errnum >= ErrnoCodeTable::slots)
        return Unexpected;
    return table[errnum];
}

} // namespace kiv
