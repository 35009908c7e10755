#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/sha.h>

#include "standalone/elf_placement.h"
#include "standalone/macho_placement.h"
#include "standalone/payload_reader.h"
#include "standalone/payload_writer.h"
#include "standalone/pe_section.h"

namespace kiv::standalone {

namespace {

constexpr uint8_t chunk = 0, entry_point = 2, sourcemap = 3, client = 0, server = 1;

std::span<const uint8_t> bytes_of(const std::string& text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

std::string payload_of(std::span<const PayloadOutput> outputs, uint32_t flags = default_flags, std::string_view argv = "")
{
    PayloadResult result = to_bytes(outputs, virtual_root, OutputFormat::esm, argv, flags);
    EXPECT_TRUE(std::holds_alternative<std::string>(result));
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string();
}

TEST(Payload, LayoutOfOneModule)
{
    const std::string code(96977, 'a');
    const PayloadOutput outputs[] = {{"./index.js", code, entry_point, 2, 1}};
    const std::string payload = payload_of(outputs, 0xF);
    ASSERT_EQ(payload.size(), 97101u);
    EXPECT_EQ(payload.substr(0, 22), std::string("/$kivfs/root/index.js") + '\0');
    EXPECT_TRUE(payload.ends_with(trailer));
    OffsetsRecord offsets = decode_offsets_record(bytes_of(payload).data() + payload.size() - payload_tail_size);
    EXPECT_EQ(offsets.byte_count, 97053u);
    EXPECT_EQ(offsets.modules.offset, 97000u);
    EXPECT_EQ(offsets.modules.length, 52u);
    EXPECT_EQ(offsets.compile_exec_argv.offset, 97052u);
    EXPECT_EQ(offsets.compile_exec_argv.length, 0u);
    EXPECT_EQ(offsets.flags, 0xFu);
    ModuleRecord record = decode_module_record(bytes_of(payload).data() + 97000);
    EXPECT_EQ(record.name.offset, 0u);
    EXPECT_EQ(record.name.length, 21u);
    EXPECT_EQ(record.contents.offset, 22u);
    EXPECT_EQ(record.encoding, 1);
    EXPECT_EQ(record.loader, 1);
    EXPECT_EQ(record.module_format, ModuleFormat::esm);
    EXPECT_EQ(record.side, 0);
}

TEST(Payload, ChoosesModulesAndEntry)
{
    const PayloadOutput only_map[] = {{"a.js.map", "{}", sourcemap}};
    EXPECT_TRUE(std::holds_alternative<NothingToCompile>(to_bytes(only_map, virtual_root, OutputFormat::esm, "", 0)));
    // The first entry point is the client's: the server's runs.
    const PayloadOutput outputs[] = {{"client.js", "c", entry_point, client}, {"server.js", "s\xc3\xa9", entry_point, server},
                                     {"chunk.js", "k", chunk, server}};
    const std::string payload = payload_of(outputs, default_flags, "--smol --title=x");
    auto parsed = ModuleGraph::parse(bytes_of(payload));
    ASSERT_TRUE(std::holds_alternative<ModuleGraph>(parsed));
    const ModuleGraph& graph = std::get<ModuleGraph>(parsed);
    EXPECT_EQ(graph.entry_point().name, "/$kivfs/root/server.js");
    EXPECT_EQ(graph.entry_point().encoding, 0) << "non-ASCII text is read as UTF-8";
    EXPECT_EQ(graph.files()[0].side, 1);
    EXPECT_EQ(graph.exec_argv(), "--smol --title=x");
    EXPECT_EQ(graph.flags(), default_flags);
    ASSERT_NE(graph.find_virtual("/$kivfs/root/chunk.js"), nullptr);
    EXPECT_EQ(graph.find_virtual("/$kivfs/root/chunk.js")->contents, "k");
    EXPECT_EQ(graph.find_virtual("/$kivfs"), nullptr);
    EXPECT_EQ(graph.find_virtual("/root/chunk.js"), nullptr);
    EXPECT_TRUE(graph.contains("/$kivfs/root/client.js"));
}

TEST(Payload, RepeatedNamesKeepTheFirstPlace)
{
    const PayloadOutput outputs[] = {{"a.js", "first", entry_point, 2}, {"b.js", "b", chunk}, {"a.js", "second", chunk}};
    const std::string payload = payload_of(outputs);
    auto parsed = ModuleGraph::parse(bytes_of(payload));
    ASSERT_TRUE(std::holds_alternative<ModuleGraph>(parsed));
    const ModuleGraph& graph = std::get<ModuleGraph>(parsed);
    ASSERT_EQ(graph.files().size(), 2u);
    EXPECT_EQ(graph.files()[0].contents, "second");
    EXPECT_EQ(graph.entry_point().name, "/$kivfs/root/a.js");
}

TEST(Payload, RecognisesOnlyWholePayloads)
{
    const PayloadOutput outputs[] = {{"a.js", "x", entry_point, 2}, {"b.js", "y", chunk}};
    const std::string payload = payload_of(outputs);
    struct Case {
        const char* what;
        std::string bytes;
        int outcome; // 0 graph, 1 none, 2 damaged
    };
    std::string entry_equal = payload, entry_above = payload, records_out = payload, no_trailer = payload;
    const size_t offsets = payload.size() - payload_tail_size;
    write_u32(reinterpret_cast<uint8_t*>(entry_equal.data()) + offsets + 16, 2);
    write_u32(reinterpret_cast<uint8_t*>(entry_above.data()) + offsets + 16, 3);
    write_u32(reinterpret_cast<uint8_t*>(records_out.data()) + offsets + 8, 0xFFFFFF00u);
    no_trailer[no_trailer.size() - 3] = 'x';
    const Case cases[] = {
        {"whole", payload, 0},
        {"47 bytes", payload.substr(payload.size() - 47), 1},
        {"no trailer", no_trailer, 1},
        {"entry equal to the count", entry_equal, 2},
        {"entry above the count", entry_above, 2},
        {"records outside", records_out, 2},
    };
    for (const Case& c : cases) {
        auto parsed = ModuleGraph::parse(bytes_of(c.bytes));
        EXPECT_EQ(int(parsed.index()), c.outcome) << c.what;
    }
    EXPECT_EQ(std::get<std::string>(ModuleGraph::parse(bytes_of(entry_equal))),
              "Corrupted module graph: entry point ID is greater than module list count");
}

TEST(Payload, SourceMapsRoundTrip)
{
    const std::string map = R"({"version":3,"sources":["src/app.ts","lib.ts"],"sourcesContent":["const a: number = 1;\n","export {}\n"],)"
                            R"("mappings":"AAAA;AACA,CAAC;ACAA","names":[]})";
    auto serialized = serialize_source_map(map);
    ASSERT_TRUE(std::holds_alternative<std::string>(serialized));
    auto read = EmbeddedSourceMap::read(std::get<std::string>(serialized));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->sources.size(), 2u);
    EXPECT_EQ(read->sources[1], "lib.ts");
    EXPECT_EQ(read->source_contents(0), "const a: number = 1;\n");
    EXPECT_EQ(read->source_contents(2), std::nullopt);

    const std::string invalid[] = {
        R"({"sources":["a"],"sourcesContent":[],"mappings":"AAAA"})",
        R"({"sources":["a"],"mappings":"AAAA"})",
        R"({"sources":[1],"sourcesContent":["x"],"mappings":"AAAA"})",
        "not json",
    };
    for (const std::string& text : invalid) {
        auto failed = serialize_source_map(text);
        ASSERT_TRUE(std::holds_alternative<std::string_view>(failed)) << text;
        EXPECT_EQ(std::get<std::string_view>(failed), "InvalidSourceMap") << text;
    }
    const std::string& stored = std::get<std::string>(serialized);
    EXPECT_FALSE(EmbeddedSourceMap::read(stored.substr(0, 7)).has_value());
    std::string wrong_length = stored;
    wrong_length[8 + 32] ^= 1; // the blob's own length word
    EXPECT_FALSE(EmbeddedSourceMap::read(wrong_length).has_value());

    // A module names its map; the reader hands the stored form back.
    const PayloadOutput outputs[] = {{"app.js", "x", entry_point, 2, 1, 1}, {"app.js.map", map, sourcemap}};
    const std::string payload = payload_of(outputs);
    auto parsed = ModuleGraph::parse(bytes_of(payload));
    ASSERT_TRUE(std::holds_alternative<ModuleGraph>(parsed));
    EXPECT_EQ(std::get<ModuleGraph>(parsed).entry_point().sourcemap, stored);
}

// A small ELF64 image: a read-only and a writable load segment, optionally a PT_NOTE that repeats
// the PT_GNU_PROPERTY range, an interpreter, and a section table with ".kiv".
std::string make_elf(bool spare_note, bool writable, bool kiv_section, uint16_t machine = 62, std::string_view interp = "/lib64/ld-linux-x86-64.so.2")
{
    std::string image(0x3000, '\0');
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    std::memcpy(p, "\x7f" "ELF\x02\x01\x01", 7);
    p[18] = uint8_t(machine);
    p[19] = uint8_t(machine >> 8);
    const uint16_t phnum = spare_note ? 5 : 3;
    write_u64(p + 32, 64);
    p[56] = uint8_t(phnum);
    auto phdr = [&](int i, uint32_t type, uint32_t flags, uint64_t offset, uint64_t vaddr, uint64_t filesz, uint64_t memsz) {
        uint8_t* h = p + 64 + 56 * i;
        write_u32(h, type);
        write_u32(h + 4, flags);
        write_u64(h + 8, offset);
        write_u64(h + 16, vaddr);
        write_u64(h + 24, vaddr);
        write_u64(h + 32, filesz);
        write_u64(h + 40, memsz);
        write_u64(h + 48, 0x1000);
    };
    std::memcpy(p + 0x400, interp.data(), interp.size());
    phdr(0, 3, 4, 0x400, 0x400, interp.size() + 1, interp.size() + 1);
    phdr(1, 1, 5, 0, 0, 0x1000, 0x1000);
    phdr(2, 1, writable ? 6 : 4, 0x1000, 0x1000, 0x800, 0x1800);
    if (spare_note) {
        phdr(3, 4, 4, 0x500, 0x500, 0x20, 0x20);
        phdr(4, 0x6474e553, 4, 0x500, 0x500, 0x20, 0x20);
    }
    // Sections after the segment's file bytes: null, .kiv at 0x1100 (in the writable data), the names.
    const std::string names = std::string("\0.kiv\0.shstrtab\0.interp\0", 24);
    std::memcpy(p + 0x1900, names.data(), names.size());
    const uint64_t shoff = 0x2000;
    write_u64(p + 40, shoff);
    p[60] = 4;
    p[62] = 2;
    auto shdr = [&](int i, uint32_t name, uint64_t addr, uint64_t offset, uint64_t size) {
        uint8_t* h = p + shoff + 64 * i;
        write_u32(h, name);
        write_u32(h + 4, 1);
        write_u64(h + 16, addr);
        write_u64(h + 24, offset);
        write_u64(h + 32, size);
    };
    shdr(1, kiv_section ? 1 : 7, 0x1100, 0x1100, 8);
    shdr(2, 6, 0, 0x1900, names.size());
    shdr(3, 16, 0x400, 0x400, interp.size() + 1);
    return image;
}

uint64_t u64_at(const std::string& image, uint64_t offset) { return read_u64(reinterpret_cast<const uint8_t*>(image.data()) + offset); }

TEST(ElfPlacement, GrowsTheWritableSegment)
{
    struct Case {
        uint16_t machine;
        uint64_t page;
    };
    for (Case c : {Case {62, 4096}, Case {183, 65536}}) {
        std::string image = make_elf(false, true, true, c.machine);
        const std::string payload(4088, 'p');
        ASSERT_EQ(write_elf_payload(image, payload), ElfError::none);
        const uint64_t address = u64_at(image, 0x1100);
        EXPECT_EQ(address % c.page, 0u);
        EXPECT_GE(address, 0x2800u);
        // The segment's file bytes now reach the block, and the block is at its address.
        const uint64_t filesz = u64_at(image, 64 + 56 * 2 + 32);
        EXPECT_EQ(filesz, address - 0x1000 + 4096 + (c.page == 4096 ? 0 : c.page - 4096));
        const uint64_t block = 0x1000 + (address - 0x1000);
        EXPECT_EQ(u64_at(image, block), payload.size());
        EXPECT_EQ(image.substr(size_t(block + 8), payload.size()), payload);
        // The section table moved behind the block; .kiv now describes the block.
        const uint64_t shoff = u64_at(image, 40);
        EXPECT_EQ(u64_at(image, shoff + 64 + 24), block);
        EXPECT_EQ(u64_at(image, shoff + 64 + 32), 4096u);
        EXPECT_EQ(u64_at(image, shoff + 128 + 24), 0x1900u + (shoff - 0x2000));
    }
}

TEST(ElfPlacement, UsesASpareNoteHeaderForASegmentOfItsOwn)
{
    std::string image = make_elf(true, true, true);
    const std::string payload = "payload bytes";
    ASSERT_EQ(write_elf_payload(image, payload), ElfError::none);
    const uint8_t* note = reinterpret_cast<const uint8_t*>(image.data()) + 64 + 56 * 3;
    EXPECT_EQ(read_u32(note), 1u) << "the note became a load segment";
    EXPECT_EQ(read_u32(note + 4), 4u);
    const uint64_t offset = read_u64(note + 8), address = read_u64(note + 16);
    EXPECT_EQ(address, u64_at(image, 0x1100));
    EXPECT_EQ(offset % 4096, 0u);
    EXPECT_EQ(address % 4096, 0u);
    EXPECT_EQ(read_u64(note + 32), payload.size() + 8);
    EXPECT_EQ(u64_at(image, offset), payload.size());
    EXPECT_EQ(u64_at(image, 64 + 56 * 2 + 32), 0x800u) << "the data segment keeps its zero-filled memory";
    EXPECT_EQ(u64_at(image, 40), 0x2000u) << "nothing before the block moved";
}

TEST(ElfPlacement, Errors)
{
    EXPECT_EQ(check_elf_header("\x7f" "ELF"), ElfError::invalid_elf_file);
    std::string thirty_two = make_elf(false, true, true);
    thirty_two[4] = 1;
    EXPECT_EQ(check_elf_header(thirty_two), ElfError::not_64_bit);
    std::string big = make_elf(false, true, true);
    big[5] = 2;
    EXPECT_EQ(check_elf_header(big), ElfError::not_little_endian);
    std::string no_kiv = make_elf(false, true, false);
    EXPECT_EQ(write_elf_payload(no_kiv, "x"), ElfError::kiv_section_not_found);
    std::string read_only = make_elf(false, false, true);
    EXPECT_EQ(write_elf_payload(read_only, "x"), ElfError::no_writable_load_segment);
    EXPECT_EQ(elf_error_name(ElfError::new_vaddr_collides), "NewVaddrCollides");
}

TEST(ElfPlacement, InterpretersFromTheStoresBecomeStandard)
{
    std::string nix = make_elf(false, true, true, 62, "/nix/store/abc-glibc/lib/ld-linux-x86-64.so.2");
    normalize_elf_interpreter(nix);
    EXPECT_EQ(nix.substr(0x400, 28), std::string("/lib64/ld-linux-x86-64.so.2") + '\0');
    EXPECT_EQ(u64_at(nix, 64 + 32), 28u);
    EXPECT_EQ(u64_at(nix, 0x2000 + 3 * 64 + 32), 28u) << ".interp follows";
    std::string standard = make_elf(false, true, true, 62, "/lib/ld-linux-aarch64.so.1");
    const std::string before = standard;
    normalize_elf_interpreter(standard);
    EXPECT_EQ(standard, before);
}

} // namespace

} // namespace kiv::standalone

namespace kiv::standalone {

namespace {

// A PE32+ image of one section: headers in the first 0x200 bytes, ".text" raw at 0x200.
std::string make_pe(uint16_t sections = 1)
{
    const uint32_t headers = sections > 1 ? 0x2000 : 0x200;
    std::string image(headers + 0x200 * sections, '\0');
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    p[0] = 'M';
    p[1] = 'Z';
    write_u32(p + 60, 64);
    std::memcpy(p + 64, "PE\0\0", 4);
    p[64 + 4] = 0x64;
    p[64 + 5] = 0x86;
    p[64 + 6] = uint8_t(sections);
    p[64 + 20] = 240;
    uint8_t* optional = p + 88;
    optional[0] = 0x0B;
    optional[1] = 0x02;
    write_u32(optional + 32, 0x1000);
    write_u32(optional + 36, 0x200);
    write_u32(optional + 56, 0x1000 + 0x1000 * sections);
    write_u32(optional + 60, headers);
    for (uint16_t i = 0; i < sections; ++i) {
        uint8_t* section = optional + 240 + 40 * i;
        std::memcpy(section, ".text", 5);
        write_u32(section + 8, 0x100);
        write_u32(section + 12, 0x1000 + 0x1000 * i);
        write_u32(section + 16, 0x200);
        write_u32(section + 20, headers + 0x200 * i);
    }
    return image;
}

uint32_t u32_at(const std::string& image, size_t offset) { return read_u32(reinterpret_cast<const uint8_t*>(image.data()) + offset); }
uint16_t u16_at(const std::string& image, size_t offset) { return uint16_t(uint8_t(image[offset]) | (uint8_t(image[offset + 1]) << 8)); }

TEST(PeSection, AppendsTheBlockAsASection)
{
    auto pe = PEImage::init(make_pe());
    ASSERT_TRUE(pe.has_value());
    const std::string payload(504, 'p');
    ASSERT_TRUE(pe->append_payload_section(payload).has_value());
    const std::string& image = pe->bytes();
    EXPECT_EQ(u16_at(image, 64 + 6), 2);
    const size_t header = 88 + 240 + 40;
    EXPECT_EQ(image.substr(header, 8), std::string(".kiv\0\0\0\0", 8));
    EXPECT_EQ(u32_at(image, header + 8), 512u) << "VirtualSize";
    EXPECT_EQ(u32_at(image, header + 12), 0x2000u) << "VirtualAddress";
    EXPECT_EQ(u32_at(image, header + 16), 512u) << "SizeOfRawData";
    EXPECT_EQ(u32_at(image, header + 20), 0x400u) << "PointerToRawData";
    EXPECT_EQ(u32_at(image, header + 36), 0x40000040u);
    EXPECT_EQ(u32_at(image, 88 + 56), 0x3000u) << "SizeOfImage";
    EXPECT_EQ(read_u64(reinterpret_cast<const uint8_t*>(image.data()) + 0x400), 504u);
    EXPECT_EQ(image.size(), 0x600u);
    EXPECT_NE(u32_at(image, 88 + 64), 0u) << "CheckSum";
    auto again = PEImage::init(image);
    ASSERT_TRUE(again.has_value());
    auto second = again->append_payload_section("x");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), PeError::section_exists);
}

TEST(PeSection, RemovesASignatureFirst)
{
    std::string signed_image = make_pe();
    signed_image.append(16, 'c');
    write_u32(reinterpret_cast<uint8_t*>(signed_image.data()) + 88 + 144, 0x400);
    write_u32(reinterpret_cast<uint8_t*>(signed_image.data()) + 88 + 148, 16);
    signed_image[88 + 70] = char(0x80 | 0x40);
    auto pe = PEImage::init(signed_image);
    ASSERT_TRUE(pe.has_value());
    ASSERT_TRUE(pe->append_payload_section("payload").has_value());
    EXPECT_EQ(u32_at(pe->bytes(), 88 + 144), 0u);
    EXPECT_EQ(u32_at(pe->bytes(), 88 + 148), 0u);
    EXPECT_EQ(u16_at(pe->bytes(), 88 + 70), 0x40) << "force-integrity goes with the signature";
    EXPECT_EQ(u16_at(pe->bytes(), 64 + 6), 2);

    // Other bytes between the sections and the signature are an overlay nothing accounts for.
    std::string overlay = make_pe();
    overlay.append(16, 'o');
    overlay.append(16, 'c');
    write_u32(reinterpret_cast<uint8_t*>(overlay.data()) + 88 + 144, 0x410);
    write_u32(reinterpret_cast<uint8_t*>(overlay.data()) + 88 + 148, 16);
    auto with_overlay = PEImage::init(overlay);
    ASSERT_TRUE(with_overlay.has_value());
    auto refused = with_overlay->append_payload_section("payload");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), PeError::unexpected_overlay_present);
}

TEST(PeSection, RefusesWhatItCannotExtend)
{
    struct Case {
        const char* what;
        std::string image;
        PeError error;
    };
    std::string not_mz = make_pe();
    not_mz[0] = 'X';
    std::string not_pe = make_pe();
    not_pe[64] = 'X';
    std::string pe32 = make_pe();
    pe32[88] = 0x0B;
    pe32[89] = 0x01;
    std::string odd_alignment = make_pe();
    write_u32(reinterpret_cast<uint8_t*>(odd_alignment.data()) + 88 + 36, 0x300);
    const Case cases[] = {
        {"short", std::string(40, '\0'), PeError::invalid_pe_file},
        {"no MZ", not_mz, PeError::invalid_dos_signature},
        {"no PE", not_pe, PeError::invalid_pe_signature},
        {"PE32", pe32, PeError::unsupported_pe_format},
        {"alignment", odd_alignment, PeError::bad_alignment},
        {"97 sections", make_pe(97), PeError::too_many_sections},
    };
    for (const Case& c : cases) {
        auto pe = PEImage::init(c.image);
        ASSERT_FALSE(pe.has_value()) << c.what;
        EXPECT_EQ(pe.error(), c.error) << c.what << ": " << pe_error_name(pe.error());
    }
    auto full = PEImage::init(make_pe(96));
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(full->append_payload_section("x").has_value()) << "the 97th section fits";
}

} // namespace

} // namespace kiv::standalone

namespace kiv::standalone {

namespace {

// An arm64 Mach-O: __TEXT (0-0x4000), __KIV with __kiv (0x4000-0x8000), __LINKEDIT (0x8000-0x9000)
// holding the symbol table and the code signature.
std::string make_macho(uint32_t cputype = 0x100000C, bool with_signature = true)
{
    std::string image(0x9000, '\0');
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    write_u32(p, 0xFEEDFACF);
    write_u32(p + 4, cputype);
    write_u32(p + 12, 2);
    size_t at = 32;
    uint32_t count = 0;
    auto segment = [&](const char* name, uint64_t vmaddr, uint64_t offset, uint64_t size, uint32_t sections) {
        const uint32_t command_size = 72 + 80 * sections;
        write_u32(p + at, 0x19);
        write_u32(p + at + 4, command_size);
        std::memcpy(p + at + 8, name, std::strlen(name));
        write_u64(p + at + 24, vmaddr);
        write_u64(p + at + 32, size);
        write_u64(p + at + 40, offset);
        write_u64(p + at + 48, size);
        write_u32(p + at + 64, sections);
        if (sections) {
            uint8_t* section = p + at + 72;
            std::memcpy(section, "__kiv", 5);
            std::memcpy(section + 16, name, std::strlen(name));
            write_u64(section + 32, vmaddr);
            write_u64(section + 40, 8);
            write_u32(section + 48, uint32_t(offset));
        }
        at += command_size;
        ++count;
    };
    segment("__TEXT", 0x100000000, 0, 0x4000, 0);
    segment("__KIV", 0x100004000, 0x4000, 0x4000, 1);
    segment("__LINKEDIT", 0x100008000, 0x8000, 0x1000, 0);
    write_u32(p + at, 0x2);
    write_u32(p + at + 4, 24);
    write_u32(p + at + 8, 0x8000);
    write_u32(p + at + 16, 0x8100);
    at += 24;
    ++count;
    if (with_signature) {
        write_u32(p + at, 0x1D);
        write_u32(p + at + 4, 16);
        write_u32(p + at + 8, 0x8800);
        write_u32(p + at + 12, 0x100);
        at += 16;
        ++count;
    }
    write_u32(p + 16, count);
    write_u32(p + 20, uint32_t(at - 32));
    return image;
}

uint32_t be32(const std::string& image, size_t at)
{
    return uint32_t(uint8_t(image[at])) << 24 | uint32_t(uint8_t(image[at + 1])) << 16 | uint32_t(uint8_t(image[at + 2])) << 8 | uint8_t(image[at + 3]);
}

TEST(MachOPlacement, GrowsTheSegmentMovesLinkeditAndSigns)
{
    MachOImage image = MachOImage::init(make_macho(), 20000);
    const std::string payload(20000, 'p');
    ASSERT_TRUE(image.write_payload(payload).has_value());
    const std::string& bytes = image.bytes();
    const size_t kiv = 32 + 72, section = kiv + 72, linkedit = kiv + 72 + 80;
    EXPECT_EQ(u64_at(bytes, kiv + 48), 32768u) << "the segment grows in 16 KiB steps";
    EXPECT_EQ(u64_at(bytes, section + 40), 20008u);
    EXPECT_EQ(u32_at(bytes, section + 52), 14u);
    EXPECT_EQ(u32_at(bytes, section + 64), 0x10000000u);
    EXPECT_EQ(u64_at(bytes, 0x4000), 20000u);
    EXPECT_EQ(bytes.substr(0x4008, 20000), payload);
    EXPECT_EQ(u64_at(bytes, linkedit + 40), 0xC000u) << "__LINKEDIT moved by the growth";
    const size_t symtab = linkedit + 72, signature = symtab + 24;
    EXPECT_EQ(u32_at(bytes, symtab + 8), 0xC000u);
    EXPECT_EQ(u32_at(bytes, symtab + 16), 0xC100u);
    EXPECT_EQ(u32_at(bytes, signature + 8), 0xC800u);
    const uint32_t pages = (0xC800 + 4095) / 4096; // a last partial page counts
    EXPECT_EQ(u32_at(bytes, signature + 12), 114 + 32 * pages);

    auto written = image.signed_bytes(true);
    ASSERT_TRUE(written.has_value());
    const std::string& out = *written;
    EXPECT_EQ(out.size(), u64_at(bytes, linkedit + 40) + u64_at(bytes, linkedit + 48));
    EXPECT_EQ(be32(out, 0xC800), 0xFADE0CC0u);
    EXPECT_EQ(be32(out, 0xC800 + 4), 114 + 32 * pages);
    const size_t directory = 0xC800 + 20;
    EXPECT_EQ(be32(out, directory), 0xFADE0C02u);
    EXPECT_EQ(be32(out, directory + 12), 0x20002u);
    EXPECT_EQ(be32(out, directory + 28), pages);
    EXPECT_EQ(be32(out, directory + 32), 0xC800u);
    EXPECT_EQ(out.substr(directory + 88, 6), std::string("a.out\0", 6));
    uint8_t first_page[32];
    SHA256(reinterpret_cast<const uint8_t*>(out.data()), 4096, first_page);
    EXPECT_EQ(out.substr(directory + 94, 32), std::string(reinterpret_cast<char*>(first_page), 32));
}

TEST(MachOPlacement, SignsOnlyArm64AndNeedsItsCommands)
{
    MachOImage x64 = MachOImage::init(make_macho(0x1000007), 10);
    ASSERT_TRUE(x64.write_payload("0123456789").has_value());
    EXPECT_EQ(u64_at(x64.bytes(), 32 + 72 + 48), 16384u) << "a small block fits the segment as it is";
    EXPECT_EQ(*x64.signed_bytes(true), x64.bytes()) << "x86-64 is written unsigned";

    MachOImage unsigned_arm = MachOImage::init(make_macho(0x100000C, false), 10);
    ASSERT_TRUE(unsigned_arm.write_payload("x").has_value());
    ASSERT_FALSE(unsigned_arm.signed_bytes(true).has_value());
    EXPECT_EQ(unsigned_arm.signed_bytes(true).error(), MachOError::missing_required_segment);
    EXPECT_TRUE(unsigned_arm.signed_bytes(false).has_value());

    std::string no_kiv = make_macho();
    no_kiv[32 + 72 + 72] = 'X';
    MachOImage missing = MachOImage::init(no_kiv, 1);
    EXPECT_EQ(missing.write_payload("x").error(), MachOError::invalid_object);
    EXPECT_EQ(macho_error_name(MachOError::missing_linkedit_segment), "MissingLinkeditSegment");
}

} // namespace

} // namespace kiv::standalone
