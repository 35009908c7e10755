#include "module/builtins/builtin_module_tags.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/packed_strings.h"

namespace kiv::HardcodedModule {

namespace {

struct Entry {
    std::string_view name;
    uint32_t tag;
};

// Specifiers that scripts use for a registry module under another name: the registry names
// vercel_fetch after its file.
constexpr Entry aliases[] = {
    {"@vercel/fetch", first_tag + builtins::module_id::vercel_fetch},
};

// Every registry name (with its id's tag) and the aliases, sorted by length so that one length's
// candidates are adjacent.
constexpr auto entries = [] {
    std::array<Entry, builtins::module_count + std::size(aliases)> out {};
    for (unsigned id = 0; id < builtins::module_count; id++)
        out[id] = {builtins::registry_module_names[id], first_tag + id};
    std::copy(std::begin(aliases), std::end(aliases), out.begin() + builtins::module_count);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return out;
}();
static_assert(std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.name == b.name;
}) == entries.end(), "an alias is a registry name");
static_assert(entries.size() < 0x10000, "the length ranges hold 16-bit positions");

constexpr size_t shortest = entries.front().name.size();
constexpr size_t longest = entries.back().name.size();

// [start, end) of each length's candidates in `entries`.
constexpr auto length_ranges = [] {
    std::array<std::array<uint16_t, 2>, longest + 1> ranges {};
    for (size_t i = 0; i < entries.size(); i++) {
        auto& range = ranges[entries[i].name.size()];
        if (range[1] == 0)
            range[0] = static_cast<uint16_t>(i);
        range[1] = static_cast<uint16_t>(i + 1);
    }
    return ranges;
}();

// The first 8 bytes (or all of a shorter text) as a little-endian word, zero-filled.
inline uint64_t first_word(const char* bytes, size_t length)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, length < 8 ? length : 8);
    return word;
}

// The first words of the candidates, in `entries` order.
constexpr auto first_words = [] {
    std::array<uint64_t, entries.size()> words {};
    for (size_t i = 0; i < entries.size(); i++) {
        std::string_view name = entries[i].name;
        for (size_t b = 0; b < name.size() && b < 8; b++)
            words[i] |= uint64_t(uint8_t(name[b])) << (8 * b);
    }
    return words;
}();

// What the lookup reads of `entries`, which is read while compiling only: the names packed into one
// character array and the tags beside them (rows of views were pointers the loader rewrote at every
// start).
constexpr auto entry_name_list = [] {
    std::array<std::string_view, entries.size()> out {};
    for (size_t i = 0; i < entries.size(); i++)
        out[i] = entries[i].name;
    return out;
}();
constexpr auto entry_names = pack_strings<packed_size(entry_name_list)>(entry_name_list);
constexpr auto entry_tags = [] {
    std::array<uint32_t, entries.size()> out {};
    for (size_t i = 0; i < entries.size(); i++)
        out[i] = entries[i].tag;
    return out;
}();

} // namespace

uint32_t map_specifier(std::string_view specifier)
{
    const size_t length = specifier.size();
    if (length < shortest || length > longest)
        return 0;
    const auto [start, end] = length_ranges[length];
    const uint64_t head = first_word(specifier.data(), length);
    for (size_t i = start; i < end; i++) {
        if (first_words[i] != head)
            continue;
        if (length <= 8 || std::memcmp(entry_names[i].data() + 8, specifier.data() + 8, length - 8) == 0)
            return entry_tags[i];
    }
    return 0;
}

} // namespace kiv::HardcodedModule
