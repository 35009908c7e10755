#include "module/module_source.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>

#include <sys/mman.h>
#include <sys/stat.h>

#include "formats/format_errors.h"
#include "formats/json5.h"
#include "formats/json_parser.h"
#include "formats/toml_parser.h"
#include "formats/yaml.h"
#include "markdown/markdown.h"
#include "module/builtins/builtin_module_tags.h"
#include "module/bytecode_cache.h"
#include "module/loaders/asset_url.h"
#include "module/loaders/data_value.h"
#include "module/loaders/text_module.h"
#include "module/macro/macro_runner.h"
#include "module/run_settings.h"
#include "module/standalone_files.h"
#include "module/transpile_settings.h"
#include "module/transpile_source_map.h"
#include "module/transpiler_cache.h"
#include "vm/unhandled_rejections.h"
#include "module/fetch_state.h"
#include "module/wasm_module_text.h"
#include "module/watch_mode.h"
#include "resolver/data_url.h"
#include "resolver/node_fallbacks.h"
#include "resolver/tsconfig.h"
#include "sys/env_switches.h"
#include "sys/file_helpers.h"
#include "sys/path_name.h"
#include "sys/stack_check.h"
#include "sys/sys_error.h"
#include "sys/syscalls.h"
#include "toolchain/ast_stores.h"
#include "toolchain/module_info.h"
#include "toolchain/parser/module_record.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/services/code_coverage.h"
#include "vm/services/cpu_profiler.h"
#include "vm/services/data_tree_value.h"
#include "vm/virtual_machine.h"

namespace kiv::module_loader {

namespace {

// The static imports the engine will link, with the place of each path in the file.
std::vector<ResolvedSource::StaticImport> static_imports_of(const parser::ParseResult& parsed, std::string_view contents)
{
    std::vector<ResolvedSource::StaticImport> imports;
    for (size_t i = 0; i < parsed.import_records.size(); i++) {
        const ImportRecord& record = parsed.import_records[i];
        if (record.kind != ImportKind::import_statement)
            continue;
        if (i < parsed.import_record_details.size()) {
            const parser::ImportRecordDetails& details = parsed.import_record_details[i];
            using Flags = parser::ImportRecordDetails::Flags;
            if (details.flags & (Flags::is_unused | Flags::is_type_only | Flags::is_internal))
                continue;
        }
        ResolvedSource::StaticImport entry;
        entry.specifier = std::string(record.path);
        if (i < parsed.import_record_details.size() && parsed.import_record_details[i].range.start >= 0) {
            const size_t offset = std::min(contents.size(), size_t(parsed.import_record_details[i].range.start));
            const size_t line_start = contents.rfind('\n', offset == 0 ? 0 : offset - 1);
            const size_t begin = line_start == std::string_view::npos || offset == 0 ? 0 : line_start + 1;
            entry.line = uint32_t(std::count(contents.begin(), contents.begin() + begin, '\n') + 1);
            entry.column = uint32_t(offset - begin);
            const size_t end = contents.find('\n', begin);
            entry.line_text = std::string(contents.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        }
        imports.push_back(std::move(entry));
    }
    return imports;
}


using ast::Loader;

bool is_script_loader(Loader loader)
{
    return loader == Loader::js || loader == Loader::jsx || loader == Loader::ts || loader == Loader::tsx;
}

bool is_object_loader(Loader loader)
{
    return loader == Loader::jsonc || loader == Loader::toml || loader == Loader::yaml || loader == Loader::json5;
}

// The loaders that read the file's text (the rest export a value naming the file, or are generated).
bool reads_text(Loader loader)
{
    return is_script_loader(loader) || is_object_loader(loader) || loader == Loader::json || loader == Loader::text || loader == Loader::md;
}

// A file of at most 32 bytes of spaces and line breaks is not parsed.
bool is_blank(std::string_view text)
{
    if (text.size() > 32)
        return false;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r')
            return false;
    return true;
}

bool has_wasm_magic(std::string_view text) { return text.size() >= 4 && text.substr(0, 4) == std::string_view("\0asm", 4); }

AnyErrorCode parse_error() { return AnyError::from_name("ParseError"); }

AnyErrorCode not_supported(logger::Log& log, std::string text)
{
    log.add_message(logger::Kind::error, nullptr, logger::Range {}, std::move(text));
    return AnyError::from_name("NotSupported");
}

constexpr std::string_view sqlite_hot_text =
    "// Generated code\nimport {Database} from 'kiv:sqlite';\nconst {path} = import.meta;\n\n// Don't reload the database if it's already loaded\nconst registry = (globalThis[Symbol.for(\"kiv:sqlite:hot\")] ??= new Map());\n\nexport let db = registry.get(path);\nexport const __esModule = true;\nif (!db) {\n   // Load the database\n   db = new Database(path);\n   registry.set(path, db);\n}\n\nexport default db;\n";
constexpr std::string_view sqlite_text =
    "// Generated code\nimport {Database} from 'kiv:sqlite';\nexport const db = new Database(import.meta.path);\n\nexport const __esModule = true;\nexport default db;\n";

// A compiled program's embedded database: read from the payload, opened in memory.
constexpr std::string_view sqlite_embedded_text =
    "/* Generated code */\nimport {Database} from 'kiv:sqlite';\nimport {readFileSync} from 'node:fs';\nexport const db = new Database(readFileSync(import.meta.path));\n\nexport const __esModule = true;\nexport default db;\n";

constexpr std::string_view native_addon_text =
    "// Generated code\nimport {createRequire} from 'node:module';\nconst addon = createRequire(import.meta.path)(import.meta.path);\nexport default addon;\n";

constexpr std::string_view wasm_runner_text = R"js(// Generated code
import { WASI } from "node:wasi";
import { readFileSync } from "node:fs";
const filePath = process.argv.at(1);
if (!filePath) {
  const error = new Error("To run a wasm file with Kiv, the first argument must be a path to a .wasm file");
  error.name = "WasmFileNotFound";
  throw error;
}
const cwd = process.env.WASM_CWD || process.cwd();
const rootDir = process.env.WASM_ROOT_DIR || "/";
const envText = process.env.WASM_ENV_STR;
const env = envText ? JSON.parse(envText) : process.env;
const useAsyncInit = process.env.WASM_USE_ASYNC_INIT || "1";
const wasi = new WASI({ args: process.argv.slice(1), env, preopens: { ".": cwd, "/": rootDir } });
const bytes = globalThis.wasmSourceBytes || readFileSync(import.meta.path);
const compiled = await WebAssembly.compile(bytes);
const instance = Number(useAsyncInit) === 0
  ? new WebAssembly.Instance(compiled, wasi.getImports(compiled))
  : await WebAssembly.instantiate(compiled, wasi.getImports(compiled));
wasi.start(instance);
process.reallyExit(0);
)js";

// The failures of a data file that the parse functions throw as the engine's own errors (nesting too
// deep, memory): the same error, pending in the global object (an exception the converter met is
// pending already), and "JSError" for the loader.
AnyErrorCode throw_data_failure(JSC::JSGlobalObject* global, data_tree::FailureClass failure)
{
    if (failure == data_tree::FailureClass::stack_exhausted)
        JSGlobalObject__throwStackOverflow(global);
    else if (failure == data_tree::FailureClass::out_of_memory)
        JSGlobalObject__throwOutOfMemoryError(global);
    return AnyError::from_name("JSError");
}

// JSON with comments, TOML, YAML and JSON5: one expression tree, converted at once into the export
// value in the global object (the tree's memory is this call's own arena) by the converter of the
// parse functions (Kiv.TOML.parse...), so an import and a parse of one text give one value.
AnyErrorCode load_object(const TranspileInput& input, std::string_view contents, logger::Log& log, ResolvedSource& result)
{
    StackCheck::current();
    ast_stores::ParseArena arena;
    arena.enter();
    logger::Source source(input.path, "file", contents);
    formats::Result<ast::Expr> tree = ast::Expr::init_tag(ast::ExprTag::e_object, -1);
    bool empty = is_blank(contents);
    if (!empty) {
        switch (input.loader) {
        case Loader::jsonc: tree = JSONParser::parse_jsonc(source, log, arena.heap()); break;
        case Loader::toml: tree = TOMLParser::parse(source, log, arena.heap(), false); break;
        case Loader::yaml: tree = YAMLParser::parse(source, log, arena.heap()); break;
        default: tree = JSON5Parser::parse(source, log, arena.heap()); break;
        }
    }
    AnyErrorCode code = 0;
    bool engine_failure = !tree && (tree.error() == formats::stack_overflow_code() || tree.error() == formats::out_of_memory_code());
    if (engine_failure && input.global) {
        code = throw_data_failure(input.global, tree.error() == formats::stack_overflow_code() ? data_tree::FailureClass::stack_exhausted : data_tree::FailureClass::out_of_memory);
    } else if (!tree || log.has_errors()) {
        if (!log.has_errors())
            log.add_message(logger::Kind::error, &source, logger::Range {}, "Failed to parse " + std::string(input.path));
        code = parse_error();
    } else if (!input.global) {
        code = not_supported(log, "Cannot import \"" + std::string(input.path) + "\" here: its data is a script value");
    } else {
        // An empty file exports an empty object.
        ast::Expr value_tree = empty ? ast::Expr::init(ast::ExprTag::e_object, ast::EObject {}, -1) : *tree;
        data_tree::Conversion conversion = data_tree::to_js_value(input.global, value_tree);
        if (conversion.failed && conversion.failure == data_tree::FailureClass::terminated) {
            // The termination stays pending; it is no error the importer could catch.
            log.add_message(logger::Kind::error, &source, logger::Range {}, "JavaScript execution terminated");
            code = parse_error();
        } else if (conversion.failed) {
            code = throw_data_failure(input.global, conversion.failure);
        } else {
            result.tag = ResolvedSourceTag::ObjectExports;
            result.export_value = conversion.value;
        }
    }
    arena.exit();
    arena.deinit();
    return code;
}

// Files the loader does not read: the default export is the file's path, or its URL under the
// run's origin.
AnyErrorCode load_asset(const TranspileInput& input, logger::Log& log, ResolvedSource& result)
{
    if (!input.global)
        return not_supported(log, "Cannot import \"" + std::string(input.path) + "\" here: its path is a script value");
    result.tag = ResolvedSourceTag::DefaultExport;
    result.export_value = string_value(input.global, asset_export_text(input.path, input.top_level_dir));
    // Saving an asset reloads its importers, as saving a module does.
    if (!input.virtual_source)
        if (VirtualMachine* vm = VirtualMachine::get() ? VirtualMachine::get() : VirtualMachine::main(); vm && vm->hot_reloader)
            watch_loaded_file(*vm, input.path);
    return 0;
}

// A module's file without asking its size first: one positional read into a buffer of the thread,
// since a regular file's read stops short only at its end, and a module under the buffer's size is
// then whole (every module of a run costs a system call less). A file that fills the buffer, or one
// that cannot be read at an offset (a pipe), is read as its size says, or until its end.
constexpr size_t module_read_room = 64 * 1024;

Maybe<std::string> read_module_file(std::string_view path)
{
    std::string name(path);
    Fd fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(SysError::with_path(errno, SyscallTag::open, path));
    thread_local std::unique_ptr<char[]> room;
    if (!room)
        room = std::make_unique_for_overwrite<char[]>(module_read_room);
    ssize_t got;
    do
        got = ::pread(fd, room.get(), module_read_room, 0);
    while (got < 0 && errno == EINTR);
    if (got >= 0 && size_t(got) < module_read_room) {
        ::close(fd);
        return std::string(room.get(), size_t(got));
    }
    std::string content;
    struct stat info {};
    bool whole = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size_t size = size_t(info.st_size);
        content.resize_and_overwrite(size + 1, [&](char* data, size_t capacity) {
            do
                got = ::pread(fd, data, capacity, 0);
            while (got < 0 && errno == EINTR);
            return got < 0 ? 0 : size_t(got);
        });
        whole = got >= 0 && size_t(got) == size;
    }
    Maybe<size_t> read = 0;
    if (!whole) {
        content.clear();
        read = File::read_to_end_into(fd, content, true);
    }
    ::close(fd);
    if (!read)
        return fail(std::move(read.error()));
    return content;
}

// The compiled code a bytecode build put beside its output ("<file>.jsc"), or the payload's for a
// standalone executable's module; null without one. The engine checks the code against the text
// and its own build, so a stale or foreign file only costs the parse.
std::shared_ptr<MappedCode> prebuilt_compiled_code(std::string_view path)
{
    // The engine takes its code as pages it may unmap: the payload's copy goes into pages of its own.
    if (std::string_view embedded = embedded_bytecode(path); !embedded.empty()) {
        void* pages = ::mmap(nullptr, embedded.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return nullptr;
        std::memcpy(pages, embedded.data(), embedded.size());
        return MappedCode::adopt(static_cast<uint8_t*>(pages), embedded.size());
    }
    if (path.size() + 4 >= 1024 || embedded_contents(path))
        return nullptr;
    std::string name(path);
    name += ".jsc";
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    std::shared_ptr<MappedCode> code;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        code = MappedCode::map(fd, 0, uint64_t(info.st_size));
    ::close(fd);
    return code;
}

AnyErrorCode read_contents(const TranspileInput& input, logger::Log& log, std::string& contents);

// node's --experimental-wasm-modules: a WebAssembly binary, imported or run, is an ES module over
// its instance, where it is otherwise a file path (imported) or a WASI program (run).
bool wasm_modules_enabled()
{
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm)
        return false;
    return std::find(vm->exec_argv.begin(), vm->exec_argv.end(), "--experimental-wasm-modules") != vm->exec_argv.end();
}

AnyErrorCode load_wasm_module(const TranspileInput& input, logger::Log& log, ResolvedSource& result)
{
    std::string contents;
    if (AnyErrorCode error = read_contents(input, log, contents))
        return error;
    std::optional<WasmModuleShape> shape = read_wasm_module_shape(contents);
    if (!shape) {
        log.add_message(logger::Kind::error, nullptr, logger::Range {}, "Invalid WebAssembly binary " + std::string(input.path));
        return parse_error();
    }
    std::string text;
    LoaderState& state = loader_state();
    if (!state.wasm_modules_warned) {
        state.wasm_modules_warned = true;
        text = "process.emitWarning(\"Importing WebAssembly modules is an experimental feature and might change at any time\", \"ExperimentalWarning\");\n";
    }
    text += wasm_es_module_text(*shape, contents);
    result.tag = ResolvedSourceTag::GeneratedModule;
    result.source_code = std::move(text);
    return 0;
}

AnyErrorCode read_contents(const TranspileInput& input, logger::Log& log, std::string& contents)
{
    if (input.virtual_source) {
        contents.assign(*input.virtual_source);
        return 0;
    }
    // A standalone executable's modules live in its payload.
    if (std::optional<std::string_view> embedded = embedded_contents(input.path)) {
        contents.assign(*embedded);
        return 0;
    }
    // Browser stand-ins of Node's modules live under a virtual folder, not on disk.
    if (input.path.starts_with(resolver::node_fallback_prefix)) {
        contents.assign(resolver::NodeFallbacks::lookup_source(input.path).value_or(std::string_view()));
        return 0;
    }
    if (input.path.size() > 4 && input.path.starts_with("data:")) {
        auto fail = [&](std::string_view reason, const char* what) {
            std::string text(reason);
            text += what;
            text += input.path;
            text += '"';
            log.add_message(logger::Kind::error, nullptr, logger::Range {}, std::move(text));
            return parse_error();
        };
        std::optional<resolver::DataURL> url = resolver::DataURL::parse(input.path);
        if (!url)
            return fail("InvalidDataURL", " parsing data url \"");
        std::optional<std::string> decoded = resolver::DataURL::decode_data(*url);
        if (!decoded)
            return fail(url->is_base64 ? "Base64DecodeError" : "InvalidCharacter", " decoding data \"");
        contents = std::move(*decoded);
        return 0;
    }
    Maybe<std::string> read = read_module_file(input.path);
    if (!read) {
        std::string text(read.error().name());
        text += " reading \"";
        text += input.path;
        text += '"';
        log.add_message(logger::Kind::error, nullptr, logger::Range {}, std::move(text));
        return parse_error();
    }
    contents = std::move(*read);
    // Reload modes watch every file a run reads (transpile jobs of the pool included).
    if (VirtualMachine* vm = VirtualMachine::get() ? VirtualMachine::get() : VirtualMachine::main(); vm && vm->hot_reloader)
        watch_loaded_file(*vm, input.path);
    return 0;
}

parser::ParserOptions script_options(const TranspileInput& input)
{
    const resolver::TsconfigRecord* tsconfig = input.tsconfig;
    parser::ParserOptions options = run_parser_options(tsconfig, input.loader);
    parser::ParserFeatures& features = options.features;
    features.top_level_await = true;
    // TypeScript's own default: standard decorators unless the project asks for the experimental ones.
    features.standard_decorators = !(tsconfig && tsconfig->experimental_decorators);
    features.emit_decorator_metadata = tsconfig && tsconfig->experimental_decorators && tsconfig->emit_decorator_metadata;
    if (tsconfig && tsconfig->use_define_for_class_fields)
        features.use_define_for_class_fields = *tsconfig->use_define_for_class_fields;
    // A CommonJS file becomes the function the CommonJS loader calls.
    features.commonjs_detection = true;
    features.remove_commonjs_wrapper = input.remove_commonjs_wrapper;
    features.detect_build_pragma = true;
    features.set_breakpoint_on_first_line = false;
    // Under `kiv test` the project's own files get the test functions they use without importing them.
    features.inject_test_globals = vm_flags::test_runner_active.load(std::memory_order_relaxed) && input.path.find("/node_modules/") == std::string_view::npos;
    // TypeScript drops the imports a file uses only as types (or not at all), so a name that is only a
    // type needs no binding at run time; a JavaScript file keeps every import for its side effects.
    features.trim_unused_imports = options.ts;
    options.keep_unused_imports = options.ts && tsconfig && tsconfig->preserve_imports_not_used_as_values;
    options.module_type = uint8_t(input.module_type);
    return options;
}

ResolvedSourceTag tag_for(ModuleType type)
{
    switch (type) {
    case ModuleType::commonjs: return ResolvedSourceTag::CommonJsByType;
    case ModuleType::esm: return ResolvedSourceTag::EsmByType;
    default: return ResolvedSourceTag::PlainSource;
    }
}

// A module found in the transpiler cache also gets the engine's compiled code: the entry carries it
// when a run stored it, else the code is compiled on the worker pool and stored with the entry for the
// next run. A first load on the script thread compiles nothing (compiling there costs more than the
// engine's own lazy parse); one on the pool compiles with the transpile (see transpile_script).
void use_compiled_code(const TranspileInput& input, RuntimeTranspilerCacheEntry&& entry, ResolvedSource& result)
{
    if (result.source_code.empty() || result.compiled_code)
        return;
    queue_compiled_code_write(std::move(entry), result.source_code, std::string(input.path));
}

bool imports_macros(const parser::ParseResult& parsed)
{
    for (const auto& record : parsed.import_records)
        if (record.path_namespace == "macro")
            return true;
    return false;
}

// The import and export summary the engine links a printed ES module from (module_info.h), of
// `parsed`, or of an empty module.
std::shared_ptr<ModuleInfo> module_summary(const TranspileInput& input, const parser::ParseResult* parsed)
{
    auto info = std::make_shared<ModuleInfo>(ModuleInfo::create(ast::loader_is_typescript(input.loader)));
    if (!parsed) {
        info->finish();
        return info;
    }
    info->third_flag = parsed->module.has_top_level_await;
    parser::record_module_info(*parsed, *info);
    return info;
}

// Whether a module's mappings can be printed again when a stack needs them: its print depends on
// nothing of the moment (the macros a parse runs, a macro's own defines, an inline map). Coverage and
// a running CPU profile map every module they saw, so they keep the mappings printed with the load.
bool mappings_can_be_remade(const TranspileInput& input, bool for_macro)
{
    return !input.inline_source_map && !for_macro && !input.path.empty() && !env_var::KIV_FEATURE_FLAG_DISABLE_SOURCE_MAPS()
        && !coverage::enabled() && !CPUProfiler::is_running();
}

// The mappings of a module printed without them. A first run wrote a mapping for nearly every token
// (a fifth of a transpile of function-dense code) and kept their text to the end of the run, while
// most modules never need their map: they are printed again, with the same options, when a stack of
// the module is first remapped. A transpiled module keeps its text for that (it is smaller than the
// mappings of dense code); one served from the transpiler cache reads its file again, and stays
// unmapped when the file no longer reads as it did, as its stored mappings did when the cache file
// was replaced.
class RemadeMappings final : public errors::DeferredMappings {
public:
    // Keeping the module's text.
    RemadeMappings(const TranspileInput& input, std::string&& text, size_t output_length)
        : RemadeMappings(input, output_length)
    {
        text_ = std::move(text);
    }
    // Reading the module's file again: `contents` is what it read.
    RemadeMappings(const TranspileInput& input, std::string_view contents, size_t output_length)
        : RemadeMappings(input, output_length)
    {
        input_length_ = contents.size();
        input_hash_ = run_input_hash(contents);
    }

    std::optional<std::string> load() const override
    {
        TranspileInput input;
        input.path = path_;
        input.specifier = path_;
        input.tsconfig = tsconfig_;
        input.loader = loader_;
        input.module_type = module_type_;
        input.remove_commonjs_wrapper = remove_commonjs_wrapper_;
        logger::Log log;
        std::string read;
        if (!text_ && (read_contents(input, log, read) || read.size() != input_length_ || run_input_hash(read) != input_hash_))
            return std::nullopt;
        logger::Source source(input.path, "file", text_ ? std::string_view(*text_) : std::string_view(read));
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        StoreHeapScope lists;
        parser::Parser parser(log, source, script_options(input));
        std::optional<parser::ParseResult> parsed = parser.parse();
        if (!parsed || log.has_errors() || parsed->prebuilt_flags)
            return std::nullopt;
        printer::PrintWriter writer;
        printer::RuntimePrintOptions print_options;
        print_options.output_format = 2;
        print_options.target = uint8_t(printer::Target::kiv);
        print_options.with_source_map = true;
        printer::ModulePrint printed = printer::print_module_for_runtime(writer, *parsed, source, print_options);
        if (!printed.ok() || !printed.chunk || writer.text().size() != output_length_)
            return std::nullopt;
        return std::string(printed.chunk->buffer.view());
    }

private:
    RemadeMappings(const TranspileInput& input, size_t output_length)
        : path_(input.path)
        , tsconfig_(input.tsconfig)
        , loader_(input.loader)
        , module_type_(input.module_type)
        , remove_commonjs_wrapper_(input.remove_commonjs_wrapper)
        , output_length_(output_length)
    {
    }

    std::string path_;
    std::optional<std::string> text_;
    const resolver::TsconfigRecord* tsconfig_;
    ast::Loader loader_;
    ModuleType module_type_;
    bool remove_commonjs_wrapper_;
    size_t input_length_ = 0;
    uint64_t input_hash_ = 0;
    size_t output_length_;
};

AnyErrorCode transpile_script(const TranspileInput& input, std::string&& contents, logger::Log& log, errors::SavedSourceMap* maps,
                              ResolvedSource& result)
{
    if (is_blank(contents)) {
        // An empty CommonJS file is an empty function body; any other is an empty module, which
        // links from its (empty) summary as every printed module does.
        std::string_view extension = path::extension(input.path);
        if ((input.loader == Loader::js || input.loader == Loader::ts) && (extension == ".cjs" || extension == ".cts")) {
            result.source_code = "(function(){})";
            result.is_commonjs_module = true;
        } else if (input.want_module_info) {
            result.module_info = module_summary(input, nullptr);
        }
        return 0;
    }

    logger::Source source(input.path, "file", contents);
    parser::ParserOptions options = script_options(input);
    // Files loaded for a macro get the macro defines (environment variables named KIV_...), which
    // are not part of the cache key: they go without the cache.
    const bool for_macro = macro::loaded_for_macro(input.path);
    if (for_macro)
        options.define = macro::macro_define_table();
    // A stored output of the same text and options skips the parse and the print. An inline map is
    // appended after printing and is not stored, so a debugger run goes without the cache.
    RuntimeTranspilerCache cache;
    bool use_cache = !for_macro && !input.inline_source_map && !input.want_static_imports && !RuntimeTranspilerCache::is_disabled();
    // The run's defines and JSX settings are part of the key; texts too short for the cache are not hashed.
    if (use_cache && contents.size() >= RuntimeTranspilerCache::minimum_source_length) {
        cache.input_hash = run_input_hash(contents);
        // So is the run's macro remap table: it makes macro imports of plain ones.
        if (uint64_t remap = macro::run_macros_digest())
            *cache.input_hash ^= remap;
        // Output with the test functions imported differs from a plain run's.
        if (options.features.inject_test_globals)
            *cache.input_hash ^= 0x74657374676c6f62ull;
    }
    cache.map_whole_file = input.text_as_mapping;
    bool found = use_cache && cache.get(source, options, options.jsx.parse);
    // The same text printed earlier in this run may still be on its way to the disk.
    if (use_cache && !found && cache.input_hash && finish_pending_write(*cache.input_hash))
        found = cache.get(source, options, options.jsx.parse);
    if (found) {
        // An entry without code is stored again with it: the rewrite takes the entry's map and module
        // information over once the record has what it needs of them (the saved maps take the map
        // itself, so the rewrite gets the one copy).
        RuntimeTranspilerCacheEntry& entry = *cache.entry;
        bool has_code = entry.compiled_code != nullptr;
        std::string map_for_rewrite;
        if (!has_code && maps)
            map_for_rewrite = entry.source_map;
        apply_cache_entry(entry, input.path, maps, result, input.want_module_info);
        result.tag = tag_for(input.module_type);
        // An entry stored without mappings has them printed again on demand.
        if (maps && entry.metadata.sourcemap_byte_length == 0 && !input.virtual_source && mappings_can_be_remade(input, for_macro)) {
            size_t output_length = result.mapped_text ? result.mapped_text->text().size() : result.source_code.size();
            maps->put_deferred_mappings(input.path, std::make_unique<RemadeMappings>(input, std::string_view(contents), output_length));
            result.register_source_map = true;
        }
        if (!has_code) {
            if (maps)
                entry.source_map = std::move(map_for_rewrite);
            use_compiled_code(input, std::move(entry), result);
        }
        return 0;
    }
    // Macros run while the file is parsed, on the script thread (a pool job hands the file back).
    macro::MacroSession macros;
    options.macro_context = macros.context();
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    // The parse's small lists are freed with it (without a block they were never freed).
    StoreHeapScope lists;
    parser::Parser parser(log, source, std::move(options));
    std::optional<parser::ParseResult> parsed = parser.parse();
    if (macros.needs_script_thread())
        return macro::needs_script_thread_code();
    if (!parsed || log.has_errors())
        return parse_error();

    if (parsed->prebuilt_flags) {
        // The runtime's own bundler wrote this file: it runs as written.
        result.source_code = std::move(contents);
        result.is_commonjs_module = (*parsed->prebuilt_flags & parser::prebuilt_cjs) != 0;
        result.register_source_map = true;
        if ((*parsed->prebuilt_flags & parser::prebuilt_bytecode) && !input.virtual_source)
            result.compiled_code = prebuilt_compiled_code(input.path);
        // A compiled program's ES-module chunk links from the summary its build made.
        if (input.want_module_info && !result.is_commonjs_module)
            result.module_info_bytes = embedded_module_info(input.path);
        return 0;
    }

    printer::PrintWriter writer;
    printer::RuntimePrintOptions print_options;
    print_options.output_format = 2;
    print_options.target = uint8_t(printer::Target::kiv);
    // Without macros the mappings are printed only when a stack asks for them (RemadeMappings).
    const bool remade_mappings = maps && mappings_can_be_remade(input, for_macro) && macros.calls() == 0 && !imports_macros(*parsed);
    print_options.with_source_map = input.inline_source_map || (maps != nullptr && !remade_mappings);
    printer::ModulePrint printed = printer::print_module_for_runtime(writer, *parsed, source, print_options);
    if (!printed.ok())
        return printed.error;
    result.source_code = std::string(writer.text());
    result.is_commonjs_module = parsed->module.form == parser::ModuleSummary::commonjs;
    result.tag = tag_for(input.module_type);
    result.freshly_transpiled = true;
    if (result.is_commonjs_module) {
        std::vector<std::string>& specifiers = result.literal_requires.emplace();
        for (const auto& record : parsed->import_records) {
            if (record.kind == ImportKind::require_call && std::find(specifiers.begin(), specifiers.end(), record.path) == specifiers.end())
                specifiers.emplace_back(record.path);
        }
    }

    if (input.want_module_info && !result.is_commonjs_module)
        result.module_info = module_summary(input, &*parsed);
    if (input.want_static_imports && !result.is_commonjs_module)
        result.static_imports = static_imports_of(*parsed, source.contents);

    // The output of a file that imports macros depends on more than its text (the macros, and whether
    // its calls ran: not while a macro itself is loading): it is not stored.
    // Off the script thread the engine's code is compiled here too, so the script thread decodes it
    // instead of parsing the text (an inline map changes the text after this point).
    const bool compile_code = input.compile_code && !input.inline_source_map
        && !(input.awaited && input.awaited->load(std::memory_order_acquire)) && worth_compiling_off_thread(result.source_code.size());
    CompilerWait wait {input.awaited, input.jobs_in_flight, input.wait_for_compiler, true};
    std::string_view mappings_view = printed.chunk ? printed.chunk->buffer.view() : std::string_view();
    // A cache writer stores the entry, so this thread does not wait for the file: a pool job's after
    // the transpiles the script thread waits for, the script thread's own at once.
    std::optional<CacheWrite> write;
    if (use_cache && macros.calls() == 0 && !imports_macros(*parsed)) {
        std::vector<uint8_t> info_bytes;
        if (result.module_info)
            info_bytes = result.module_info->serialize();
        cache.module_type = result.is_commonjs_module ? 1 : 0;
        std::string_view info_view(reinterpret_cast<const char*>(info_bytes.data()), info_bytes.size());
        if (cache.writes_file()) {
            write.emplace();
            write->input_byte_length = *cache.input_byte_length;
            write->input_hash = *cache.input_hash;
            write->features_hash = *cache.features_hash;
            write->module_type = cache.module_type;
            write->module_info.assign(info_view);
        } else {
            cache.put_printed(result.source_code, mappings_view, info_view);
        }
    }
    if (compile_code) {
        result.compiled_code = compile_output_code(input.path, result.source_code, result.is_commonjs_module, nullptr, wait);
        // An entry to store tries once more when the first try found every compiler busy.
        if (!result.compiled_code && write)
            result.compiled_code = compile_output_code(input.path, result.source_code, result.is_commonjs_module, nullptr, wait);
    }

    if (printed.chunk) {
        std::string_view mappings = printed.chunk->buffer.view();
        if (input.inline_source_map) {
            if (AnyErrorCode error = append_inline_source_map(result.source_code, input.path, input.top_level_dir, contents, mappings))
                return error;
        }
        if (maps) {
            maps->put_mappings(input.path, std::string(mappings));
            result.register_source_map = true;
        }
    }
    if (write) {
        // A large output and map go with the printer's buffers (the record has its own copy of the
        // output); small ones are copied to their size, so what waits for the writer stays small.
        constexpr size_t handed_over_bytes = 256 * 1024;
        if (writer.text().size() >= handed_over_bytes) {
            write->printed_output_length = writer.text().size();
            write->printed_output = std::move(writer.buffer);
        } else {
            write->output.assign(writer.text());
        }
        if (printed.chunk && printed.chunk->buffer.size() >= handed_over_bytes)
            write->printed_source_map = std::move(printed.chunk->buffer);
        else
            write->source_map.assign(mappings_view);
        queue_cache_write(std::move(*write));
    }
    // Last: the text goes with the mappings' maker.
    if (remade_mappings) {
        const size_t output_length = result.source_code.size();
        maps->put_deferred_mappings(input.path, std::make_unique<RemadeMappings>(input, std::move(contents), output_length));
        result.register_source_map = true;
    }
    return 0;
}

} // namespace

std::string_view sqlite_module_text(bool hot_reload) { return hot_reload ? sqlite_hot_text : sqlite_text; }
std::string_view wasm_runner_module_text() { return wasm_runner_text; }

AnyErrorCode transpile_file(const TranspileInput& given, logger::Log& log, errors::SavedSourceMap* maps, ResolvedSource& result)
{
    TranspileInput input = given;
    result = ResolvedSource {};
    result.specifier = std::string(input.specifier);
    result.source_url = std::string(input.path);

    // Loaders that need no reading.
    if (!reads_text(input.loader)) {
        if (input.no_transpile)
            return 0;
        switch (input.loader) {
        case Loader::napi:
            // An addon imported from a module is loaded as `require` would load it: the same
            // cached exports, as its default export.
            result.tag = ResolvedSourceTag::GeneratedModule;
            result.source_code = std::string(native_addon_text);
            return 0;
        case Loader::html:
            // Run as the program, the page starts the HTML file server; imported, it is a route
            // value that Kiv.serve hands to the development server.
            if (input.is_main_module) {
                result.tag = static_cast<ResolvedSourceTag>(HardcodedModule::map_specifier("internal:html/main"));
                return 0;
            }
            if (!input.global)
                return not_supported(log, "Cannot import \"" + std::string(input.path) + "\" here: its page is a script value");
            result.tag = ResolvedSourceTag::DefaultExport;
            result.export_value = html_bundle_value(input.global, input.path);
            return result.export_value ? 0 : AnyError::from_name("JSError");
        case Loader::sqlite:
        case Loader::sqlite_embedded:
            result.tag = ResolvedSourceTag::GeneratedModule;
            result.source_code = std::string(embedded_contents(input.path) ? sqlite_embedded_text : sqlite_module_text(input.hot_reload));
            return 0;
        case Loader::wasm:
            if (wasm_modules_enabled())
                return load_wasm_module(input, log, result);
            if (input.referrer == "undefined" && input.is_main_module) {
                if (input.virtual_source && input.global && !set_wasm_source_bytes(input.global, *input.virtual_source))
                    return AnyError::from_name("OutOfMemory");
                result.tag = ResolvedSourceTag::GeneratedModule;
                result.source_code = std::string(wasm_runner_module_text());
                return 0;
            }
            return load_asset(input, log, result);
        default:
            return load_asset(input, log, result);
        }
    }
    std::string contents;
    if (AnyErrorCode error = read_contents(input, log, contents))
        return error;
    // A UTF-8 byte-order mark in front of a JSON file is no part of its value (Node's require drops
    // it too); the TOML and YAML parsers drop their own, so that import and parse agree.
    const bool json_like = input.loader == Loader::json || input.loader == Loader::jsonc || input.loader == Loader::json5;
    if (json_like && contents.starts_with("\xEF\xBB\xBF"))
        contents.erase(0, 3);

    if (is_script_loader(input.loader) && has_wasm_magic(contents)) {
        input.loader = Loader::wasm;
        return transpile_file(input, log, maps, result);
    }
    if (input.no_transpile || input.loader == Loader::json) {
        result.tag = input.loader == Loader::json ? ResolvedSourceTag::JsonText : ResolvedSourceTag::PlainSource;
        result.source_code = std::move(contents);
        return 0;
    }
    if (input.loader == Loader::text) {
        result.source_code = default_string_module_text(contents);
        return 0;
    }
    if (input.loader == Loader::md) {
        // A Markdown file imports as its HTML, rendered as the bundler renders it: tables,
        // strike-through and task lists on, everything else off.
        md::ParseFlags flags;
        flags.tables = flags.strikethrough = flags.tasklists = true;
        md::RenderResult html = md::render_html(contents, flags, 0);
        if (!html.ok()) {
            log.add_message(logger::Kind::error, nullptr, logger::Range {}, "Failed to render Markdown " + std::string(input.path));
            return parse_error();
        }
        result.source_code = default_string_module_text(html.output);
        return 0;
    }
    if (is_object_loader(input.loader))
        return load_object(input, contents, log, result);
    return transpile_script(input, std::move(contents), log, maps, result);
}

} // namespace kiv::module_loader
