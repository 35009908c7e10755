// The VM's rare data services: the random-byte cache, RFC 4122 identifiers, scratch buffers and
// the server descriptor list.

#include <algorithm>

#include "sys/random.h"
#include "vm/virtual_machine.h"

namespace kiv {

// Hands out consecutive slices of one cache, so the span stays valid only until a later call
// refills it; copy the bytes to keep them. A count above the cache size gives an empty span.
std::span<const uint8_t> RareData::random_bytes(size_t count)
{
    if (count > random_cache_size)
        return {};
    if (!random_cache) {
        random_cache = std::make_unique<uint8_t[]>(random_cache_size);
        random::fill_bytes(std::span(random_cache.get(), random_cache_size));
        random_used = 0;
    } else if (random_cache_size - random_used < count) {
        // A tail too short for the request is dropped, not joined to new bytes: with 10 left and
        // 16 asked, the whole cache is refilled.
        random::fill_bytes(std::span(random_cache.get(), random_cache_size));
        random_used = 0;
    }
    std::span<const uint8_t> bytes(random_cache.get() + random_used, count);
    random_used += count;
    return bytes;
}

std::array<uint8_t, 16> RareData::random_uuid()
{
    std::span<const uint8_t> bytes = random_bytes(16);
    std::array<uint8_t, 16> id {};
    std::copy(bytes.begin(), bytes.end(), id.begin());
    // Version 4 goes in the high nibble: 0xAB becomes 0x4B.
    id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);
    // The variant is the top two bits, 10: 0xFF becomes 0xBF.
    id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

// Returns the whole buffer of the chosen class, so 3000 yields 8192 bytes. Calls of one class
// share it and overwrite each other's contents.
std::span<uint8_t> RareData::scratch_buffer(size_t size)
{
    static constexpr size_t sizes[3] = { 2048, 8192, 32768 };
    unsigned which = size <= sizes[0] ? 0 : size <= sizes[1] ? 1 : 2;
    if (!scratch[which])
        scratch[which] = std::make_unique<uint8_t[]>(sizes[which]);
    return std::span(scratch[which].get(), sizes[which]);
}

void VirtualMachine::track_server_descriptor(int32_t fd)
{
    if (reload_mode != ReloadMode::watch && !development_server)
        return;
    RareData& data = rare();
    std::lock_guard guard(data.server_fds_lock);
    data.server_fds.push_back(fd);
}

void VirtualMachine::untrack_server_descriptor(int32_t fd)
{
    if (reload_mode != ReloadMode::watch && !development_server)
        return;
    RareData& data = rare();
    std::lock_guard guard(data.server_fds_lock);
    // Removes one match by moving the last entry into its place, so list order is not kept.
    auto found = std::find(data.server_fds.begin(), data.server_fds.end(), fd);
    if (found == data.server_fds.end())
        return;
    *found = data.server_fds.back();
    data.server_fds.pop_back();
}

}  // namespace kiv
