#include "standalone/pe_section.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "standalone/payload_format.h"

namespace kiv::standalone {

namespace {

constexpr uint32_t section_header_size = 40;
// An image may hold 96 sections before the payload's, 97 with it.
constexpr uint16_t most_sections = 96;

uint16_t read_u16(const std::string& image, size_t at) { return uint16_t(uint8_t(image[at]) | (uint8_t(image[at + 1]) << 8)); }
uint32_t u32(const std::string& image, size_t at) { return read_u32(reinterpret_cast<const uint8_t*>(image.data()) + at); }
void put_u32(std::string& image, size_t at, uint32_t value) { write_u32(reinterpret_cast<uint8_t*>(image.data()) + at, value); }
void put_u16(std::string& image, size_t at, uint16_t value)
{
    image[at] = char(value & 0xFF);
    image[at + 1] = char(value >> 8);
}
bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
// Rounds up; none when the result leaves 32 bits.
std::optional<uint32_t> align_up(uint64_t value, uint32_t alignment)
{
    uint64_t rounded = (value + alignment - 1) / alignment * alignment;
    if (rounded > UINT32_MAX)
        return std::nullopt;
    return uint32_t(rounded);
}

// Offsets inside the optional header.
constexpr size_t section_alignment = 32, file_alignment = 36, size_of_image = 56, size_of_headers = 60, check_sum = 64,
                 dll_characteristics = 70, certificate_offset = 144, certificate_size = 148;
constexpr uint16_t force_integrity = 0x80;

} // namespace

std::string_view pe_error_name(PeError error)
{
    constexpr std::string_view names[] = {"OutOfBounds", "BadAlignment", "Overflow", "InvalidPEFile", "InvalidDOSSignature",
                                          "InvalidPESignature", "UnsupportedPEFormat", "InsufficientHeaderSpace", "TooManySections",
                                          "SectionExists", "InputIsSigned", "InvalidSecurityDirectory", "SecurityDirInsideImage",
                                          "UnexpectedOverlayPresent"};
    return names[size_t(error)];
}

uint32_t PEImage::section_table() const { return optional_header() + read_u16(image_, pe_header_offset_ + 20); }
uint16_t PEImage::section_count() const { return read_u16(image_, pe_header_offset_ + 6); }

std::expected<PEImage, PeError> PEImage::init(std::string_view bytes)
{
    PEImage pe;
    pe.image_.reserve(bytes.size() + 65536);
    pe.image_.assign(bytes);
    const std::string& image = pe.image_;
    if (image.size() < 64)
        return std::unexpected(PeError::invalid_pe_file);
    if (read_u16(image, 0) != 0x5A4D)
        return std::unexpected(PeError::invalid_dos_signature);
    const uint32_t lfanew = u32(image, 60);
    if (lfanew < 64 || lfanew > image.size() - 24)
        return std::unexpected(PeError::invalid_pe_file);
    if (u32(image, lfanew) != 0x00004550)
        return std::unexpected(PeError::invalid_pe_signature);
    pe.pe_header_offset_ = lfanew;
    const uint32_t optional = pe.optional_header();
    if (read_u16(image, lfanew + 20) < 240 || pe.section_table() > image.size())
        return std::unexpected(PeError::invalid_pe_file);
    if (read_u16(image, optional) != 0x20B)
        return std::unexpected(PeError::unsupported_pe_format);
    const uint32_t memory_alignment = u32(image, optional + section_alignment), disk_alignment = u32(image, optional + file_alignment);
    if (!power_of_two(memory_alignment) || !power_of_two(disk_alignment))
        return std::unexpected(PeError::bad_alignment);
    if (memory_alignment < 4096 && disk_alignment != memory_alignment)
        return std::unexpected(PeError::invalid_pe_file);
    const uint16_t count = pe.section_count();
    if (count > most_sections)
        return std::unexpected(PeError::too_many_sections);
    if (uint64_t(pe.section_table()) + uint64_t(count) * section_header_size > image.size())
        return std::unexpected(PeError::invalid_pe_file);
    pe.first_raw_data_ = uint32_t(image.size());
    for (uint16_t i = 0; i < count; ++i) {
        const size_t header = pe.section_table() + size_t(i) * section_header_size;
        const uint32_t raw_size = u32(image, header + 16), raw_pointer = u32(image, header + 20);
        if (raw_size > 0)
            pe.first_raw_data_ = std::min(pe.first_raw_data_, raw_pointer);
        if (!align_up(uint64_t(u32(image, header + 12)) + std::max(u32(image, header + 8), raw_size), memory_alignment))
            return std::unexpected(PeError::overflow);
    }
    return pe;
}

std::expected<void, PeError> PEImage::remove_signature()
{
    const uint32_t optional = optional_header();
    const uint32_t offset = u32(image_, optional + certificate_offset), size = u32(image_, optional + certificate_size);
    if (offset == 0 || size == 0)
        return {};
    if (offset >= image_.size())
        return std::unexpected(PeError::invalid_security_directory);
    uint64_t raw_end = 0;
    for (uint16_t i = 0; i < section_count(); ++i) {
        const size_t header = section_table() + size_t(i) * section_header_size;
        raw_end = std::max(raw_end, uint64_t(u32(image_, header + 20)) + u32(image_, header + 16));
    }
    if (offset < raw_end)
        return std::unexpected(PeError::security_dir_inside_image);
    const uint64_t end = (uint64_t(offset) + size + 7) / 8 * 8;
    if (end > image_.size())
        return std::unexpected(PeError::invalid_security_directory);
    image_.erase(offset, size_t(end - offset));
    put_u32(image_, optional + certificate_offset, 0);
    put_u32(image_, optional + certificate_size, 0);
    put_u16(image_, optional + dll_characteristics, read_u16(image_, optional + dll_characteristics) & ~force_integrity);
    recompute_checksum();
    if (image_.size() > raw_end)
        return std::unexpected(PeError::unexpected_overlay_present);
    return {};
}

std::expected<void, PeError> PEImage::append_payload_section(std::string_view payload, SignatureMode mode)
{
    const uint32_t optional = optional_header();
    if (uint64_t(optional) + 240 > image_.size())
        return std::unexpected(PeError::out_of_bounds);
    if (mode == SignatureMode::always || u32(image_, optional + certificate_offset) != 0)
        if (auto removed = remove_signature(); !removed)
            return removed;

    const uint16_t count = section_count();
    const uint64_t table_end = uint64_t(section_table()) + uint64_t(count) * section_header_size;
    if (table_end > image_.size())
        return std::unexpected(PeError::out_of_bounds);
    uint64_t raw_end = 0, virtual_end = 0;
    const uint32_t memory_alignment = u32(image_, optional + section_alignment), disk_alignment = u32(image_, optional + file_alignment);
    if (!power_of_two(memory_alignment) || !power_of_two(disk_alignment))
        return std::unexpected(PeError::bad_alignment);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t header = section_table() + size_t(i) * section_header_size;
        if (std::string_view(image_).substr(header, 8) == std::string_view(".kiv\0\0\0\0", 8))
            return std::unexpected(PeError::section_exists);
        raw_end = std::max(raw_end, uint64_t(u32(image_, header + 20)) + u32(image_, header + 16));
        auto end = align_up(uint64_t(u32(image_, header + 12)) + std::max(u32(image_, header + 8), u32(image_, header + 16)), memory_alignment);
        if (!end)
            return std::unexpected(PeError::overflow);
        virtual_end = std::max<uint64_t>(virtual_end, *end);
    }
    if (count > most_sections)
        return std::unexpected(PeError::too_many_sections);
    auto headers = align_up(table_end + section_header_size, disk_alignment);
    if (!headers)
        return std::unexpected(PeError::overflow);
    if (*headers > first_raw_data_ || table_end + section_header_size > first_raw_data_)
        return std::unexpected(PeError::insufficient_header_space);
    const uint64_t block = uint64_t(payload.size()) + 8;
    if (block > UINT32_MAX)
        return std::unexpected(PeError::overflow);
    auto virtual_address = align_up(virtual_end, memory_alignment);
    auto raw_size = align_up(block, disk_alignment);
    auto raw_pointer = align_up(raw_end, disk_alignment);
    if (!virtual_address || !raw_size || !raw_pointer || uint64_t(*raw_pointer) + *raw_size > UINT32_MAX)
        return std::unexpected(PeError::overflow);
    auto image_size = align_up(uint64_t(*virtual_address) + block, memory_alignment);
    if (!image_size)
        return std::unexpected(PeError::overflow);

    // The block at its raw offset, then the header after the last one.
    image_.resize(size_t(*raw_pointer) + *raw_size, '\0');
    write_u64(reinterpret_cast<uint8_t*>(image_.data()) + *raw_pointer, payload.size());
    std::copy(payload.begin(), payload.end(), image_.begin() + std::ptrdiff_t(*raw_pointer + 8));
    const size_t header = size_t(table_end);
    std::fill_n(image_.begin() + std::ptrdiff_t(header), section_header_size, '\0');
    std::copy_n(".kiv", 4, image_.begin() + std::ptrdiff_t(header));
    put_u32(image_, header + 8, uint32_t(block));
    put_u32(image_, header + 12, *virtual_address);
    put_u32(image_, header + 16, *raw_size);
    put_u32(image_, header + 20, *raw_pointer);
    put_u32(image_, header + 36, 0x40000040);

    put_u16(image_, pe_header_offset_ + 6, uint16_t(count + 1));
    if (u32(image_, optional + size_of_headers) < *headers)
        put_u32(image_, optional + size_of_headers, *headers);
    put_u32(image_, optional + size_of_image, *image_size);
    put_u32(image_, optional + certificate_offset, 0);
    put_u32(image_, optional + certificate_size, 0);
    recompute_checksum();
    return {};
}

void PEImage::recompute_checksum()
{
    const size_t field = optional_header() + check_sum;
    put_u32(image_, field, 0);
    uint64_t sum = 0;
    const size_t length = image_.size();
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += read_u16(image_, i);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (length % 2)
        sum = ((sum + uint8_t(image_[length - 1])) & 0xFFFF) + ((sum + uint8_t(image_[length - 1])) >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += length;
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    put_u32(image_, field, uint32_t(sum));
}

} // namespace kiv::standalone
