/*
 * Turns the base64 part of a data: URL into bytes in one pass. The text length first gives an
 * upper bound, `out` is sized to it and filled through a lookup table built at compile time, then
 * cut to the bytes really written. A failure comes back as a code that data_url_message turns into
 * text, and `out` may then hold partial data.
 */
#include "image/script/image_data_url.h"

#include <array>

namespace kiv::image_script {

namespace {

// Both markers lie above 63, so they can't collide with a six-bit value.
constexpr uint8_t skip = 0xFE, invalid = 0xFF;

constexpr std::array<uint8_t, 256> make_table()
{
    std::array<uint8_t, 256> table {};
    for (auto& entry : table)
        entry = invalid;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i)
        table[uint8_t(alphabet[i])] = i;
    table['\r'] = table['\n'] = table['='] = skip;
    return table;
}

constexpr std::array<uint8_t, 256> table = make_table();

// The most bytes the text may decode to, as the length and the padding promise.
size_t capacity_of(std::string_view text)
{
    size_t groups = text.size() / 4;
    if (text.size() % 4)
        return groups * 3 + 2;
    size_t capacity = groups * 3;
    // Each "=" among the last two characters takes one byte off: "TWE=" gives 3 - 1 = 2 and "TQ=="
    // gives 1.
    for (size_t i = 1; i <= 2 && i <= text.size(); ++i) {
        if (text[text.size() - i] == '=' && capacity)
            --capacity;
    }
    return capacity;
}

}  // namespace

DataUrlResult decode_base64_data_url(std::string_view url, std::vector<uint8_t>& out)
{
    size_t comma = url.find(',');
    if (comma == std::string_view::npos)
        return DataUrlResult::no_comma;
    // The URL must have at least five characters, since substr throws when it starts past the end.
    std::string_view media_type = url.substr(5, comma - 5);
    // The shortest accepted prefix is "data:;base64", which puts the comma at index 12.
    if (comma < 12 || media_type.find(";base64") == std::string_view::npos)
        return DataUrlResult::not_base64;
    std::string_view text = url.substr(comma + 1);
    size_t capacity = capacity_of(text);
    out.resize(capacity);
    size_t written = 0;
    uint32_t bits = 0;
    unsigned count = 0;
    for (unsigned char c : text) {
        uint8_t value = table[c];
        if (value == skip)
            continue;
        if (value == invalid)
            return DataUrlResult::invalid_base64;
        bits = (bits << 6) | value;
        if (++count == 4) {
            if (written + 3 > capacity)
                return DataUrlResult::invalid_base64;
            // Four six-bit values fill 24 bits: "TWFu" gives 0x4D616E, written high byte first.
            out[written++] = uint8_t(bits >> 16);
            out[written++] = uint8_t(bits >> 8);
            out[written++] = uint8_t(bits);
            bits = 0;
            count = 0;
        }
    }
    // A partial group: two characters give one byte, three give two; one alone gives none.
    size_t tail = count == 2 ? 1 : count == 3 ? 2 : 0;
    if (written + tail > capacity)
        return DataUrlResult::invalid_base64;
    // The unused low bits are dropped: "TQ" gives 0x4D0, and shifting by 4 leaves 0x4D.
    if (count == 2)
        out[written++] = uint8_t(bits >> 4);
    else if (count == 3) {
        out[written++] = uint8_t(bits >> 10);
        out[written++] = uint8_t(bits >> 2);
    }
    out.resize(written);
    return DataUrlResult::ok;
}

std::string_view data_url_message(DataUrlResult result)
{
    switch (result) {
    case DataUrlResult::no_comma:
        return "Image(): malformed data: URL (no comma)";
    case DataUrlResult::not_base64:
        return "Image(): only base64 data: URLs are supported";
    case DataUrlResult::invalid_base64:
    case DataUrlResult::ok:
        break;
    }
    return "Image(): invalid base64 in data: URL";
}

}  // namespace kiv::image_script
