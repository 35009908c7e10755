/*
 * Hands out pseudo-random numbers from per-thread state, so drawing one needs no lock. A thread's
 * first `random_u64` call runs `seed`, which fetches or reuses the process seed, mixes in the
 * thread's index and expands it into four words. `fill_bytes` bypasses the generator and asks the
 * system directly.
 */
#include "sys/random.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <unistd.h>

#include "base/panic.h"

namespace kiv {

namespace {

std::atomic<uint64_t> process_seed {0};
std::atomic<uint64_t> thread_counter {0};

struct Generator {
    bool seeded = false;
    uint64_t s[4] = {};
};
thread_local Generator generator;

uint64_t splitmix64(uint64_t& x)
{
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void seed(Generator& g)
{
    uint64_t seed_value = process_seed.load(std::memory_order_relaxed);
    // Zero means "not drawn yet", so a zero from `getentropy` is drawn again.
    while (seed_value == 0) {
        uint64_t fresh = 0;
        if (getentropy(&fresh, sizeof fresh) != 0)
            panic_with_message("getentropy failed.");
        process_seed.store(fresh, std::memory_order_relaxed);
        seed_value = process_seed.load(std::memory_order_relaxed);
    }
    // Threads after the first mix in their index: temporary names made on several threads at once
    // must not repeat each other.
    const uint64_t index = thread_counter.fetch_add(1, std::memory_order_relaxed);
    // The multiplier is odd, so different indexes give different `x` for the same seed.
    uint64_t x = seed_value ^ (index * 0xd1b54a32d192ed03ULL);
    // `splitmix64` maps distinct inputs to distinct outputs, so the words cannot all be zero, a
    // state the generator would never leave.
    for (uint64_t& word : g.s)
        word = splitmix64(x);
    g.seeded = true;
}

} // namespace

uint64_t random_u64()
{
    Generator& g = generator;
    if (!g.seeded)
        seed(g);
    uint64_t* s = g.s;
    const uint64_t result = std::rotl(s[0] + s[3], 23) + s[0];
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl(s[3], 45);
    return result;
}

namespace random {

void fill_bytes(std::span<uint8_t> buffer)
{
    while (!buffer.empty()) {
        // `getentropy` rejects larger requests; 600 bytes go as 256, 256 and 88.
        const size_t n = buffer.size() < 256 ? buffer.size() : 256;
        if (getentropy(buffer.data(), n) != 0)
            panic_with_message("getentropy failed.");
        buffer = buffer.subspan(n);
    }
}

} // namespace random

} // namespace kiv
