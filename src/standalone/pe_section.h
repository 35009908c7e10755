#pragma once
// The payload block as a new `.kiv` section of a PE32+ executable (a windows target): any
// Authenticode signature removed first (it would no longer match), the header sizes and the image
// checksum brought up to date.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::standalone {

enum class PeError : uint8_t {
    out_of_bounds,
    bad_alignment,
    overflow,
    invalid_pe_file,
    invalid_dos_signature,
    invalid_pe_signature,
    unsupported_pe_format,
    insufficient_header_space,
    too_many_sections,
    section_exists,
    input_is_signed,
    invalid_security_directory,
    security_dir_inside_image,
    unexpected_overlay_present,
};
// "OutOfBounds", "BadAlignment"...
std::string_view pe_error_name(PeError error);

class PEImage {
public:
    // When a certificate table is there, or always (which does nothing without one).
    enum class SignatureMode : uint8_t { if_present = 1, always = 2 };

    static std::expected<PEImage, PeError> init(std::string_view bytes);
    std::expected<void, PeError> remove_signature();
    std::expected<void, PeError> append_payload_section(std::string_view payload, SignatureMode mode = SignatureMode::always);
    void recompute_checksum();
    const std::string& bytes() const { return image_; }

private:
    uint32_t optional_header() const { return pe_header_offset_ + 24; }
    uint32_t section_table() const;
    uint16_t section_count() const;

    std::string image_;
    uint32_t pe_header_offset_ = 0;
    uint32_t first_raw_data_ = 0;
};

} // namespace kiv::standalone
