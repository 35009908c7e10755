// The EXIF orientation of a JPEG: the first Exif APP1 segment's TIFF structure, tag 0x0112 of its
// first directory. Anything malformed or missing reads as 1 (as stored).

#include "image/image_pipeline.h"

#include <cstring>

namespace kiv::image {

namespace {

// Reads numbers in the file's byte order at offsets counted from the byte-order mark. It checks no
// bounds, so callers compare each offset with size first.
struct TiffReader {
    const uint8_t* data;
    size_t size;
    bool big_endian;

    uint16_t u16(size_t at) const
    {
        return big_endian ? uint16_t(data[at] << 8 | data[at + 1]) : uint16_t(data[at] | data[at + 1] << 8);
    }
    uint32_t u32(size_t at) const
    {
        return big_endian ? uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3]
                          : uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
    }
};

// 1 to 8, or 0 when the structure gives no answer.
uint8_t tiff_orientation(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    TiffReader tiff{data, size, false};
    if (data[0] == 'M' && data[1] == 'M')
        tiff.big_endian = true;
    else if (!(data[0] == 'I' && data[1] == 'I'))
        return 0;
    // Reading 42 in the chosen byte order confirms the mark.
    if (tiff.u16(2) != 42)
        return 0;
    // Kept in 64 bits so that additions to a large offset cannot wrap.
    const uint64_t directory = tiff.u32(4);
    if (directory + 2 > size)
        return 0;
    const unsigned entries = tiff.u16(size_t(directory));
    if (entries == 0)
        return 0;
    for (unsigned i = 0; i < entries; i++) {
        // Entries are 12 bytes each, after the 2-byte count: for a directory at 8 they start at
        // 10, 22, 34.
        const uint64_t entry = directory + 2 + uint64_t(i) * 12;
        if (entry + 12 > size)
            return 0;
        if (tiff.u16(size_t(entry)) != 0x0112)
            continue;
        const uint16_t value = tiff.u16(size_t(entry) + 8);
        // Accepts one 16-bit value (type 3, count 1), which sits in the first two bytes of the
        // value field in either byte order.
        if (tiff.u16(size_t(entry) + 2) == 3 && tiff.u32(size_t(entry) + 4) == 1 && value >= 1 && value <= 8)
            return uint8_t(value);
        // The first entry with the tag decides; a later duplicate is not looked at.
        return 0;
    }
    return 0;
}

} // namespace

uint8_t jpeg_exif_orientation(std::span<const uint8_t> bytes)
{
    const uint8_t* p = bytes.data();
    const size_t size = bytes.size();
    if (size < 6 || p[0] != 0xFF || p[1] != 0xD8)
        return 1;
    size_t offset = 2;
    while (offset + 4 <= size) {
        if (p[offset] != 0xFF)
            return 1;
        const uint8_t marker = p[offset + 1];
        // Extra 0xFF bytes may pad the space before a marker, so move on by one and look again.
        if (marker == 0xFF) {
            offset++;
            continue;
        }
        // At the end of the image or the start of scan data, the search is over.
        if (marker == 0xD9 || marker == 0xDA)
            return 1;
        // These markers stand alone, without a length field.
        if (marker >= 0xD0 && marker <= 0xD8) {
            offset += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by one at 20.
        const size_t length = size_t(p[offset + 2]) << 8 | p[offset + 3];
        if (length < 2 || offset + 2 + length > size)
            return 1;
        const uint8_t* segment = p + offset + 4;
        // A length of at least 8 leaves room for the six identifier bytes. Other APP1 segments are
        // stepped over.
        if (marker == 0xE1 && length > 7 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            const uint8_t orientation = tiff_orientation(segment + 6, length - 2 - 6);
            return orientation >= 2 ? orientation : 1;
        }
        offset += 2 + length;
    }
    return 1;
}

} // namespace kiv::image
