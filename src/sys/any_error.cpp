#include "sys/any_error.h"

#include <array>
#include <cstring>
#include <mimalloc.h>

#include "base/once_value.h"
#include "base/panic.h"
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

// Byte-for-byte equality; the length and the last byte are tested inline first, since most names
// share their first letter ("E...") but few share their length and last letter.
inline bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || (a.back() == b.back() && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

AnyErrorCode fixed_code(std::string_view name)
{
    for (AnyErrorCode code = 1; code <= AnyError::last_fixed_code; code++) {
        if (same_name(fixed_names[code], name))
            return code;
    }
    return AnyError::none;
}

// Names registered at run time: references to the callers' bytes, entry i has code 46 + i. Entries
// are only appended, so a code never changes once handed out.
struct NameList {
    RwLock lock;
    std::string_view* entries = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    // Caller holds the lock (either side).
    AnyErrorCode find(std::string_view name) const
    {
        for (size_t i = 0; i < length; i++) {
            if (same_name(entries[i], name))
                return AnyErrorCode(AnyError::first_registered_code + i);
        }
        return AnyError::none;
    }
};

// Constant-initialised and never destroyed: codes are asked for from static constructors and from
// exit callbacks alike.
constinit NameList name_list;

constexpr size_t max_registered = size_t(UINT16_MAX) - AnyError::first_registered_code + 1;

constinit OnceValue<std::array<AnyErrorCode, ErrnoCodeTable::slots>> errno_codes;

std::array<AnyErrorCode, ErrnoCodeTable::slots> build_errno_codes()
{
    std::array<AnyErrorCode, ErrnoCodeTable::slots> table {};
    for (int errnum = 0; errnum < ErrnoCodeTable::slots; errnum++) {
        if (errnum >= 1 && SystemErrno::has_name(errnum))
            table[errnum] = AnyError::from_name(SystemErrno::name(errnum));
        else
            table[errnum] = AnyError::Unexpected;
    }
    return table;
}

} // namespace

std::string_view AnyError::name(AnyErrorCode code)
{
    if (code < first_registered_code)
        return fixed_names[code];
    name_list.lock.lock_shared();
    size_t index = code - first_registered_code;
    std::string_view found = index < name_list.length ? name_list.entries[index] : fixed_names[Unexpected];
    name_list.lock.unlock_shared();
    return found;
}

AnyErrorCode AnyError::from_name(std::string_view name)
{
    if (AnyErrorCode code = fixed_code(name))
        return code;
    name_list.lock.lock_shared();
    AnyErrorCode code = name_list.find(name);
    name_list.lock.unlock_shared();
    if (code)
        return code;
    return intern(name);
}

AnyErrorCode AnyError::intern(std::string_view name)
{
    if (AnyErrorCode code = fixed_code(name))
        return code;
    name_list.lock.lock();
    // Another thread may have added it between the shared search and this lock.
    AnyErrorCode code = name_list.find(name);
    if (code) {
        name_list.lock.unlock();
        return code;
    }
    if (name_list.length == max_registered) {
        // The 16-bit code space is spent; the program's own names are a few hundred, so only a runaway
        // caller gets here.
        name_list.lock.unlock();
        return Unexpected;
    }
    if (name_list.length == name_list.capacity) {
        size_t capacity = name_list.capacity == 0 ? 4 : name_list.capacity * 2;
        auto* grown = static_cast<std::string_view*>(mi_realloc(name_list.entries, capacity * sizeof(std::string_view)));
        if (!grown) {
            // Never call out of here with the lock held: the crash report may look names up.
            name_list.lock.unlock();
            out_of_memory();
        }
        name_list.entries = grown;
        name_list.capacity = capacity;
    }
    name_list.entries[name_list.length] = name;
    code = AnyErrorCode(first_registered_code + name_list.length);
    name_list.length++;
    name_list.lock.unlock();
    return code;
}

AnyErrorCode AnyError::set_from_name(std::atomic<AnyErrorCode>& cell, std::string_view name)
{
    AnyErrorCode code = cell.load(std::memory_order_acquire);
    if (code != none)
        return code;
    code = from_name(name);
    cell.store(code, std::memory_order_release);
    return code;
}

AnyErrorCode AnyError::from_errno(int errnum)
{
    const AnyErrorCode* table = ErrnoCodeTable::init();
    if (errnum <= 0 || errnum >= ErrnoCodeTable::slots)
        return Unexpected;
    return table[errnum];
}

size_t AnyError::registered_count()
{
    name_list.lock.lock_shared();
    size_t count = name_list.length;
    name_list.lock.unlock_shared();
    return count;
}

const AnyErrorCode* ErrnoCodeTable::init()
{
    // The build takes the name list's lock through from_name; nothing waits for this table while
    // holding that lock, so the two cannot deadlock.
    return errno_codes.get(build_errno_codes).data();
}

} // namespace kiv
