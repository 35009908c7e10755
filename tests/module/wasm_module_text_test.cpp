// The shape of a WebAssembly binary as its ES module needs it (import modules once each, export
// names), refusals of what is no binary or is cut short, and a module text that carries any name as
// a string literal, never as code.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "module/wasm_module_text.h"

namespace kiv::module_loader {
namespace {

std::string name(std::string_view text) { return std::string(1, char(text.size())) + std::string(text); }

std::string section(char id, const std::string& content) { return std::string(1, id) + std::string(1, char(content.size())) + content; }

const std::string header("\0asm\1\0\0\0", 8);

// Imports of every kind (function, table, memory, global, tag), from two modules, one named twice.
std::string imports_of_every_kind()
{
    std::string content(1, '\5');
    content += name("./a.mjs") + name("f") + std::string("\0\0", 2);
    content += name("b") + name("table") + std::string("\x01\x70\x01\x01\x02", 5);
    content += name("./a.mjs") + name("memory") + std::string("\x02\x00\x01", 3);
    content += name("b") + name("global") + std::string("\x03\x7f\x00", 3);
    content += name("b") + name("tag") + std::string("\x04\x00\x00", 3);
    return section('\2', content);
}

std::string exports_named(std::initializer_list<std::string_view> names)
{
    std::string content(1, char(names.size()));
    for (std::string_view text : names)
        content += name(text) + std::string("\0\0", 2);
    return section('\7', content);
}

TEST(WasmModuleText, ReadsImportModulesOnceAndEveryExportName)
{
    // A custom section and a type section in between are skipped.
    const std::string binary = header + section('\0', name("note") + "xyz") + section('\1', std::string("\x01\x60\x00\x00", 4))
        + imports_of_every_kind() + exports_named({ "add", "", "?f!o:o<b>a[r]" });
    std::optional<WasmModuleShape> shape = read_wasm_module_shape(binary);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->import_modules, (std::vector<std::string> { "./a.mjs", "b" }));
    EXPECT_EQ(shape->exports, (std::vector<std::string> { "add", "", "?f!o:o<b>a[r]" }));
}

TEST(WasmModuleText, RefusesWhatIsNoWholeBinary)
{
    const std::string whole = header + imports_of_every_kind() + exports_named({ "x" });
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "other magic", "\0asn\1\0\0\0" },
        { "section longer than the file", header + std::string("\x02\x09\x01", 3) },
        { "cut inside the exports", whole.substr(0, whole.size() - 2) },
        { "unknown import kind", header + section('\2', std::string(1, '\1') + name("m") + name("x") + std::string("\x09\x00", 2)) },
    };
    for (const auto& item : cases)
        EXPECT_FALSE(read_wasm_module_shape(item.bytes)) << item.what;
    EXPECT_TRUE(read_wasm_module_shape(header));
}

TEST(WasmModuleText, NamesStayStringLiterals)
{
    WasmModuleShape shape;
    shape.import_modules = { "./dep\".mjs" };
    shape.exports = { "\";console.log(1);//", "plain" };
    const std::string text = wasm_es_module_text(shape, header);
    EXPECT_NE(text.find("import * as kivWasmImport0 from \"./dep\\\".mjs\";"), std::string::npos) << text;
    EXPECT_NE(text.find("export { kivWasmExport0 as \"\\\";console.log(1);//\" };"), std::string::npos) << text;
    EXPECT_NE(text.find("export { kivWasmExport1 as \"plain\" };"), std::string::npos) << text;
    // The bytes travel as base64.
    EXPECT_NE(text.find("\"AGFzbQEAAAA=\""), std::string::npos) << text;
}

} // namespace
} // namespace kiv::module_loader
