/*
 * Packs strings into one allocation in two passes: the count methods add up cap, allocate turns it
 * into storage, and the append methods and fmt fill it from len upwards. Both passes share cap, so
 * no counting may follow allocate until release empties the builder, or room() would report space
 * that was never allocated. The prehashed key functions at the end stand apart and let a string be
 * compared by length and hash before its bytes.
 */
#include "base/counted_string_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mimalloc.h>
#include <utility>

#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv {

namespace {

[[noreturn]] void overflow(size_t want, size_t room)
{
    panic_fmt("CountedStringBuilder: a piece of %zu bytes does not fit the %zu counted bytes left", want, room);
}

} // namespace

void CountedStringBuilder::count_fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A formatting error is negative and adds nothing; cast to size_t it would make cap huge.
    if (n > 0)
        cap += static_cast<size_t>(n);
}

void CountedStringBuilder::allocate()
{
    len = 0;
    if (cap == 0)
        return;
    if (cap > static_cast<size_t>(PTRDIFF_MAX))
        out_of_memory();
    ptr = static_cast<char*>(mi_malloc(cap));
    if (!ptr)
        out_of_memory();
}

std::string_view CountedStringBuilder::append(std::string_view bytes)
{
    const StringPosition at = append_offset(bytes);
    return {ptr + at.offset, at.length};
}

StringPosition CountedStringBuilder::append_offset(std::string_view bytes)
{
    if (bytes.size() > room())
        overflow(bytes.size(), room());
    const size_t offset = len;
    if (!bytes.empty())
        std::memcpy(ptr + len, bytes.data(), bytes.size());
    len += bytes.size();
    return {static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes.size())};
}

StringPosition CountedStringBuilder::append_z(std::string_view bytes)
{
    // Checks for the NUL up front: append_offset alone would accept 4 bytes in a room of 4 and
    // leave no place for it.
    if (bytes.size() + 1 > room())
        overflow(bytes.size() + 1, room());
    const StringPosition at = append_offset(bytes);
    ptr[len++] = '\0';
    return at;
}

StringPosition CountedStringBuilder::append_all(std::span<const std::string_view> pieces)
{
    size_t total = 0;
    for (std::string_view p : pieces)
        total += p.size();
    if (total > room())
        overflow(total, room());
    const size_t offset = len;
    for (std::string_view p : pieces)
        append_offset(p);
    return {static_cast<uint32_t>(offset), static_cast<uint32_t>(total)};
}

std::string_view CountedStringBuilder::fmt(const char* format, ...)
{
    const size_t left = room();
    // vsnprintf wants room for a NUL; format into a stack buffer when the exact room is tight.
    char small[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) > left)
        panic_with_message("unreachable");
    // A result of 511 still fits small with its NUL; from 512 on the text was cut, so it is
    // formatted again into n + 1 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        std::memcpy(ptr + len, small, static_cast<size_t>(n));
    } else {
        char* big = static_cast<char*>(mi_malloc(static_cast<size_t>(n) + 1));
        if (!big)
            out_of_memory();
        va_start(args, format);
        std::vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
        va_end(args);
        std::memcpy(ptr + len, big, static_cast<size_t>(n));
        mi_free(big);
    }
    const size_t offset = len;
    len += static_cast<size_t>(n);
    return {ptr + offset, static_cast<size_t>(n)};
}

char* CountedStringBuilder::release()
{
    len = cap = 0;
    return std::exchange(ptr, nullptr);
}

// Borrows the bytes, so they must outlive the key.
PrehashedKey prehashed_key(std::string_view bytes)
{
    return {bytes.data(), static_cast<uint32_t>(bytes.size()), Wyhash::hash_u32(bytes)};
}

bool prehashed_key_eql(const PrehashedKey& key, std::string_view bytes)
{
    // Length is tested first to spare the hashing, and the bytes still decide at the end because
    // different strings can share a 32-bit hash.
    return key.len == bytes.size() && Wyhash::hash_u32(bytes) == key.hash
        && (key.ptr == bytes.data() || std::memcmp(key.ptr, bytes.data(), bytes.size()) == 0);
}

} // namespace kiv
