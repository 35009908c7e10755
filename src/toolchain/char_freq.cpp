/*
 * Counts how often each of 64 name characters occurs in texts and spells short names from the most
 * frequent ones. scan and include add into counts, compile sorts these into the two alphabets of a
 * NameMinifier, and number_to_minified_name turns an index into a name with them. The counters
 * follow the order of default_tail, which ties slot_of_byte to compile.
 */
#include "toolchain/char_freq.h"

#include <algorithm>

namespace kiv {

namespace {

// The counter of a byte, or -1 for bytes that cannot be part of a name.
constexpr std::array<int8_t, 256> slot_of_byte = [] {
    std::array<int8_t, 256> slots {};
    slots.fill(-1);
    for (int c = 'a'; c <= 'z'; ++c)
        slots[c] = static_cast<int8_t>(c - 'a');
    for (int c = 'A'; c <= 'Z'; ++c)
        slots[c] = static_cast<int8_t>(26 + c - 'A');
    for (int c = '0'; c <= '9'; ++c)
        slots[c] = static_cast<int8_t>(52 + c - '0');
    slots['_'] = 62;
    slots['$'] = 63;
    return slots;
}();

} // namespace

void CharFreq::scan(std::string_view text, int32_t delta)
{
    // A negative delta takes a text's characters back out, so counters are signed.
    if (delta == 0)
        return;
    if (text.size() < 32) {
        for (unsigned char c : text) {
            int8_t slot = slot_of_byte[c];
            if (slot >= 0)
                counts[static_cast<size_t>(slot)] += delta;
        }
        return;
    }
    // A histogram first, so that long texts pay one multiply per character kind.
    std::array<uint32_t, 256> histogram {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    for (; i + 32 <= text.size(); i += 32) {
        for (size_t j = 0; j < 32; ++j)
            histogram[bytes[i + j]]++;
    }
    for (; i < text.size(); ++i)
        histogram[bytes[i]]++;
    for (int c = 0; c < 256; ++c) {
        int8_t slot = slot_of_byte[static_cast<size_t>(c)];
        if (slot >= 0 && histogram[static_cast<size_t>(c)] != 0)
            counts[static_cast<size_t>(slot)] += static_cast<int32_t>(histogram[static_cast<size_t>(c)]) * delta;
    }
}

void CharFreq::include(const CharFreq& other)
{
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] += other.counts[i];
}

NameMinifier CharFreq::compile() const
{
    std::array<uint8_t, 64> order;
    for (uint8_t i = 0; i < 64; ++i)
        order[i] = i;
    // The sort is stable, so equal counts keep the default order; with all counts zero the result
    // equals the default alphabets.
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
    NameMinifier minifier;
    minifier.head.clear();
    minifier.tail.clear();
    minifier.head.reserve(54);
    minifier.tail.reserve(64);
    for (uint8_t index : order) {
        // Digits cannot start a name and go to the tail only, which leaves the head exactly 54
        // characters, the divisor in number_to_minified_name.
        char c = NameMinifier::default_tail[index];
        minifier.tail.push_back(c);
        if (!(c >= '0' && c <= '9'))
            minifier.head.push_back(c);
    }
    return minifier;
}

void NameMinifier::number_to_minified_name(std::string& out, uint64_t i) const
{
    out.clear();
    out.push_back(head[i % 54]);
    uint64_t j = i / 54;
    while (j > 0) {
        // Subtracting one before each step keeps longer names free of gaps and repeats. With the
        // default alphabets 53 gives "$", 54 gives "aa" (j is 1, then 0), and 3510 gives "aaa".
        j -= 1;
        out.push_back(tail[j % 64]);
        j /= 64;
    }
}

std::string NameMinifier::default_number_to_minified_name(uint64_t i)
{
    std::string out;
    NameMinifier().number_to_minified_name(out, i);
    return out;
}

} // namespace kiv
