#pragma once
// The bytes of a standalone payload, shared by its writer and its reader. A container (an ELF
// block) holds a u64 length L and then the payload: the data area, one 52-byte record per module,
// the compile arguments with a zero byte, a 32-byte offsets record and a 16-byte trailer. Every
// reference inside is an offset from the payload's start, so the bytes are position-independent;
// all integers are little-endian.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kiv::standalone {

inline constexpr std::string_view trailer = "\n---- Kiv! ----\n";
inline constexpr std::string_view virtual_prefix = "/$kivfs/";
inline constexpr std::string_view virtual_root = "/$kivfs/root/";
inline constexpr std::string_view windows_virtual_prefix = "B:/~KIV/";
inline constexpr std::string_view windows_virtual_root = "B:/~KIV/root/";
inline constexpr size_t module_record_size = 52;
inline constexpr size_t offsets_record_size = 32;
// The offsets record and the trailer close every payload.
inline constexpr size_t payload_tail_size = offsets_record_size + 16;

// Start-up switches of the offsets record: a set bit turns that automatic loading off.
enum StartupFlag : uint32_t {
    no_dotenv = 1u << 0,
    no_kivfig = 1u << 1,
    no_tsconfig = 1u << 2,
    no_package_json = 1u << 3,
};
// The build's defaults: .env and kivfig.toml on, tsconfig.json and package.json off.
inline constexpr uint32_t default_flags = no_tsconfig | no_package_json;

// The shared Loader numbers the reader's users compare with.
inline constexpr uint8_t loader_file = 5;

enum class ModuleFormat : uint8_t { none = 0, esm = 1, cjs = 2 };

struct Slice {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// One module record as stored; `loader` is the shared Loader numbering (js 1, ts 2, file 5...).
struct ModuleRecord {
    Slice name;
    Slice contents;
    Slice sourcemap;
    Slice bytecode;
    Slice module_info;
    Slice bytecode_origin_path;
    uint8_t encoding = 0; // 1: pure ASCII, read as Latin-1; 0: UTF-8
    uint8_t loader = 0;
    ModuleFormat module_format = ModuleFormat::none;
    uint8_t side = 0; // bit 0: the client side of a full-stack build
};

struct OffsetsRecord {
    uint64_t byte_count = 0; // everything before this record
    Slice modules;
    uint32_t entry_point_id = 0;
    Slice compile_exec_argv; // length without the zero byte
    uint32_t flags = 0;
};

inline uint32_t read_u32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
inline uint64_t read_u64(const uint8_t* at)
{
    uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
}
inline void write_u32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline void write_u64(uint8_t* at, uint64_t value) { std::memcpy(at, &value, 8); }

inline ModuleRecord decode_module_record(const uint8_t* at)
{
    ModuleRecord record;
    Slice* slices[6] = {&record.name, &record.contents, &record.sourcemap, &record.bytecode, &record.module_info,
                        &record.bytecode_origin_path};
    for (int i = 0; i < 6; ++i)
        *slices[i] = Slice {read_u32(at + 8 * i), read_u32(at + 8 * i + 4)};
    record.encoding = at[48];
    record.loader = at[49];
    record.module_format = ModuleFormat(at[50]);
    record.side = at[51];
    return record;
}

inline void encode_module_record(const ModuleRecord& record, uint8_t* at)
{
    const Slice* slices[6] = {&record.name, &record.contents, &record.sourcemap, &record.bytecode, &record.module_info,
                              &record.bytecode_origin_path};
    for (int i = 0; i < 6; ++i) {
        write_u32(at + 8 * i, slices[i]->offset);
        write_u32(at + 8 * i + 4, slices[i]->length);
    }
    at[48] = record.encoding;
    at[49] = record.loader;
    at[50] = uint8_t(record.module_format);
    at[51] = record.side;
}

inline OffsetsRecord decode_offsets_record(const uint8_t* at)
{
    OffsetsRecord record;
    record.byte_count = read_u64(at);
    record.modules = {read_u32(at + 8), read_u32(at + 12)};
    record.entry_point_id = read_u32(at + 16);
    record.compile_exec_argv = {read_u32(at + 20), read_u32(at + 24)};
    record.flags = read_u32(at + 28);
    return record;
}

inline void encode_offsets_record(const OffsetsRecord& record, uint8_t* at)
{
    write_u64(at, record.byte_count);
    write_u32(at + 8, record.modules.offset);
    write_u32(at + 12, record.modules.length);
    write_u32(at + 16, record.entry_point_id);
    write_u32(at + 20, record.compile_exec_argv.offset);
    write_u32(at + 24, record.compile_exec_argv.length);
    write_u32(at + 28, record.flags);
}

} // namespace kiv::standalone
