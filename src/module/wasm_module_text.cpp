#include "module/wasm_module_text.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/base64.h"
#include "base/byte_list.h"
#include "base/escape_writers.h"

namespace kiv::module_loader {

namespace {

// A cursor over the binary; every read fails (and stays failed) past the end.
struct Reader {
    std::string_view bytes;
    size_t at = 0;
    bool failed = false;

    bool done() const { return failed || at >= bytes.size(); }

    uint8_t byte()
    {
        if (at >= bytes.size()) {
            failed = true;
            return 0;
        }
        return static_cast<uint8_t>(bytes[at++]);
    }

    // An unsigned or signed LEB128 number of up to 64 bits; only its length matters for most fields.
    uint64_t leb()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            const uint8_t b = byte();
            if (failed)
                return 0;
            if (shift < 64)
                value |= uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return value;
        }
        failed = true;
        return 0;
    }

    std::string_view take(uint64_t length)
    {
        if (failed || length > bytes.size() - at) {
            failed = true;
            return {};
        }
        std::string_view part = bytes.substr(at, length);
        at += length;
        return part;
    }

    std::string_view name() { return take(leb()); }

    // A value or reference type: one byte, or a reference type with a heap type after it.
    void value_type()
    {
        const uint8_t type = byte();
        if (type == 0x63 || type == 0x64)
            leb();
    }

    void limits()
    {
        const uint8_t flags = byte();
        leb();
        if (flags & 1)
            leb();
    }
};

// Skips one import's description; false for a kind this reader does not know.
bool skip_import_description(Reader& reader)
{
    switch (reader.byte()) {
    case 0x00: // function: its type index
        reader.leb();
        return true;
    case 0x01: // table: element type, limits
        reader.value_type();
        reader.limits();
        return true;
    case 0x02: // memory
        reader.limits();
        return true;
    case 0x03: // global: type, mutability
        reader.value_type();
        reader.byte();
        return true;
    case 0x04: // tag: attribute, type index
        reader.byte();
        reader.leb();
        return true;
    default:
        return false;
    }
}

void append_string_literal(std::string& out, std::string_view text)
{
    ByteList escaped;
    fmt::write_js_string(text, escaped, '"', true, fmt::TextEncoding::utf8);
    out += '"';
    out += escaped.view();
    out += '"';
}

} // namespace

std::optional<WasmModuleShape> read_wasm_module_shape(std::string_view bytes)
{
    if (bytes.size() < 8 || bytes.substr(0, 4) != std::string_view("\0asm", 4))
        return std::nullopt;
    Reader reader { bytes, 8 };
    WasmModuleShape shape;
    while (!reader.done()) {
        const uint8_t id = reader.byte();
        Reader section { reader.take(reader.leb()) };
        if (reader.failed)
            return std::nullopt;
        if (id == 2) {
            for (uint64_t count = section.leb(); count > 0 && !section.failed; count--) {
                std::string_view module = section.name();
                section.name();
                if (section.failed || !skip_import_description(section))
                    return std::nullopt;
                if (std::find(shape.import_modules.begin(), shape.import_modules.end(), module) == shape.import_modules.end())
                    shape.import_modules.emplace_back(module);
            }
        } else if (id == 7) {
            for (uint64_t count = section.leb(); count > 0 && !section.failed; count--) {
                std::string_view name = section.name();
                section.byte();
                section.leb();
                if (!section.failed)
                    shape.exports.emplace_back(name);
            }
        }
        if (section.failed)
            return std::nullopt;
    }
    return shape;
}

std::string wasm_es_module_text(const WasmModuleShape& shape, std::string_view bytes)
{
    std::string text = "import { Buffer as kivWasmBuffer } from \"node:buffer\";\n";
    for (size_t i = 0; i < shape.import_modules.size(); i++) {
        text += "import * as kivWasmImport" + std::to_string(i) + " from ";
        append_string_literal(text, shape.import_modules[i]);
        text += ";\n";
    }
    // The imported modules have run by now (they come first in evaluation order), so the binary's
    // start function may call into them.
    text += "const kivWasmExports = new WebAssembly.Instance(new WebAssembly.Module(kivWasmBuffer.from(\"";
    std::string encoded(base64::encoded_len(base64::standard, bytes.size()), '\0');
    text += base64::encode(base64::standard, std::span<char>(encoded.data(), encoded.size()), bytes);
    text += "\", \"base64\")), {";
    for (size_t i = 0; i < shape.import_modules.size(); i++) {
        text += i ? ", " : " ";
        append_string_literal(text, shape.import_modules[i]);
        text += ": kivWasmImport" + std::to_string(i);
    }
    text += " }).exports;\n";
    for (size_t i = 0; i < shape.exports.size(); i++) {
        text += "const kivWasmExport" + std::to_string(i) + " = kivWasmExports[";
        append_string_literal(text, shape.exports[i]);
        text += "];\nexport { kivWasmExport" + std::to_string(i) + " as ";
        append_string_literal(text, shape.exports[i]);
        text += " };\n";
    }
    return text;
}

} // namespace kiv::module_loader
