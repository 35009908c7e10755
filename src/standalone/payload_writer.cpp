#include "standalone/payload_writer.h"

#include <vector>
#include <zstd.h>

#include "base/panic.h"
#include "formats/json_parser.h"
#include "sys/stack_check.h"
#include "toolchain/ast_stores.h"
#include "toolchain/sourcemap/internal_source_map.h"

namespace kiv::standalone {

namespace {

constexpr uint8_t kind_chunk = 0, kind_asset = 1, kind_entry_point = 2;
constexpr uint8_t side_client = 0;

bool is_module(const PayloadOutput& output)
{
    return output.kind == kind_chunk || output.kind == kind_asset || output.kind == kind_entry_point;
}

bool is_script_loader(uint8_t loader) { return loader <= 3; }

bool all_ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The payload buffer: reserved once, appended to; offsets are its length before an append.
struct Buffer {
    std::string bytes;
    uint32_t size() const { return uint32_t(bytes.size()); }
    Slice append(std::string_view text)
    {
        Slice slice {size(), uint32_t(text.size())};
        bytes.append(text);
        return slice;
    }
    Slice append_terminated(std::string_view text)
    {
        Slice slice = append(text);
        bytes.push_back('\0');
        return slice;
    }
};

std::string_view output_contents(std::span<const PayloadOutput> outputs, uint32_t index)
{
    return index < outputs.size() ? outputs[index].contents : std::string_view();
}

std::optional<std::string_view> text_of(const ast::Expr& value, std::string& storage)
{
    if (!value.is(ast::ExprTag::e_string))
        return std::nullopt;
    ast::EString copy = *value.as<ast::EString>();
    storage = copy.utf16() ? std::string(copy.to_owned_utf8(ast_stores::thread_heap()))
                           : std::string(copy.resolve_and_slice(ast_stores::thread_heap()));
    return std::string_view(storage);
}

std::variant<std::string, std::string_view> serialize_document(const ast::Expr& root)
{
    constexpr std::string_view invalid = "InvalidSourceMap", too_large = "SourceMapTooLarge";
    if (!root.is(ast::ExprTag::e_object))
        return invalid;
    auto* object = root.as<ast::EObject>();
    auto member = [&](std::string_view key) -> std::optional<ast::Expr> {
        if (auto query = object->get(key))
            return query->expr;
        return std::nullopt;
    };
    auto mappings = member("mappings");
    auto contents = member("sourcesContent");
    auto sources = member("sources");
    if (!mappings || !contents || !sources || !mappings->is(ast::ExprTag::e_string) || !contents->is(ast::ExprTag::e_array)
        || !sources->is(ast::ExprTag::e_array))
        return invalid;
    auto* source_list = sources->as<ast::EArray>();
    auto* content_list = contents->as<ast::EArray>();
    if (source_list->items.len != content_list->items.len)
        return invalid;
    const uint32_t count = source_list->items.len;

    std::string storage;
    std::string_view mappings_text = *text_of(*mappings, storage);
    uint64_t lines = 1;
    for (char c : mappings_text)
        lines += c == ';';
    std::optional<ByteList> blob = sourcemap::InternalSourceMap::from_vlq(mappings_text, lines);
    if (!blob)
        return invalid;
    if (blob->size() >= (uint64_t(1) << 32))
        return too_large;

    const uint64_t string_start = 8 + 16 * uint64_t(count) + blob->size();
    std::string header(size_t(8 + 16 * uint64_t(count)), '\0');
    std::string data;
    auto* head = reinterpret_cast<uint8_t*>(header.data());
    write_u32(head, count);
    write_u32(head + 4, uint32_t(blob->size()));
    auto place = [&](size_t table_index, size_t before) -> bool {
        uint64_t offset = string_start + before, length = data.size() - before;
        if (offset > UINT32_MAX || length > UINT32_MAX)
            return false;
        write_u32(head + 8 + 8 * table_index, uint32_t(offset));
        write_u32(head + 8 + 8 * table_index + 4, uint32_t(length));
        return true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        auto text = text_of(source_list->items[i], storage);
        if (!text)
            return invalid;
        size_t before = data.size();
        data.append(*text);
        if (!place(i, before))
            return too_large;
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto text = text_of(content_list->items[i], storage);
        if (!text)
            return invalid;
        size_t bound = ZSTD_compressBound(text->size());
        if (ZSTD_isError(bound))
            return too_large;
        size_t before = data.size();
        data.resize(before + bound);
        size_t written = ZSTD_compress(data.data() + before, bound, text->data(), text->size(), 1);
        if (ZSTD_isError(written))
            panic_with_message(std::string("Unexpected error compressing sourcemap: ") + ZSTD_getErrorName(written));
        data.resize(before + written);
        if (!place(count + i, before))
            return too_large;
    }
    header.append(blob->data(), blob->size());
    header += data;
    return header;
}

} // namespace

std::variant<std::string, std::string_view> serialize_source_map(std::string_view json)
{
    if (json.empty())
        json = "{}";
    StackCheck::current();
    logger::Source source("sourcemap.json", "file", json);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    std::variant<std::string, std::string_view> result = std::string_view("InvalidSourceMap");
    {
        auto root = JSONParser::parse_json(source, log, arena.heap());
        if (root && !log.has_errors())
            result = serialize_document(*root);
    }
    arena.exit();
    arena.deinit();
    return result;
}

PayloadResult to_bytes(std::span<const PayloadOutput> outputs, std::string_view root, OutputFormat format,
                       std::string_view compile_exec_argv, uint32_t flags)
{
    // 1. The modules and the entry: the first server-side (or sideless) entry point.
    std::vector<uint32_t> modules;
    uint32_t entry = no_output;
    size_t reserve = 65 + compile_exec_argv.size();
    for (uint32_t i = 0; i < outputs.size(); ++i) {
        const PayloadOutput& output = outputs[i];
        reserve += root.size() + output.path.size() + 2 + output.contents.size() * 2 + 256;
        if (!is_module(output))
            continue;
        if (entry == no_output && output.kind == kind_entry_point && output.side != side_client)
            entry = uint32_t(modules.size());
        modules.push_back(i);
        reserve += module_record_size;
    }
    if (modules.empty() || entry == no_output)
        return NothingToCompile {};

    // 2. The data area, module by module.
    Buffer buffer;
    buffer.bytes.reserve(reserve);
    std::vector<ModuleRecord> records;
    records.reserve(modules.size());
    for (uint32_t index : modules) {
        const PayloadOutput& output = outputs[index];
        std::string_view path = output.path;
        if (path.starts_with("./"))
            path.remove_prefix(2);
        ModuleRecord record;
        if (output.bytecode != no_output) {
            // The payload starts 8 bytes past a 128-aligned container start: 120 mod 128 here is
            // a 128-byte boundary in memory.
            while (buffer.size() % 128 != 120)
                buffer.bytes.push_back('\0');
            record.bytecode = buffer.append(output_contents(outputs, output.bytecode));
            buffer.bytes.append(128, '\0');
            record.bytecode.length += 128;
        }
        if (output.module_info != no_output)
            record.module_info = buffer.append(output_contents(outputs, output.module_info));
        if (output.bytecode != no_output)
            record.bytecode_origin_path = buffer.append_terminated(outputs[output.bytecode].path);
        record.name = {buffer.size(), uint32_t(root.size() + path.size())};
        buffer.bytes.append(root);
        buffer.bytes.append(path);
        buffer.bytes.push_back('\0');
        record.contents = buffer.append_terminated(output.contents);
        record.loader = output.loader;
        if (is_script_loader(output.loader)) {
            record.encoding = all_ascii(output.contents) ? 1 : 0;
            record.module_format = format == OutputFormat::cjs ? ModuleFormat::cjs
                : format == OutputFormat::esm                  ? ModuleFormat::esm
                                                               : ModuleFormat::none;
        }
        if (output.sourcemap != no_output) {
            auto serialized = serialize_source_map(output_contents(outputs, output.sourcemap));
            if (auto* error = std::get_if<std::string_view>(&serialized))
                return *error;
            record.sourcemap = buffer.append(std::get<std::string>(serialized));
        }
        record.side = output.side == side_client ? 1 : 0;
        records.push_back(record);
    }

    // 3. The records, the compile arguments, the offsets record and the trailer.
    OffsetsRecord offsets;
    offsets.modules = {buffer.size(), uint32_t(records.size() * module_record_size)};
    for (const ModuleRecord& record : records) {
        uint8_t bytes[module_record_size];
        encode_module_record(record, bytes);
        buffer.bytes.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    offsets.compile_exec_argv = buffer.append_terminated(compile_exec_argv);
    offsets.byte_count = buffer.size();
    offsets.entry_point_id = entry;
    offsets.flags = flags;
    uint8_t tail[offsets_record_size];
    encode_offsets_record(offsets, tail);
    buffer.bytes.append(reinterpret_cast<const char*>(tail), sizeof tail);
    buffer.bytes.append(trailer);
    return std::move(buffer.bytes);
}

} // namespace kiv::standalone
