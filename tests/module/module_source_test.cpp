// The loader chosen for a module key, and the transpilation of one file into its module record.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "module/module_source.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {
namespace {

namespace fs = std::filesystem;
using ast::Loader;

TEST(ModuleSource, LoaderChoice)
{
    struct Case {
        const char* key;
        const char* type;
        Loader loader;
        ModuleType type_by_extension;
    } cases[] = {
        {"/app/a.ts", "", Loader::ts, ModuleType::unknown},
        {"/app/a.mts", "", Loader::ts, ModuleType::esm},
        {"/app/a.cts", "", Loader::ts, ModuleType::commonjs},
        {"/app/a.tsx", "", Loader::tsx, ModuleType::unknown},
        {"/app/a.jsx", "", Loader::jsx, ModuleType::unknown},
        {"/app/a.mjs", "", Loader::js, ModuleType::esm},
        {"/app/a.cjs", "", Loader::js, ModuleType::commonjs},
        {"/app/data.json", "", Loader::json, ModuleType::unknown},
        {"/app/package.json", "", Loader::jsonc, ModuleType::unknown},
        {"/app/tsconfig.base.json", "", Loader::jsonc, ModuleType::unknown},
        {"/app/settings.jsonc", "", Loader::jsonc, ModuleType::unknown},
        {"/app/kiv.lock", "", Loader::jsonc, ModuleType::unknown},
        {"/app/file.txt?raw", "", Loader::text, ModuleType::unknown},
        {"/app/file.js?raws", "", Loader::js, ModuleType::unknown},
        {"/app/x.js", "json", Loader::json, ModuleType::unknown},
        {"/app/x.js", "nonsense", Loader::js, ModuleType::unknown},
        {"/app/notes.weird", "", Loader::none, ModuleType::unknown},
        {"/app/script", "", Loader::none, ModuleType::unknown},
    };
    for (const Case& c : cases) {
        LoaderChoice choice = choose_loader(c.key, c.type);
        EXPECT_EQ(choice.loader, c.loader) << c.key << " " << c.type;
        EXPECT_EQ(choice.module_type, c.type_by_extension) << c.key;
    }
    EXPECT_EQ(choose_loader("/app/file.txt?raw", "").file_path, "/app/file.txt");
    // ".js" and ".ts" take the package's type; the explicit extensions do not.
    EXPECT_EQ(choose_loader("/app/a.ts", "", ModuleType::esm).module_type, ModuleType::esm);
    EXPECT_EQ(choose_loader("/app/a.cts", "", ModuleType::esm).module_type, ModuleType::commonjs);
}

class TranspileFile : public ::testing::Test {
protected:
    fs::path dir = fs::path(::testing::TempDir()) / "kiv-module-source";
    void SetUp() override { fs::create_directories(dir); }
    std::string write(const char* name, std::string_view text)
    {
        fs::path path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }
};

TEST_F(TranspileFile, TypeScriptIsPrintedWithItsMappingsSaved)
{
    std::string path = write("a.ts", "const a: number = 1;\n\nenum E { X = 2 }\nexport const b = a + E.X;\n");
    logger::Log log;
    errors::SavedSourceMap maps;
    ResolvedSource source;
    ASSERT_EQ(transpile_file({.specifier = path, .path = path, .loader = Loader::ts, .module_type = ModuleType::esm}, log, &maps, source), 0);
    EXPECT_EQ(source.source_code.find(": number"), std::string::npos) << source.source_code;
    EXPECT_NE(source.source_code.find("export"), std::string::npos) << source.source_code;
    EXPECT_EQ(source.tag, ResolvedSourceTag::EsmByType);
    EXPECT_FALSE(source.is_commonjs_module);
    EXPECT_TRUE(source.register_source_map);
    EXPECT_EQ(source.source_url, path);
    errors::ParsedSourceMap* map = maps.get(path);
    ASSERT_TRUE(map);
    map->deref();
}

TEST_F(TranspileFile, TextOnlyEmptyAndFailures)
{
    static const AnyErrorCode parse_error = AnyError::from_name("ParseError");
    logger::Log log;
    ResolvedSource source;
    // Plain JavaScript taken as written.
    std::string js = write("b.js", "let x = 1 /* kept */;\n");
    ASSERT_EQ(transpile_file({.specifier = js, .path = js, .loader = Loader::js, .no_transpile = true}, log, nullptr, source), 0);
    EXPECT_EQ(source.source_code, "let x = 1 /* kept */;\n");
    EXPECT_EQ(source.tag, ResolvedSourceTag::PlainSource);
    // Empty files: a CommonJS one is an empty function body, any other an empty module.
    std::string cts = write("empty.cts", "  \n");
    ASSERT_EQ(transpile_file({.specifier = cts, .path = cts, .loader = Loader::ts, .module_type = ModuleType::commonjs}, log, nullptr, source), 0);
    EXPECT_EQ(source.source_code, "(function(){})");
    EXPECT_TRUE(source.is_commonjs_module);
    std::string ts = write("empty.ts", "");
    ASSERT_EQ(transpile_file({.specifier = ts, .path = ts, .loader = Loader::ts}, log, nullptr, source), 0);
    EXPECT_EQ(source.source_code, "");
    EXPECT_FALSE(source.is_commonjs_module);
    EXPECT_FALSE(log.has_errors());

    // A missing file and a syntax error are parse errors with their diagnostics in the log.
    std::string missing = (dir / "missing.ts").string();
    EXPECT_EQ(transpile_file({.specifier = missing, .path = missing, .loader = Loader::ts}, log, nullptr, source), parse_error);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(std::string(log.messages[0].data.text()), "ENOENT reading \"" + missing + "\"");
    logger::Log syntax_log;
    std::string bad = write("bad.ts", "const a = (1 +;\n");
    EXPECT_EQ(transpile_file({.specifier = bad, .path = bad, .loader = Loader::ts}, syntax_log, nullptr, source), parse_error);
    EXPECT_TRUE(syntax_log.has_errors());
    // Loaders this loader does not transpile yet say so.
    std::string toml = write("c.toml", "a = 1\n");
    EXPECT_EQ(transpile_file({.specifier = toml, .path = toml, .loader = Loader::toml}, log, nullptr, source), AnyError::from_name("NotSupported"));
}

} // namespace
} // namespace kiv::module_loader
