#include "standalone/elf_placement.h"

#include <algorithm>
#include <cstddef>

#include "standalone/payload_format.h"

namespace kiv::standalone {

namespace {

constexpr uint32_t pt_load = 1, pt_interp = 3, pf_w = 2, sht_nobits = 8;
constexpr size_t phdr_size = 56, shdr_size = 64;

uint8_t* at(std::string& image, uint64_t offset) { return reinterpret_cast<uint8_t*>(image.data()) + offset; }
const uint8_t* at(std::string_view image, uint64_t offset) { return reinterpret_cast<const uint8_t*>(image.data()) + offset; }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
bool fits(std::string_view image, uint64_t offset, uint64_t length) { return offset <= image.size() && length <= image.size() - offset; }

struct Tables {
    uint64_t phoff, shoff;
    uint16_t phnum, shnum, shstrndx, machine;
};
Tables tables_of(std::string_view image)
{
    const uint8_t* h = at(image, 0);
    return {read_u64(h + 32), read_u64(h + 40), read_u16(h + 56), read_u16(h + 60), read_u16(h + 62), read_u16(h + 18)};
}

// The index of the section with this name; -1 when there is none, -2 when the tables are broken.
int find_section(std::string_view image, const Tables& t, std::string_view name)
{
    if (!fits(image, t.shoff, uint64_t(t.shnum) * shdr_size) || t.shstrndx >= t.shnum)
        return -2;
    const uint8_t* strings = at(image, t.shoff + uint64_t(t.shstrndx) * shdr_size);
    uint64_t table = read_u64(strings + 24), table_size = read_u64(strings + 32);
    if (!fits(image, table, table_size))
        return -2;
    for (uint16_t i = 0; i < t.shnum; ++i) {
        uint32_t offset = read_u32(at(image, t.shoff + uint64_t(i) * shdr_size));
        if (offset >= table_size)
            return -2;
        std::string_view rest = image.substr(size_t(table + offset), size_t(table_size - offset));
        if (rest.substr(0, rest.find('\0')) == name)
            return i;
    }
    return -1;
}

// A PT_NOTE header that only repeats the range of the PT_GNU_PROPERTY header (which the kernel
// reads instead): it can describe the payload's own segment. -1 when there is none.
int spare_note_header(std::string_view image, const Tables& t)
{
    constexpr uint32_t pt_note = 4, pt_gnu_property = 0x6474e553;
    uint64_t property_offset = 0, property_size = 0;
    for (uint16_t i = 0; i < t.phnum; ++i) {
        const uint8_t* header = at(image, t.phoff + uint64_t(i) * phdr_size);
        if (read_u32(header) == pt_gnu_property) {
            property_offset = read_u64(header + 8);
            property_size = read_u64(header + 32);
        }
    }
    if (property_size == 0)
        return -1;
    for (uint16_t i = 0; i < t.phnum; ++i) {
        const uint8_t* header = at(image, t.phoff + uint64_t(i) * phdr_size);
        if (read_u32(header) == pt_note && read_u64(header + 8) == property_offset && read_u64(header + 32) == property_size)
            return i;
    }
    return -1;
}

// The block as a read-only segment of its own at the end of the file: the data segment keeps its
// zero-filled memory, so a copy cut short loses payload pages only, which the reader checks before
// touching them, instead of pages the dynamic loader writes to before any code of ours runs.
ElfError place_in_own_segment(std::string& image, const Tables& t, std::string_view payload, int note, int section,
                              uint64_t kiv_offset, uint64_t address, uint64_t page)
{
    const uint64_t block = payload.size() + 8;
    const uint64_t block_offset = (image.size() + page - 1) / page * page;
    image.resize(size_t(block_offset + 8), '\0');
    write_u64(at(image, block_offset), payload.size());
    image.append(payload);
    write_u64(at(image, kiv_offset), address);
    uint8_t* kiv = at(image, t.shoff + uint64_t(section) * shdr_size);
    write_u64(kiv + 16, address);
    write_u64(kiv + 24, block_offset);
    write_u64(kiv + 32, block);
    uint8_t* header = at(image, t.phoff + uint64_t(note) * phdr_size);
    write_u32(header, pt_load);
    write_u32(header + 4, 4); // PF_R
    write_u64(header + 8, block_offset);
    write_u64(header + 16, address);
    write_u64(header + 24, address);
    write_u64(header + 32, block);
    write_u64(header + 40, block);
    write_u64(header + 48, page);
    return ElfError::none;
}

} // namespace

std::string_view elf_error_name(ElfError error)
{
    switch (error) {
    case ElfError::none: return "None";
    case ElfError::invalid_elf_file: return "InvalidElfFile";
    case ElfError::not_64_bit: return "Not64Bit";
    case ElfError::not_little_endian: return "NotLittleEndian";
    case ElfError::kiv_section_not_found: return "KivSectionNotFound";
    case ElfError::no_writable_load_segment: return "NoWritableLoadSegment";
    case ElfError::new_vaddr_collides: return "NewVaddrCollides";
    }
    return "InvalidElfFile";
}

ElfError check_elf_header(std::string_view image)
{
    if (image.size() < 64 || !image.starts_with("\x7f" "ELF"))
        return ElfError::invalid_elf_file;
    if (image[4] != 2)
        return ElfError::not_64_bit;
    if (image[5] != 1)
        return ElfError::not_little_endian;
    return ElfError::none;
}

void normalize_elf_interpreter(std::string& image)
{
    static constexpr std::pair<std::string_view, std::string_view> standard[] = {
        {"ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2"},
        {"ld-linux-aarch64.so.1", "/lib/ld-linux-aarch64.so.1"},
        {"ld-musl-x86_64.so.1", "/lib/ld-musl-x86_64.so.1"},
        {"ld-musl-aarch64.so.1", "/lib/ld-musl-aarch64.so.1"},
    };
    Tables t = tables_of(image);
    if (!fits(image, t.phoff, uint64_t(t.phnum) * phdr_size))
        return;
    for (uint16_t i = 0; i < t.phnum; ++i) {
        uint8_t* header = at(image, t.phoff + uint64_t(i) * phdr_size);
        if (read_u32(header) != pt_interp)
            continue;
        uint64_t offset = read_u64(header + 8), size = read_u64(header + 32);
        if (size == 0 || !fits(image, offset, size))
            return;
        std::string_view text = std::string_view(image).substr(size_t(offset), size_t(size));
        text = text.substr(0, text.find('\0'));
        if (text.size() <= 10 || !(text.starts_with("/nix/store/") || text.starts_with("/gnu/store/")))
            return;
        std::string_view file = text.substr(text.rfind('/') + 1);
        auto row = std::find_if(std::begin(standard), std::end(standard), [&](const auto& r) { return r.first == file; });
        if (row == std::end(standard) || row->second.size() + 1 > size)
            return;
        std::fill_n(image.begin() + std::ptrdiff_t(offset), size_t(size), '\0');
        std::copy(row->second.begin(), row->second.end(), image.begin() + std::ptrdiff_t(offset));
        const uint64_t length = row->second.size() + 1;
        write_u64(header + 32, length);
        write_u64(header + 40, length);
        if (int section = find_section(image, t, ".interp"); section >= 0)
            write_u64(at(image, t.shoff + uint64_t(section) * shdr_size + 32), length);
        return;
    }
}

ElfError write_elf_payload(std::string& image, std::string_view payload)
{
    // 1-2. The `.kiv` section.
    Tables t = tables_of(image);
    if (t.shnum == 0)
        return ElfError::kiv_section_not_found;
    int section = find_section(image, t, ".kiv");
    if (section == -2)
        return ElfError::invalid_elf_file;
    if (section < 0)
        return ElfError::kiv_section_not_found;
    const uint64_t kiv_header = t.shoff + uint64_t(section) * shdr_size;
    const uint64_t kiv_offset = read_u64(at(image, kiv_header + 24));
    if (!fits(image, kiv_offset, 8))
        return ElfError::invalid_elf_file;

    // 3-4. The block and its padding to the page size.
    const uint64_t page = t.machine == 21 || t.machine == 183 ? 65536 : 4096;
    const uint64_t block = payload.size() + 8;
    const uint64_t padding = (page - block % page) % page;

    // 5-6. The writable segment and the address behind every segment.
    if (!fits(image, t.phoff, uint64_t(t.phnum) * phdr_size))
        return ElfError::invalid_elf_file;
    uint64_t highest = 0;
    int writable = -1, last_load = -1;
    for (uint16_t i = 0; i < t.phnum; ++i) {
        const uint8_t* header = at(image, t.phoff + uint64_t(i) * phdr_size);
        if (read_u32(header) != pt_load)
            continue;
        highest = std::max(highest, read_u64(header + 16) + read_u64(header + 40));
        last_load = i;
        if (writable < 0 && (read_u32(header + 4) & pf_w))
            writable = i;
    }
    if (int note = spare_note_header(image, t); note > last_load && last_load >= 0)
        return place_in_own_segment(image, t, payload, note, section, kiv_offset, (highest + page - 1) / page * page, page);
    if (writable < 0)
        return ElfError::no_writable_load_segment;
    uint8_t* w = at(image, t.phoff + uint64_t(writable) * phdr_size);
    const uint64_t w_offset = read_u64(w + 8), w_vaddr = read_u64(w + 16), w_filesz = read_u64(w + 32), w_memsz = read_u64(w + 40);
    const uint64_t address = (highest + page - 1) / page * page;
    if (address < w_vaddr + w_memsz)
        return ElfError::new_vaddr_collides;
    // Loadable bytes behind the segment's file end would move away from their addresses.
    for (uint16_t i = 0; i < t.phnum; ++i) {
        const uint8_t* header = at(image, t.phoff + uint64_t(i) * phdr_size);
        if (read_u32(header) == pt_load && i != writable && read_u64(header + 8) >= w_offset + w_filesz && read_u64(header + 32) > 0)
            return ElfError::invalid_elf_file;
    }

    // 7-8. Open the gap and write the block.
    const uint64_t end = w_offset + w_filesz;
    if (end > image.size())
        return ElfError::invalid_elf_file;
    const uint64_t block_offset = w_offset + (address - w_vaddr);
    const uint64_t shift = block_offset + block + padding - end;
    const uint64_t old_size = image.size();
    image.insert(size_t(end), size_t(shift), '\0');
    write_u64(at(image, block_offset), payload.size());
    std::copy(payload.begin(), payload.end(), image.begin() + std::ptrdiff_t(block_offset + 8));

    // 9. The section's eight bytes hold the block's address.
    write_u64(at(image, kiv_offset), address);

    // 10. The section table moved with the bytes behind the segment.
    if (t.shoff < end)
        return ElfError::invalid_elf_file;
    t.shoff += shift;
    write_u64(at(image, 40), t.shoff);
    for (uint16_t i = 0; i < t.shnum; ++i) {
        uint8_t* header = at(image, t.shoff + uint64_t(i) * shdr_size);
        if (i == section) {
            write_u64(header + 16, address);
            write_u64(header + 24, block_offset);
            write_u64(header + 32, block);
            continue;
        }
        uint64_t offset = read_u64(header + 24);
        if (offset >= end && offset <= old_size && read_u32(header + 4) != sht_nobits)
            write_u64(header + 24, offset + shift);
    }

    // 11. The segment covers its former zero-filled memory and the block.
    // (The image grew, so the header is found again.)
    const uint64_t size = address - w_vaddr + block + padding;
    w = at(image, t.phoff + uint64_t(writable) * phdr_size);
    write_u64(w + 32, size);
    write_u64(w + 40, size);
    return ElfError::none;
}

} // namespace kiv::standalone
