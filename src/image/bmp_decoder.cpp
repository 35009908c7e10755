// Our own BMP decoder: 24- and 32-bit pixels, plain or with bit-field masks, bottom-up or top-down.
// Palette, 16-bit and RLE files are refused.

#include "image/image_codecs.h"

#include <bit>
#include <cstring>

namespace kiv::image {

namespace {

// Built byte by byte, so neither alignment nor the host's byte order matters. The caller must have
// checked that four bytes are there.
uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One run of at most 8 consecutive one-bits.
bool usable_mask(uint32_t mask)
{
    // Zero means the channel is absent. It must return here, because countr_zero gives 32 and
    // shifting by that much is undefined.
    if (mask == 0)
        return true;
    // With its trailing zeros gone, a single run is 2^n - 1 and shares no bit with its successor:
    // 0xFF00 becomes 0xFF, and 0xFF & 0x100 is 0. A mask of 5 fails, as 5 & 6 is 4.
    const uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0 && std::popcount(shifted) <= 8;
}

struct Channel {
    uint32_t shift = 0;
    uint32_t maximum = 0;   // 2^bits - 1; 0 when the channel is absent
};

// Expects a mask that passed usable_mask; only then is the shifted mask a true maximum. 0xFF0000
// gives shift 16 and maximum 255.
Channel channel_of(uint32_t mask)
{
    if (mask == 0)
        return {};
    const uint32_t shift = std::countr_zero(mask);
    return {shift, mask >> shift};
}

uint8_t extract(uint32_t value, Channel channel)
{
    // An absent channel reads as full, so a file with a zero alpha mask comes out opaque.
    if (channel.maximum == 0)
        return 255;
    const uint32_t v = (value >> channel.shift) & channel.maximum;
    // Stretches narrow channels to 0..255, rounding down: in a 5-bit channel 31 becomes 255 and 16
    // becomes 131.
    return channel.maximum == 255 ? uint8_t(v) : uint8_t(v * 255 / channel.maximum);
}

} // namespace

std::expected<BmpHeader, ImageErrorKind> read_bmp_header(std::span<const uint8_t> bytes)
{
    const auto refused = std::unexpected(ImageErrorKind::DecodeFailed);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return refused;
    const uint8_t* p = bytes.data();
    const uint32_t dib_size = read_u32(p + 14);
    // Added in 64 bits, so a header size near 2^32 cannot wrap round and pass.
    if (dib_size < 40 || uint64_t(14) + dib_size > bytes.size())
        return refused;
    BmpHeader header;
    header.data_offset = read_u32(p + 10);
    header.width = int32_t(read_u32(p + 18));
    const int32_t height = int32_t(read_u32(p + 22));
    header.bits_per_pixel = read_u16(p + 28);
    const uint32_t compression = read_u32(p + 30);
    // INT32_MIN is refused because its magnitude does not fit in an int32_t.
    if (header.width < 1 || height == 0 || height == INT32_MIN)
        return refused;
    header.top_down = height < 0;
    header.height = height < 0 ? uint32_t(-int64_t(height)) : uint32_t(height);
    if ((header.bits_per_pixel != 24 && header.bits_per_pixel != 32) || (compression != 0 && compression != 3))
        return refused;
    if (compression == 0) {
        header.masks[0] = 0xFF0000;
        header.masks[1] = 0xFF00;
        header.masks[2] = 0xFF;
    } else {
        // The three masks take up bytes 54 to 65, beyond what the first size check covered.
        if (bytes.size() < 66)
            return refused;
        header.masks[0] = read_u32(p + 54);
        header.masks[1] = read_u32(p + 58);
        header.masks[2] = read_u32(p + 62);
        if (dib_size >= 108 && bytes.size() >= 70)
            header.masks[3] = read_u32(p + 66);
    }
    for (uint32_t mask : header.masks) {
        if (!usable_mask(mask))
            return refused;
    }
    return header;
}

DecodeResult decode_bmp(std::span<const uint8_t> bytes, uint64_t max_pixels)
{
    const auto header = read_bmp_header(bytes);
    if (!header)
        return std::unexpected(header.error());
    const uint32_t width = uint32_t(header->width), height = header->height;
    if (!within_pixel_limit(width, height, max_pixels))
        return std::unexpected(ImageErrorKind::TooManyPixels);
    const unsigned pixel_bytes = header->bits_per_pixel / 8;
    // Rows are padded to a multiple of 4 bytes: three 24-bit pixels take 9 bytes and a stride of
    // 12.
    const uint64_t stride = (uint64_t(width) * pixel_bytes + 3) / 4 * 4;
    // Covers every row, so the loops below need no bounds checks. Both dimensions are below 2^31,
    // which keeps this sum from wrapping in 64 bits.
    if (uint64_t(header->data_offset) + stride * height > bytes.size())
        return std::unexpected(ImageErrorKind::DecodeFailed);
    auto image = DecodedImage::allocate(width, height);
    if (!image)
        return image;
    const Channel channels[4] = {channel_of(header->masks[0]), channel_of(header->masks[1]),
                                 channel_of(header->masks[2]), channel_of(header->masks[3])};
    for (uint32_t y = 0; y < height; y++) {
        // Bottom-up files store the last row first: with height 3, output row 0 comes from file
        // row 2.
        const uint32_t file_row = header->top_down ? y : height - 1 - y;
        const uint8_t* in = bytes.data() + header->data_offset + file_row * stride;
        uint8_t* out = image->pixels.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; x++, in += pixel_bytes, out += 4) {
            // Reads just three bytes for 24-bit pixels; a fourth could lie past the end of the
            // input at the last pixel.
            const uint32_t value = pixel_bytes == 4 ? read_u32(in) : (uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16);
            for (int c = 0; c < 4; c++)
                out[c] = extract(value, channels[c]);
        }
    }
    return image;
}

} // namespace kiv::image
