#include "standalone/macho_placement.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <openssl/sha.h>
#include <vector>

#include "standalone/payload_format.h"

namespace kiv::standalone {

namespace {

constexpr uint32_t lc_segment_64 = 0x19, lc_symtab = 0x2, lc_dysymtab = 0xB, lc_code_signature = 0x1D;
constexpr uint32_t arm64 = 0x100000C;
constexpr uint64_t segment_step = 16384, page = 4096;
constexpr size_t header_size = 32, segment_command_size = 72, section_size = 80;

uint64_t round_up(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

// A view of the image's load commands: each command's offset and its kind.
struct Command {
    size_t at;
    uint32_t cmd;
    uint32_t size;
};

std::vector<Command> load_commands(const std::string& image)
{
    std::vector<Command> commands;
    if (image.size() < header_size)
        return commands;
    const auto* p = reinterpret_cast<const uint8_t*>(image.data());
    const uint32_t count = read_u32(p + 16), total = read_u32(p + 20);
    size_t at = header_size;
    const size_t end = std::min<size_t>(header_size + total, image.size());
    for (uint32_t i = 0; i < count && at + 8 <= end; ++i) {
        const uint32_t size = read_u32(p + at + 4);
        if (size < 8 || size > end - at)
            break;
        commands.push_back({at, read_u32(p + at), size});
        at += size;
    }
    return commands;
}

bool segment_named(const std::string& image, const Command& command, std::string_view name)
{
    if (command.cmd != lc_segment_64 || command.size < segment_command_size)
        return false;
    std::string_view field = std::string_view(image).substr(command.at + 8, 16);
    return field.substr(0, field.find('\0')) == name;
}

uint8_t* at(std::string& image, size_t offset) { return reinterpret_cast<uint8_t*>(image.data()) + offset; }
uint64_t u64(const std::string& image, size_t offset) { return read_u64(reinterpret_cast<const uint8_t*>(image.data()) + offset); }
uint32_t u32(const std::string& image, size_t offset) { return read_u32(reinterpret_cast<const uint8_t*>(image.data()) + offset); }

void put_be32(std::string& out, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + size_t(i)] = char(value >> (24 - 8 * i));
}
void put_be64(std::string& out, size_t offset, uint64_t value)
{
    put_be32(out, offset, uint32_t(value >> 32));
    put_be32(out, offset + 4, uint32_t(value));
}

bool environment_says_no_codesign()
{
    const char* value = std::getenv("KIV_NO_CODESIGN_MACHO_BINARY");
    return value && (std::string_view(value) == "1" || std::string_view(value) == "true");
}

} // namespace

std::string_view macho_error_name(MachOError error)
{
    constexpr std::string_view names[] = {"InvalidObject", "MissingLinkeditSegment", "OffsetOutOfRange", "OffsetOverflow",
                                          "InvalidLinkeditOffset", "OverlappingSegments", "MissingRequiredSegment", "OutOfMemory"};
    return names[size_t(error)];
}

MachOImage MachOImage::init(std::string_view bytes, size_t payload_length)
{
    MachOImage image;
    image.image_.reserve(bytes.size() + payload_length + 2 * segment_step);
    image.image_.assign(bytes);
    return image;
}

bool MachOImage::is_arm64() const { return image_.size() >= header_size && u32(image_, 4) == arm64; }

std::expected<void, MachOError> MachOImage::write_payload(std::string_view payload)
{
    // 1-3. The segment, its section, __LINKEDIT and the signature command.
    const uint64_t block = payload.size() + 8;
    std::vector<Command> commands = load_commands(image_);
    std::optional<size_t> section, linkedit, signature;
    uint64_t section_offset = 0, segment_offset = 0, old_size = 0, new_size = 0;
    for (const Command& command : commands) {
        if (segment_named(image_, command, "__KIV")) {
            const uint32_t sections = u32(image_, command.at + 64);
            if (segment_command_size + uint64_t(sections) * section_size > command.size)
                return std::unexpected(MachOError::invalid_object);
            for (uint32_t i = 0; i < sections; ++i) {
                const size_t header = command.at + segment_command_size + i * section_size;
                std::string_view name = std::string_view(image_).substr(header, 16);
                if (name.substr(0, name.find('\0')) != "__kiv")
                    continue;
                segment_offset = u64(image_, command.at + 40);
                old_size = u64(image_, command.at + 48);
                if (segment_offset + old_size < segment_offset)
                    return std::unexpected(MachOError::offset_overflow);
                section_offset = u32(image_, header + 48);
                // A base whose segment is larger already keeps its size (a compiled program as the
                // base of a smaller one).
                new_size = std::max(round_up(block, segment_step), old_size);
                write_u64(at(image_, command.at + 32), std::max(segment_step, new_size));
                write_u64(at(image_, command.at + 48), new_size);
                write_u32(at(image_, command.at + 56), 3);
                write_u32(at(image_, command.at + 60), 3);
                write_u64(at(image_, header + 40), block);
                write_u32(at(image_, header + 52), 14);
                write_u32(at(image_, header + 56), 0);
                write_u32(at(image_, header + 60), 0);
                write_u32(at(image_, header + 64), 0x10000000);
                std::fill_n(at(image_, header + 68), 12, 0);
                section = header;
            }
        } else if (segment_named(image_, command, "__LINKEDIT")) {
            linkedit = command.at;
        } else if (command.cmd == lc_code_signature && command.size >= 16) {
            signature = command.at;
        }
    }
    if (!section)
        return std::unexpected(MachOError::invalid_object);
    if (!linkedit)
        return std::unexpected(MachOError::missing_linkedit_segment);

    // 4-5. Open the room behind the segment and write the block.
    const uint64_t grow = new_size - old_size, old_end = segment_offset + old_size;
    if (section_offset + old_size < old_end || image_.size() < section_offset + old_size)
        return std::unexpected(MachOError::offset_out_of_range);
    image_.insert(size_t(old_end), size_t(grow), '\0');
    std::fill_n(at(image_, section_offset), size_t(new_size), 0);
    write_u64(at(image_, section_offset), payload.size());
    std::copy(payload.begin(), payload.end(), image_.begin() + std::ptrdiff_t(section_offset + 8));

    // 6-7. __LINKEDIT moves, and grows by what the new signature needs.
    if (grow) {
        write_u64(at(image_, *linkedit + 24), u64(image_, *linkedit + 24) + grow);
        write_u64(at(image_, *linkedit + 40), u64(image_, *linkedit + 40) + grow);
    }
    std::optional<uint32_t> signature_size;
    if (signature && is_arm64() && !environment_says_no_codesign()) {
        const uint64_t pages = round_up(u32(image_, *signature + 8) + grow, page) / page;
        signature_size = uint32_t(32 * pages + 114);
        const uint64_t filesize = u64(image_, *linkedit + 48) + 32 * pages - u32(image_, *signature + 12) + 114;
        write_u64(at(image_, *linkedit + 48), filesize);
        write_u64(at(image_, *linkedit + 32), round_up(filesize, page));
    }

    // 8. Offsets into __LINKEDIT move with it.
    if (grow) {
        const uint64_t linkedit_offset = u64(image_, *linkedit + 40);
        if (linkedit_offset < section_offset)
            return std::unexpected(MachOError::invalid_linkedit_offset);
        const uint64_t low = round_up(section_offset, page), high = round_up(linkedit_offset, page) + u64(image_, *linkedit + 48);
        auto move = [&](size_t field) -> bool {
            const uint32_t offset = u32(image_, field);
            if (offset == 0)
                return true;
            if (offset < low || offset > high || uint64_t(offset) + grow > UINT32_MAX)
                return false;
            write_u32(at(image_, field), uint32_t(offset + grow));
            return true;
        };
        for (const Command& command : commands) {
            std::vector<size_t> fields;
            size_t least = 0;
            switch (command.cmd) {
            case lc_symtab: least = 24, fields = {8, 16}; break;
            case lc_dysymtab: least = 80, fields = {32, 40, 48, 56, 64, 72}; break;
            case 0x22:
            case 0x80000022: least = 48, fields = {8, 16, 24, 32, 40}; break;
            case lc_code_signature:
            case 0x26:
            case 0x29:
            case 0x2B:
            case 0x2E:
            case 0x80000033:
            case 0x80000034: least = 16, fields = {8}; break;
            default: continue;
            }
            if (command.size < least)
                return std::unexpected(MachOError::invalid_object);
            for (size_t field : fields)
                if (!move(command.at + field))
                    return std::unexpected(MachOError::offset_out_of_range);
        }
    }
    if (signature && signature_size)
        write_u32(at(image_, *signature + 12), *signature_size);

    // 9. Segments stay in file order without overlapping.
    uint64_t previous_end = 0;
    for (const Command& command : commands) {
        if (command.cmd != lc_segment_64 || command.size < segment_command_size)
            continue;
        const uint64_t offset = u64(image_, command.at + 40);
        if (offset < previous_end)
            return std::unexpected(MachOError::overlapping_segments);
        previous_end = offset + u64(image_, command.at + 48);
    }
    return {};
}

std::expected<std::string, MachOError> MachOImage::signed_bytes(bool codesign) const
{
    if (!is_arm64() || !codesign || environment_says_no_codesign())
        return image_;
    std::string out = image_;
    std::optional<size_t> text, linkedit, signature;
    for (const Command& command : load_commands(out)) {
        if (segment_named(out, command, "__TEXT"))
            text = command.at;
        else if (segment_named(out, command, "__LINKEDIT")) {
            if (text && u64(out, command.at + 40) < u64(out, *text + 40) + u64(out, *text + 48))
                return std::unexpected(MachOError::invalid_linkedit_offset);
            linkedit = command.at;
        } else if (command.cmd == lc_code_signature && command.size >= 16)
            signature = command.at;
    }
    if (!linkedit || !signature || u32(out, *signature + 8) == 0)
        return std::unexpected(MachOError::missing_required_segment);

    const uint64_t limit = u32(out, *signature + 8);
    const uint64_t pages = round_up(limit, page) / page;
    const uint64_t length = 114 + 32 * pages;
    const uint64_t room = page * pages + (length / page + 1) * page;
    if (out.size() < room)
        out.resize(size_t(room), '\0');
    std::fill(out.begin() + std::ptrdiff_t(limit), out.end(), '\0');

    // SuperBlob, one index entry, the CodeDirectory, the identifier and the page hashes.
    std::string blob(size_t(length), '\0');
    put_be32(blob, 0, 0xFADE0CC0);
    put_be32(blob, 4, uint32_t(length));
    put_be32(blob, 8, 1);
    put_be32(blob, 12, 0);
    put_be32(blob, 16, 20);
    const size_t directory = 20;
    put_be32(blob, directory, 0xFADE0C02);
    put_be32(blob, directory + 4, uint32_t(94 + 32 * pages));
    put_be32(blob, directory + 8, 0x20400);
    put_be32(blob, directory + 12, 0x20002);
    put_be32(blob, directory + 16, 94);
    put_be32(blob, directory + 20, 88);
    put_be32(blob, directory + 24, 0);
    put_be32(blob, directory + 28, uint32_t(pages));
    put_be32(blob, directory + 32, uint32_t(limit));
    blob[directory + 36] = 32;
    blob[directory + 37] = 2;
    blob[directory + 38] = 0;
    blob[directory + 39] = 12;
    const uint64_t text_offset = text ? u64(out, *text + 40) : 0, text_size = text ? u64(out, *text + 48) : 0;
    put_be64(blob, directory + 64, round_up(text_offset, page));
    put_be64(blob, directory + 72, round_up(text_size, page));
    put_be64(blob, directory + 80, 1);
    blob.replace(directory + 88, 6, std::string_view("a.out\0", 6));
    for (uint64_t i = 0; i < pages; ++i)
        SHA256(reinterpret_cast<const uint8_t*>(out.data()) + i * page, page,
               reinterpret_cast<uint8_t*>(blob.data()) + directory + 94 + 32 * i);
    std::copy(blob.begin(), blob.end(), out.begin() + std::ptrdiff_t(limit));

    const uint64_t end = u64(out, *linkedit + 40) + u64(out, *linkedit + 48);
    if (end < u64(out, *linkedit + 40))
        return std::unexpected(MachOError::offset_overflow);
    if (end > out.size())
        return std::unexpected(MachOError::offset_out_of_range);
    out.resize(size_t(end));
    return out;
}

} // namespace kiv::standalone
