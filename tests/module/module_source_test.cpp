// The loader chosen for a module key, and the transpilation of one file into its module record.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "module/builtins/builtin_module_tags.h"
#include "module/loaders/text_module.h"
#include "module/module_source.h"
#include "module/transpile_settings.h"
#include "module/transpile_source_map.h"
#include "resolver/tsconfig.h"
#include "toolchain/module_info.h"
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
    // A folder of its own per run, so two runs of the suite at once do not share files.
    fs::path dir;
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "kiv-module-source-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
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

// The require() look-ahead starts from these instead of scanning the output: every literal call of
// the module's own `require`, in order, each once.
TEST_F(TranspileFile, ACommonJsTranspileListsItsLiteralRequires)
{
    struct Case {
        const char* text;
        std::vector<std::string> found;
    } cases[] = {
        {"const a = require('./a'), b = require(\"pkg/sub\");\nexports.x = a + b;\n", {"./a", "pkg/sub"}},
        {"require('./b'); require('./a'); require('./b');\n", {"./b", "./a"}},
        {"function later() { return require('./inner'); }\nmodule.exports = later;\n", {"./inner"}},
        // Not literal, another object's method, a resolution only, a shadowing parameter.
        {"const n = './n'; require(n); loader.require('./m'); require.resolve('./r');\n"
         "function own(require) { return require('./shadowed'); }\nexports.own = own;\n",
         {}},
        {"exports.none = 1;\n", {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string path = write(("m" + std::to_string(index++) + ".cjs").c_str(), c.text);
        logger::Log log;
        ResolvedSource source;
        ASSERT_EQ(transpile_file({.specifier = path, .path = path, .loader = Loader::js, .module_type = ModuleType::commonjs}, log, nullptr, source), 0) << c.text;
        ASSERT_TRUE(source.is_commonjs_module) << c.text;
        ASSERT_TRUE(source.literal_requires) << c.text;
        EXPECT_EQ(*source.literal_requires, c.found) << c.text;
    }
    // An ES module has none: its imports reach the loader in its module information.
    std::string esm = write("e.mjs", "import './x.mjs';\nexport const y = 1;\n");
    logger::Log log;
    ResolvedSource source;
    ASSERT_EQ(transpile_file({.specifier = esm, .path = esm, .loader = Loader::js, .module_type = ModuleType::esm}, log, nullptr, source), 0);
    EXPECT_FALSE(source.literal_requires);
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
    // Bad data is a parse error at its line.
    logger::Log toml_log;
    std::string toml = write("c.toml", "a = 1\nb = = 2\n");
    EXPECT_EQ(transpile_file({.specifier = toml, .path = toml, .loader = Loader::toml}, toml_log, nullptr, source), parse_error);
    ASSERT_FALSE(toml_log.messages.empty());
    ASSERT_TRUE(toml_log.messages[0].data.location());
    EXPECT_EQ(toml_log.messages[0].data.location()->line, 2);
}

// Which files are CommonJS and the form a CommonJS file takes: one function expression whose first
// line is the head and whose last four characters close it (the CommonJS loader re-wraps by that).
TEST_F(TranspileFile, CommonJsDetectionAndWrapper)
{
    struct Case {
        const char* name;
        const char* text;
        ModuleType hint;
        bool commonjs;
    } cases[] = {
        {"exports.js", "module.exports = { a: 1 };\n", ModuleType::unknown, true},
        {"named.js", "exports.a = 1;\n", ModuleType::unknown, true},
        {"requires.js", "const fs = require('fs');\nconsole.log(fs);\n", ModuleType::unknown, true},
        {"dirname.ts", "console.log(__dirname as string);\n", ModuleType::unknown, true},
        {"returns.js", "if (1) return;\n", ModuleType::unknown, true},
        {"esm.js", "export const a = 1;\n", ModuleType::unknown, false},
        {"plain.js", "console.log(1);\n", ModuleType::unknown, false},
        {"plain.cjs", "console.log(1);\n", ModuleType::commonjs, true},
        {"await.js", "await 1;\nmodule.exports = 2;\n", ModuleType::unknown, false},
        {"typed.mjs", "const r = require('x');\n", ModuleType::esm, false},
        // CommonJS names win over a package typed "module"; require stays the wrapper's parameter.
        {"in_esm_package.js", "var dep = require('./dep.js');\nexports.v = dep;\n", ModuleType::esm, true},
    };
    for (const Case& c : cases) {
        std::string path = write(c.name, c.text);
        logger::Log log;
        ResolvedSource source;
        ast::Loader loader = std::string_view(c.name).ends_with(".ts") ? Loader::ts : Loader::js;
        ASSERT_EQ(transpile_file({.specifier = path, .path = path, .loader = loader, .module_type = c.hint}, log, nullptr, source), 0) << c.name;
        EXPECT_EQ(source.is_commonjs_module, c.commonjs) << c.name << "\n" << source.source_code;
        if (!c.commonjs)
            continue;
        const std::string& code = source.source_code;
        size_t line_end = code.find('\n');
        ASSERT_NE(line_end, std::string::npos) << code;
        EXPECT_EQ(code.substr(0, line_end), "(function(exports, require, module, __filename, __dirname) {") << c.name;
        EXPECT_EQ(code.find("import.meta"), std::string::npos) << c.name << "\n" << code;
        ASSERT_GE(code.size(), 4u);
        EXPECT_EQ(code.substr(code.size() - 4), "});\n") << c.name << "\n" << code;
    }
    // A CommonJS file that uses import.meta gets it as a sixth parameter.
    std::string meta = write("meta.cjs", "module.exports = import.meta.url;\n");
    {
        logger::Log log;
        ResolvedSource source;
        ASSERT_EQ(transpile_file({.specifier = meta, .path = meta, .loader = Loader::js, .module_type = ModuleType::commonjs}, log, nullptr, source), 0);
        EXPECT_TRUE(source.is_commonjs_module);
        EXPECT_TRUE(source.source_code.starts_with("(function(exports, require, module, __filename, __dirname, $Kiv_import_meta) {\n")) << source.source_code;
    }

    // An import statement in a file that is CommonJS by its use of module is refused.
    std::string mixed = write("mixed.js", "import x from './y.js';\nmodule.exports = x;\n");
    logger::Log log;
    ResolvedSource source;
    EXPECT_EQ(transpile_file({.specifier = mixed, .path = mixed, .loader = Loader::js}, log, nullptr, source), AnyError::from_name("ParseError"));
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(std::string(log.messages[0].data.text()), "Cannot use import statement with CommonJS-only features");
}

TEST_F(TranspileFile, TextJsonGeneratedAndRefusedLoaders)
{
    logger::Log log;
    ResolvedSource source;
    std::string note = write("note.txt", "a \"quoted\"\nline\n");
    ASSERT_EQ(transpile_file({.specifier = note, .path = note, .loader = Loader::text}, log, nullptr, source), 0);
    EXPECT_EQ(source.source_code, "export default \"a \\\"quoted\\\"\\nline\\n\";\n");
    EXPECT_EQ(source.tag, ResolvedSourceTag::PlainSource);
    // Bytes that are not UTF-8 read as U+FFFD, one per bad sequence, and take nothing after them
    // with them (a cut sequence before a quote, a stray byte, an encoded surrogate).
    std::string latin = write("latin.txt", "x\xc3\"y\xe2\x82z\xff!\xed\xa0\x80.");
    ASSERT_EQ(transpile_file({.specifier = latin, .path = latin, .loader = Loader::text}, log, nullptr, source), 0);
    const std::string bad = "\xef\xbf\xbd";
    EXPECT_EQ(source.source_code, "export default \"x" + bad + "\\\"y" + bad + "z" + bad + "!" + bad + bad + bad + ".\";\n");
    std::string json = write("data.json", "{ \"a\": [1, 2] }");
    ASSERT_EQ(transpile_file({.specifier = json, .path = json, .loader = Loader::json}, log, nullptr, source), 0);
    EXPECT_EQ(source.tag, ResolvedSourceTag::JsonText);
    EXPECT_EQ(source.source_code, "{ \"a\": [1, 2] }");
    // Virtual contents replace the file, which need not exist.
    std::string nowhere = (dir / "virtual.txt").string();
    ASSERT_EQ(transpile_file({.specifier = nowhere, .path = nowhere, .loader = Loader::text, .virtual_source = "v"}, log, nullptr, source), 0);
    EXPECT_EQ(source.source_code, "export default \"v\";\n");

    // Data URLs and the virtual folder of Node's browser stand-ins are read without the disk.
    ASSERT_EQ(transpile_file({.specifier = "data:text/plain;base64,aGk=", .path = "data:text/plain;base64,aGk=", .loader = Loader::text}, log, nullptr, source), 0);
    EXPECT_EQ(source.source_code, "export default \"hi\";\n");
    ASSERT_EQ(transpile_file({.specifier = "data:text/plain,a%20b", .path = "data:text/plain,a%20b", .loader = Loader::text}, log, nullptr, source), 0);
    EXPECT_EQ(source.source_code, "export default \"a b\";\n");
    std::string fallback = "/kiv-vfs$$/node_modules/path/index.js";
    ASSERT_EQ(transpile_file({.specifier = fallback, .path = fallback, .loader = Loader::js, .no_transpile = true}, log, nullptr, source), 0);
    EXPECT_NE(source.source_code.find("basename"), std::string::npos);
    logger::Log data_log;
    EXPECT_EQ(transpile_file({.specifier = "data:nocomma", .path = "data:nocomma", .loader = Loader::text}, data_log, nullptr, source), AnyError::from_name("ParseError"));
    ASSERT_EQ(data_log.messages.size(), 1u);
    EXPECT_EQ(std::string(data_log.messages[0].data.text()), "InvalidDataURL parsing data url \"data:nocomma\"");

    // Generated modules: SQLite databases (the texts' lengths are fixed) and the WebAssembly runner
    // for a .wasm entry point, also when a .js file holds WebAssembly.
    std::string db = write("app.sqlite", "");
    ASSERT_EQ(transpile_file({.specifier = db, .path = db, .loader = Loader::sqlite}, log, nullptr, source), 0);
    EXPECT_EQ(source.tag, ResolvedSourceTag::GeneratedModule);
    EXPECT_EQ(source.source_code.size(), 157u);
    EXPECT_EQ(sqlite_module_text(true).size(), 392u);
    std::string wasm = write("prog.js", std::string("\0asm\1\0\0\0", 8));
    ASSERT_EQ(transpile_file({.specifier = wasm, .path = wasm, .loader = Loader::js, .is_main_module = true}, log, nullptr, source), 0);
    EXPECT_EQ(source.tag, ResolvedSourceTag::GeneratedModule);
    EXPECT_EQ(source.source_code, wasm_runner_module_text());
    // An imported addon is a generated module loading it through require.
    std::string addon = write("addon.node", "x");
    ASSERT_EQ(transpile_file({.specifier = addon, .path = addon, .loader = Loader::napi}, log, nullptr, source), 0);
    EXPECT_EQ(source.tag, ResolvedSourceTag::GeneratedModule);
    EXPECT_NE(source.source_code.find("createRequire(import.meta.path)(import.meta.path)"), std::string::npos);
    EXPECT_FALSE(log.has_errors());

    // Run as the program, a page is the HTML file server (imported, it is a route value, below).
    std::string page = write("page.html", "<p>x</p>");
    ASSERT_EQ(transpile_file({.specifier = page, .path = page, .loader = Loader::html, .is_main_module = true}, log, nullptr, source), 0);
    EXPECT_EQ(static_cast<uint32_t>(source.tag), HardcodedModule::map_specifier("internal:html/main"));
    EXPECT_NE(static_cast<uint32_t>(source.tag), 0u);
    EXPECT_FALSE(log.has_errors());

    // Loaders that cannot load here fail with a message; value exports need a global object.
    static const AnyErrorCode not_supported = AnyError::from_name("NotSupported");
    struct Refused {
        const char* name;
        ast::Loader loader;
        const char* message_part;
    } refused[] = {
        {"image.png", Loader::file, "its path is a script value"},
        {"config.yaml", Loader::yaml, "its data is a script value"},
        {"imported.html", Loader::html, "its page is a script value"},
    };
    for (const Refused& r : refused) {
        std::string path = write(r.name, "x");
        logger::Log refused_log;
        EXPECT_EQ(transpile_file({.specifier = path, .path = path, .loader = r.loader}, refused_log, nullptr, source), not_supported) << r.name;
        ASSERT_EQ(refused_log.messages.size(), 1u) << r.name;
        EXPECT_NE(std::string(refused_log.messages[0].data.text()).find(r.message_part), std::string::npos) << r.name;
    }
}

// Output of the runtime's own bundler (first line "// @kiv") runs as written; "@kiv-cjs" marks CommonJS.
TEST_F(TranspileFile, BundledOutputRunsAsWritten)
{
    struct Case {
        const char* name;
        const char* text;
        bool commonjs;
    } cases[] = {
        {"bundled.js", "// @kiv\nexport   const a = 1 ;\n", false},
        {"bundled_cjs.js", "// @kiv @kiv-cjs\n(function(exports, require, module, __filename, __dirname) {module.exports = 1;})\n", true},
        {"bundled_bytecode.js", "// @kiv @bytecode @kiv-cjs\n(function(exports, require, module, __filename, __dirname) {})\n", true},
    };
    for (const Case& c : cases) {
        std::string path = write(c.name, c.text);
        logger::Log log;
        ResolvedSource source;
        ASSERT_EQ(transpile_file({.specifier = path, .path = path, .loader = Loader::js}, log, nullptr, source), 0) << c.name;
        EXPECT_EQ(source.source_code, c.text) << c.name;
        EXPECT_EQ(source.is_commonjs_module, c.commonjs) << c.name;
        EXPECT_EQ(source.tag, ResolvedSourceTag::PlainSource) << c.name;
    }
}

// The import and export summary of an ES module, recorded for the engine; none for CommonJS.
TEST_F(TranspileFile, ModuleInfoOfAnEsModule)
{
    std::string path = write("info.ts", "import { x } from './dep.ts';\nimport type { T } from './types.ts';\nexport const y: T = x;\nexport * from './more.ts';\n");
    logger::Log log;
    ResolvedSource source;
    ASSERT_EQ(transpile_file({.specifier = path, .path = path, .loader = Loader::ts, .want_module_info = true}, log, nullptr, source), 0);
    ASSERT_TRUE(source.module_info);
    const ModuleInfo& info = *source.module_info;
    std::vector<std::string> requested;
    for (uint32_t id : info.requested_specifiers)
        requested.emplace_back(info.string(id));
    EXPECT_EQ(requested, (std::vector<std::string> {"./dep.ts", "./more.ts"}));
    EXPECT_TRUE(info.is_typescript);
    EXPECT_FALSE(source.module_info->record_kinds.empty());
    std::string cjs = write("info.cjs", "module.exports = 1;\n");
    ASSERT_EQ(transpile_file({.specifier = cjs, .path = cjs, .loader = Loader::js, .module_type = ModuleType::commonjs, .want_module_info = true}, log, nullptr, source), 0);
    EXPECT_FALSE(source.module_info);
}

// The `type` attribute of an import statement is printed again for the module loader; a dynamic
// import keeps its options argument as written.
TEST_F(TranspileFile, ImportAttributesArePrinted)
{
    std::string path = write("attrs.ts", "import t from './a.txt' with { type: 'text' };\nimport j from './b' with { type: 'json' };\nimport plain from './d.js';\nconst later = import('./e.txt', { with: { type: 'text' } });\nconsole.log(t, j, plain, later);\n");
    logger::Log log;
    ResolvedSource source;
    ASSERT_EQ(transpile_file({.specifier = path, .path = path, .loader = Loader::ts}, log, nullptr, source), 0);
    const std::string& code = source.source_code;
    EXPECT_NE(code.find("\"./a.txt\" with { type: \"text\" };"), std::string::npos) << code;
    EXPECT_NE(code.find("\"./b\" with { type: \"json\" };"), std::string::npos) << code;
    EXPECT_NE(code.find("\"./d.js\";"), std::string::npos) << code;
    EXPECT_EQ(code.find("\"./e.txt\" with"), std::string::npos) << code;
}

// A template literal as the specifier of import() keeps its text.
TEST_F(TranspileFile, DynamicImportOfATemplateLiteral)
{
    std::string path = write("template.mjs", "const i = 1;\nconst m = await import(`./m${i}.mjs`);\nconsole.log(m, `a${i}b`);\n");
    logger::Log log;
    ResolvedSource source;
    ASSERT_EQ(transpile_file({.specifier = path, .path = path, .loader = Loader::js}, log, nullptr, source), 0);
    EXPECT_NE(source.source_code.find("import(`./m${i}.mjs`)"), std::string::npos) << source.source_code;
    EXPECT_NE(source.source_code.find("`a${i}b`"), std::string::npos) << source.source_code;
}

// tsconfig.json of the file's folder: its JSX keys reach the parser, its package "type" the tag.
TEST_F(TranspileFile, FolderSettings)
{
    fs::create_directories(dir / "proj" / "src");
    write("proj/tsconfig.json", "{ // comment\n \"compilerOptions\": { \"jsx\": \"react\", \"jsxFactory\": \"h.make\", \"experimentalDecorators\": true } }");
    write("proj/package.json", "{ \"name\": \"proj\", \"type\": \"module\" }");
    std::string view = write("proj/src/view.tsx", "export const v = <a>{1}</a>;\n");
    FileSettings settings = file_settings(view);
    ASSERT_TRUE(settings.tsconfig);
    EXPECT_TRUE(settings.tsconfig->experimental_decorators);
    EXPECT_TRUE(settings.has_package);
    EXPECT_EQ(settings.package_name, "proj");
    EXPECT_EQ(settings.package_type, ModuleType::esm);
    parser::JSXPragma pragma = jsx_pragma_for(settings.tsconfig);
    EXPECT_EQ(pragma.runtime, parser::JSXRuntime::classic);
    ASSERT_EQ(pragma.factory.size(), 2u);
    EXPECT_EQ(pragma.factory[1].text, "make");

    logger::Log log;
    ResolvedSource source;
    ASSERT_EQ(transpile_file({.specifier = view, .path = view, .loader = Loader::tsx, .module_type = settings.package_type, .tsconfig = settings.tsconfig}, log, nullptr, source), 0);
    EXPECT_NE(source.source_code.find("h.make(\"a\""), std::string::npos) << source.source_code;
    EXPECT_EQ(source.tag, ResolvedSourceTag::EsmByType);
    EXPECT_FALSE(file_settings("relative/x.ts").tsconfig);
}

// The inline map a debugger reads: a base64 version 3 map of the file shown from the project root.
TEST(InlineSourceMap, DocumentAndLines)
{
    std::string code = "x;";
    ASSERT_EQ(append_inline_source_map(code, "/proj/src/a.ts", "/proj/", "x\t;", "AAAA"), 0);
    const std::string head = "x;\n//# sourceMappingURL=data:application/json;base64,";
    ASSERT_TRUE(code.starts_with(head)) << code;
    size_t tail = code.find("\n//# sourceURL=/proj/src/a.ts\n");
    ASSERT_NE(tail, std::string::npos) << code;
    EXPECT_TRUE(code.ends_with("\n//# sourceURL=/proj/src/a.ts\n"));
    std::optional<ByteList> decoded = base64::decode_alloc(std::string_view(code).substr(head.size(), tail - head.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->view(), "{\n  \"version\":3,\n  \"sources\": [\"/src/a.ts\"],\n  \"sourcesContent\": [\"x\\t;\"],\n  \"mappings\": \"AAAA\", \"names\": []\n}");
    // Outside the root the path stays absolute; a relative one gets a leading "/".
    std::string other;
    ASSERT_EQ(append_inline_source_map(other, "lib/b.ts", "/proj/", "", ""), 0);
    size_t at = other.find("base64,") + 7;
    std::optional<ByteList> other_map = base64::decode_alloc(std::string_view(other).substr(at, other.find("\n//# sourceURL") - at));
    ASSERT_TRUE(other_map);
    EXPECT_NE(other_map->view().find("[\"/lib/b.ts\"]"), std::string_view::npos);
}

} // namespace
} // namespace kiv::module_loader
