#pragma once
// A constant list of texts packed at compile time into one character array and an array of offsets.
// The executable is position-independent: a table of `std::string_view` or `const char*` holds
// pointers, which the loader rewrites at every start, page by page. A packed list lies in read-only
// data instead and costs nothing until it is read.
//
//   constexpr std::string_view colour_list[] = { "blue", "green", "red" };
//   constexpr auto colours = pack_strings<packed_size(colour_list)>(colour_list);
//   colours[1] == "green"; colours.find_sorted("red") == 2;
//
// Each text is followed by a NUL, as a literal is: callers hand these views to C interfaces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kiv {

template<size_t Count, size_t Size>
struct PackedStrings {
    std::array<char, Size> chars {};
    std::array<uint32_t, Count + 1> starts {}; // text i is chars[starts[i], starts[i + 1] - 1), then a NUL

    static constexpr size_t size() { return Count; }
    constexpr std::string_view operator[](size_t index) const
    {
        return { chars.data() + starts[index], starts[index + 1] - starts[index] - 1 };
    }

    // The position of the first text not less than `text` in a list sorted by byte value.
    constexpr size_t lower_bound(std::string_view text) const
    {
        size_t low = 0, high = Count;
        while (low < high) {
            size_t middle = low + (high - low) / 2;
            if ((*this)[middle] < text)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
    // The position of `text` in a sorted list, or Count when it is not there.
    constexpr size_t find_sorted(std::string_view text) const
    {
        size_t at = lower_bound(text);
        return at < Count && (*this)[at] == text ? at : Count;
    }
    // The position of `text` by a scan of the list, or Count.
    constexpr size_t find(std::string_view text) const
    {
        for (size_t i = 0; i < Count; i++)
            if ((*this)[i] == text)
                return i;
        return Count;
    }
};

constexpr size_t packed_size(std::span<const std::string_view> texts)
{
    size_t size = 0;
    for (std::string_view text : texts)
        size += text.size() + 1;
    return size;
}

template<size_t Size, size_t Count>
constexpr PackedStrings<Count, Size> pack_strings(const std::string_view (&texts)[Count])
{
    PackedStrings<Count, Size> packed {};
    size_t at = 0;
    for (size_t i = 0; i < Count; i++) {
        packed.starts[i] = static_cast<uint32_t>(at);
        for (char c : texts[i])
            packed.chars[at++] = c;
        packed.chars[at++] = '\0';
    }
    packed.starts[Count] = static_cast<uint32_t>(at);
    return packed;
}

// One field of each row of a table read while compiling, as an array: `column(rows, [](const Row& r) { return r.name; })`.
template<typename Row, size_t Count, typename Field>
constexpr auto column(const Row (&rows)[Count], Field field)
{
    std::array<decltype(field(rows[0])), Count> out {};
    for (size_t i = 0; i < Count; i++)
        out[i] = field(rows[i]);
    return out;
}

template<size_t Size, size_t Count>
constexpr PackedStrings<Count, Size> pack_strings(const std::array<std::string_view, Count>& texts)
{
    std::string_view list[Count] {};
    for (size_t i = 0; i < Count; i++)
        list[i] = texts[i];
    return pack_strings<Size>(list);
}

} // namespace kiv
