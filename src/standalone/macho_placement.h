#pragma once
// The payload block as the content of the `__kiv` section of a 64-bit Mach-O runtime's `__KIV`
// segment (a darwin target): the segment grows in 16 KiB steps, __LINKEDIT and every file offset
// behind it move with it, and an arm64 image gets a fresh ad-hoc code signature, since macOS
// runs no unsigned arm64 code.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::standalone {

enum class MachOError : uint8_t {
    invalid_object,
    missing_linkedit_segment,
    offset_out_of_range,
    offset_overflow,
    invalid_linkedit_offset,
    overlapping_segments,
    missing_required_segment,
    out_of_memory,
};
// "InvalidObject", "MissingLinkeditSegment"...
std::string_view macho_error_name(MachOError error);

class MachOImage {
public:
    static MachOImage init(std::string_view bytes, size_t payload_length);
    std::expected<void, MachOError> write_payload(std::string_view payload);
    // The file as written: signed ad hoc when the image is arm64 and `codesign` holds.
    std::expected<std::string, MachOError> signed_bytes(bool codesign) const;
    const std::string& bytes() const { return image_; }

private:
    bool is_arm64() const;
    std::string image_;
};

} // namespace kiv::standalone
