// Our own GIF decoder: the first image of the file, through its local or the global colour table,
// with the transparency of the graphic control extension before it and interlaced rows put back in
// order. The LZW decoder works in fixed tables and writes indices straight into the index image.

#include "image/image_codecs.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kiv::image {

namespace {

uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads the LZW codes of the image's data sub-blocks, least-significant bit first.
class SubBlockBits {
public:
    SubBlockBits(const uint8_t* data, size_t size, size_t offset) : data_(data), size_(size), offset_(offset) {}

    // False at the end of the data (a zero-length block or the end of the input).
    bool read(unsigned width, unsigned& code)
    {
        while (bit_count_ < width) {
            if (block_left_ == 0) {
                // The zero length is not consumed, so further reads at the end of the data keep
                // returning false.
                if (offset_ >= size_ || data_[offset_] == 0)
                    return false;
                block_left_ = data_[offset_++];
            }
            if (offset_ >= size_)
                return false;
            // New bytes go above the bits still waiting. Codes are at most 12 bits wide, so at
            // most 11 + 8 bits are held here and 32 are enough.
            bits_ |= uint32_t(data_[offset_++]) << bit_count_;
            bit_count_ += 8;
            block_left_--;
        }
        // Takes the code from the low end: with width 3, binary 10101100 gives 4 and leaves 10101.
        code = bits_ & ((1u << width) - 1);
        bits_ >>= width;
        bit_count_ -= width;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_;
    uint32_t bits_ = 0;
    unsigned bit_count_ = 0;
    unsigned block_left_ = 0;
};

constexpr unsigned max_codes = 4096;

// Each added code stands for the string of its prefix code plus one suffix byte. A prefix is a
// smaller code than its entry, so following prefixes ends at a root code.
struct LzwTables {
    uint16_t prefix[max_codes];
    uint8_t suffix[max_codes];
    uint8_t first[max_codes];     // first byte of each code's string
    uint8_t stack[max_codes + 1];
};

// Decodes up to `total` indices; returns how many were written, or -1 on a malformed code.
int64_t decode_lzw(SubBlockBits& bits, unsigned minimum_size, uint8_t* out, size_t total, LzwTables& t)
{
    // The codes below clear stand for single bytes, and the first free one is clear + 2. With a
    // minimum size of 2, clear is 4, end is 5, and the first added code is 6, read at width 3.
    const unsigned clear = 1u << minimum_size;
    const unsigned end = clear + 1;
    for (unsigned i = 0; i < clear; i++) {
        t.prefix[i] = 0;
        t.suffix[i] = uint8_t(i);
        t.first[i] = uint8_t(i);
    }
    unsigned width = minimum_size + 1;
    unsigned next = clear + 2;
    // No previous code yet, as after each clear; the first code that follows therefore adds no
    // entry.
    int previous = -1;
    size_t written = 0;
    unsigned code = 0;
    while (written < total && bits.read(width, code)) {
        // The tables need no wiping. Lowering next is enough, because codes from next upwards are
        // not looked up until they are written again.
        if (code == clear) {
            width = minimum_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        unsigned depth = 0;
        uint8_t first_byte;
        if (code < next) {
            unsigned walk = code;
            // Walks the string from its last byte to its first, so it lands on the stack in
            // reverse and popping restores the order.
            while (walk >= clear + 2) {
                t.stack[depth++] = t.suffix[walk];
                walk = t.prefix[walk];
            }
            t.stack[depth++] = uint8_t(walk);
            first_byte = uint8_t(walk);
        } else if (code == next && previous >= 0) {
            // The string of the previous code followed by its own first byte.
            first_byte = t.first[previous];
            // Pushed first, so it is popped last and ends the string.
            t.stack[depth++] = first_byte;
            unsigned walk = unsigned(previous);
            while (walk >= clear + 2) {
                t.stack[depth++] = t.suffix[walk];
                walk = t.prefix[walk];
            }
            t.stack[depth++] = uint8_t(walk);
        } else {
            // The code lies beyond the next free one, or there is no previous string to build it
            // from.
            return -1;
        }
        // A string that would run past the image is cut at total.
        while (depth > 0 && written < total)
            out[written++] = t.stack[--depth];
        // Adds the previous string plus the first byte of this one. Once all 4096 codes are used
        // the table stays as it is until a clear code.
        if (previous >= 0 && next < max_codes) {
            t.prefix[next] = uint16_t(previous);
            t.suffix[next] = first_byte;
            t.first[next] = t.first[previous];
            next++;
            // The next code to be added no longer fits the current width: when next reaches 8,
            // reading goes from 3 to 4 bits. The width stops at 12.
            if (next == (1u << width) && width < 12)
                width++;
        }
        previous = int(code);
    }
    return int64_t(written);
}

} // namespace

DecodeResult decode_gif(std::span<const uint8_t> bytes, uint64_t max_pixels)
{
    const auto refused = std::unexpected(ImageErrorKind::DecodeFailed);
    const uint8_t* p = bytes.data();
    const size_t size = bytes.size();
    // The signature and the logical screen descriptor together take 13 bytes.
    if (size < 13 || (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0))
        return refused;
    size_t offset = 13;
    const uint8_t* global_table = nullptr;
    unsigned global_entries = 0;
    if (p[10] & 0x80) {
        // The low three bits give a size from 2 to 256 entries, at three bytes each: a value of 7
        // means 256.
        global_entries = 2u << (p[10] & 7);
        if (offset + global_entries * 3 > size)
            return refused;
        global_table = p + offset;
        offset += global_entries * 3;
    }
    if (offset >= size)
        return refused;
    bool transparent = false;
    uint8_t transparent_index = 0;
    // Steps over the extension blocks until the image descriptor, which starts with 0x2C. Another
    // byte in that place, or the end of the input, refuses the file.
    for (;;) {
        if (offset >= size)
            return refused;
        if (p[offset] == 0x21) {
            if (size - offset < 2)
                return refused;
            // A graphic control extension with its transparency flag set: the flags are at +3, the
            // colour index at +6. This only peeks; the loop below then steps over the sub-blocks
            // as for other extensions.
            if (p[offset + 1] == 0xF9 && size - offset >= 8 && p[offset + 2] == 4 && (p[offset + 3] & 1)) {
                transparent = true;
                transparent_index = p[offset + 6];
            }
            offset += 2;
            for (;;) {
                if (offset >= size)
                    return refused;
                const unsigned length = p[offset++];
                if (length == 0)
                    break;
                if (size - offset < length)
                    return refused;
                offset += length;
            }
            continue;
        }
        if (p[offset] != 0x2C || size - offset < 10)
            return refused;
        break;
    }
    // The output takes the image's own size, not that of the logical screen, and the image's
    // position is not read.
    const uint32_t width = read_u16(p + offset + 5), height = read_u16(p + offset + 7);
    const uint8_t packed = p[offset + 9];
    offset += 10;
    if (width == 0 || height == 0)
        return refused;
    if (!within_pixel_limit(width, height, max_pixels))
        return std::unexpected(ImageErrorKind::TooManyPixels);
    const uint8_t* table = global_table;
    unsigned entries = global_entries;
    // A local table replaces the global one entirely; without either the file is refused.
    if (packed & 0x80) {
        entries = 2u << (packed & 7);
        if (offset + entries * 3 > size)
            return refused;
        table = p + offset;
        offset += entries * 3;
    }
    if (!table || offset >= size)
        return refused;
    unsigned minimum_size = p[offset++];
    // The clamp keeps the first code width, one more than this, at 12 bits or less, and clear + 2
    // inside the 4096-entry tables.
    minimum_size = minimum_size < 2 ? 2 : minimum_size > 11 ? 11 : minimum_size;

    const size_t total = size_t(width) * height;
    // Data that ends early is not an error. Pixels it never reached keep this value: the
    // transparent index, or index 0.
    std::vector<uint8_t> indices(total, transparent ? transparent_index : 0);
    auto tables = std::make_unique<LzwTables>();
    SubBlockBits bits(p, size, offset);
    if (decode_lzw(bits, minimum_size, indices.data(), total, *tables) < 0)
        return refused;

    uint8_t palette[256][4];
    // All 256 entries are filled, so no index byte can reach outside. Those beyond the colour
    // table stay opaque black.
    for (auto& entry : palette) {
        entry[0] = entry[1] = entry[2] = 0;
        entry[3] = 255;
    }
    for (unsigned i = 0; i < entries && i < 256; i++) {
        palette[i][0] = table[i * 3];
        palette[i][1] = table[i * 3 + 1];
        palette[i][2] = table[i * 3 + 2];
    }
    // Must follow the table copy, which would otherwise put the colour back. The whole entry is
    // cleared, colour as well as alpha.
    if (transparent)
        std::memset(palette[transparent_index], 0, 4);

    auto image = DecodedImage::allocate(width, height);
    if (!image)
        return image;
    // The rows of an interlaced image arrive in four passes: every 8th from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1.
    static constexpr uint32_t pass_start[4] = {0, 4, 2, 1};
    static constexpr uint32_t pass_step[4] = {8, 8, 4, 2};
    const bool interlaced = packed & 0x40;
    uint32_t source_row = 0;
    // Takes the stored rows in order of arrival and writes each to the given output row, so the
    // loops below only decide the order of destinations.
    auto put_row = [&](uint32_t row) {
        const uint8_t* in = indices.data() + size_t(source_row++) * width;
        uint8_t* out = image->pixels.data() + size_t(row) * width * 4;
        for (uint32_t x = 0; x < width; x++)
            std::memcpy(out + x * 4, palette[in[x]], 4);
    };
    if (interlaced) {
        // With height 10, the stored rows go to 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. Each
        // row is written once, and a pass that starts beyond a small image does nothing.
        for (int pass = 0; pass < 4; pass++) {
            for (uint32_t row = pass_start[pass]; row < height; row += pass_step[pass])
                put_row(row);
        }
    } else {
        for (uint32_t row = 0; row < height; row++)
            put_row(row);
    }
    return image;
}

} // namespace kiv::image
