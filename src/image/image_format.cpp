// Format sniffing from the first bytes; names and MIME types of the formats.

#include "image/image_format.h"

#include <cstring>

namespace kiv::image {

namespace {

// Recognises an image format from its leading signature bytes and maps format values to names and
// MIME types. sniff_image_format tries the signatures one after another and hands an ISO media
// file to sniff_iso_media, which reads the brands of its first box. The name functions index one
// table by the numeric enum value, so the table's order and the enum's numbering must agree.
bool bytes_at(std::span<const uint8_t> bytes, size_t offset, std::string_view text)
{
    return bytes.size() >= offset + text.size() && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// An ISO base media file (HEIF, AVIF): the brands of its leading "ftyp" box decide.
ImageFormat sniff_iso_media(std::span<const uint8_t> bytes)
{
    uint32_t box_size = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // Sizes up to 16, including the special values 0 and 1, count as 16. The limit then stays
    // below 20 and the major brand alone decides.
    if (box_size <= 16)
        box_size = 16;
    const size_t limit = std::min<size_t>(box_size, bytes.size());
    auto is_heic = [](std::string_view brand) {
        return brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx";
    };
    auto is_avif = [](std::string_view brand) { return brand == "avif" || brand == "avis"; };
    auto brand_at = [&](size_t offset) { return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, 4); };
    if (limit < 20) {
        const std::string_view major = brand_at(8);
        if (is_heic(major) || major == "mif1" || major == "msf1")
            return ImageFormat::heic;
        return is_avif(major) ? ImageFormat::avif : ImageFormat::unrecognised;
    }
    bool image_file_brand = false;
    // Offset 12 holds the minor version, not a brand, so a 24-byte box is read at 8, 16 and 20.
    for (size_t offset = 8; offset + 4 <= limit; offset += offset == 8 ? 8 : 4) {
        const std::string_view brand = brand_at(offset);
        if (is_heic(brand))
            return ImageFormat::heic;
        if (is_avif(brand))
            return ImageFormat::avif;
        // A generic brand is just remembered, since a later one may be more exact: mif1 followed
        // by avif is AVIF.
        if (brand == "mif1" || brand == "msf1")
            image_file_brand = true;
    }
    return image_file_brand ? ImageFormat::heic : ImageFormat::unrecognised;
}

} // namespace

ImageFormat sniff_image_format(std::span<const uint8_t> bytes)
{
    // The BMP test below indexes two bytes with no length check of its own.
    if (bytes.size() < 2)
        return ImageFormat::unrecognised;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFormat::jpeg;
    if (bytes_at(bytes, 0, "\x89PNG\r\n\x1a\n"))
        return ImageFormat::png;
    if (bytes_at(bytes, 0, "RIFF") && bytes_at(bytes, 8, "WEBP"))
        return ImageFormat::webp;
    if (bytes[0] == 'B' && bytes[1] == 'M')
        return ImageFormat::bmp;
    // The lengths are explicit because both signatures contain a NUL, at which a plain string_view
    // would stop.
    if (bytes_at(bytes, 0, std::string_view("II\x2a\x00", 4)) || bytes_at(bytes, 0, std::string_view("MM\x00\x2a", 4)))
        return ImageFormat::tiff;
    if (bytes_at(bytes, 0, "GIF87a") || bytes_at(bytes, 0, "GIF89a"))
        return ImageFormat::gif;
    if (bytes.size() >= 16 && bytes_at(bytes, 4, "ftyp"))
        return sniff_iso_media(bytes);
    return ImageFormat::unrecognised;
}

namespace {

struct FormatNames {
    std::string_view name;
    std::string_view mime_type;
};
constexpr FormatNames format_names[] = {
    {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"webp", "image/webp"}, {"heic", "image/heic"},
    {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"tiff", "image/tiff"}, {"gif", "image/gif"},
};

} // namespace

std::string_view image_format_name(ImageFormat format)
{
    const size_t index = static_cast<uint8_t>(format);
    return index < std::size(format_names) ? format_names[index].name : std::string_view();
}

std::string_view image_format_mime_type(ImageFormat format)
{
    const size_t index = static_cast<uint8_t>(format);
    return index < std::size(format_names) ? format_names[index].mime_type : std::string_view();
}

bool image_format_is_writable(ImageFormat format)
{
    // Relies on the writable formats having the lowest values, 0 to 4.
    return static_cast<uint8_t>(format) <= static_cast<uint8_t>(ImageFormat::avif);
}

} // namespace kiv::image
