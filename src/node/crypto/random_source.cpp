/*
 * Hands out random bytes, serving small requests from a per-thread block and larger ones straight
 * from the library. A failing generator ends in a panic, so callers have no error to check.
 */
#include "node/crypto/random_source.h"

#include <array>
#include <cstring>

#include "base/panic.h"
#include "base/uuid.h"
#include "node/crypto/boring.h"

namespace kiv::random_source {

namespace {

constexpr size_t cache_size = 2048;
constexpr size_t small_request = 256;

struct Cache {
    uint8_t bytes[cache_size];
    // Offset of the first byte not yet handed out; `cache_size` means none are left.
    size_t used = cache_size;  // empty until first use
};

// One per thread, so `fill` needs no lock.
thread_local Cache cache;

void library_fill(uint8_t* bytes, size_t length)
{
    if (node_crypto::boring().RAND_bytes(bytes, length) != 1)
        panic_with_message("the random number generator failed");
}

}  // namespace

void fill(uint8_t* bytes, size_t length)
{
    if (!length)
        return;
    if (length > small_request) {
        library_fill(bytes, length);
        return;
    }
    // A short remainder is dropped, not combined with new bytes: with 48 left, a request for 100
    // refills the block and leaves `used` at 100.
    if (cache_size - cache.used < length) {
        library_fill(cache.bytes, cache_size);
        cache.used = 0;
    }
    std::memcpy(bytes, cache.bytes + cache.used, length);
    // Bytes handed out are not kept.
    std::memset(cache.bytes + cache.used, 0, length);
    cache.used += length;
}

void uuid_v4(char* text)
{
    uint8_t bytes[16];
    fill(bytes, sizeof bytes);
    // Sets the version nibble to 4 and, in the next line, the top two bits to binary 10: 0xff
    // becomes 0x4f and 0xbf.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    std::array<uint8_t, 16> id;
    std::memcpy(id.data(), bytes, 16);
    std::array<char, 36> out = uuid::format(id);
    std::memcpy(text, out.data(), out.size());
}

}  // namespace kiv::random_source
