#pragma once
// The payload block placed into a 64-bit little-endian ELF executable: the first writable load
// segment grows so that the block is mapped, page-aligned, behind every other segment; the eight
// bytes of the `.kiv` section receive the block's address, and the section header is pointed at it.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::standalone {

enum class ElfError : uint8_t {
    none,
    invalid_elf_file,
    not_64_bit,
    not_little_endian,
    kiv_section_not_found,
    no_writable_load_segment,
    new_vaddr_collides,
};
// "InvalidElfFile", "Not64Bit"...
std::string_view elf_error_name(ElfError error);

ElfError check_elf_header(std::string_view image);
// An interpreter from the Nix or Guix store becomes its standard path, so the result runs on other
// machines; anything unexpected leaves the image as it is.
void normalize_elf_interpreter(std::string& image);
// Places the block (u64 length, then `payload`); the image grows.
ElfError write_elf_payload(std::string& image, std::string_view payload);

} // namespace kiv::standalone
