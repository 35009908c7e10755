// The engine-free half of `Kiv.Transpiler`'s transforms: parse and print one text with a set-up.
// The pool form of `transform` runs it on a worker thread, so it touches nothing but its arguments
// and the calling thread's syntax-tree stores.
#include "module/transpiler_class.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "module/builtins/kiv_wrap.h"
#include "module/macro/macro_runner.h"

#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"
#include "toolchain/sourcemap/map_document.h"

namespace kiv::module_loader {

namespace {

uint8_t printer_target(uint8_t target)
{
    switch (target) {
    case 2: return uint8_t(printer::Target::node);
    case 3: return uint8_t(printer::Target::kiv);
    case 4: return uint8_t(printer::Target::kiv_macro);
    default: return uint8_t(printer::Target::browser);
    }
}

// The helpers the tree imports from the runtime's support module, by imported and local name; the
// import statements are taken out of the tree.
std::vector<std::pair<std::string_view, std::string_view>> take_runtime_helper_imports(parser::ParseResult& parsed)
{
    std::vector<std::pair<std::string_view, std::string_view>> helpers;
    ast::List<ast::Stmt>& stmts = parsed.stmts;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < stmts.len; ++i) {
        ast::Stmt stmt = stmts[i];
        if (stmt.tag == ast::StmtTag::s_import) {
            auto* import = stmt.as<ast::SImport>();
            const ImportRecord* record = import->import_record_index < parsed.import_records.size()
                ? &parsed.import_records[import->import_record_index] : nullptr;
            if (record && record->path == "kiv:wrap" && record->path_namespace == "runtime" && import->default_name.loc < 0
                && import->star_name_loc < 0) {
                for (const ast::ClauseItem& item : import->items) {
                    Ref ref = item.name.ref;
                    std::string_view local = item.alias.view();
                    if (ref.tag() == Ref::Tag::symbol && ref.inner_index() < parsed.symbols.size()) {
                        // The prelude binds this name as written: minification must leave it.
                        Symbol& symbol = parsed.symbols[ref.inner_index()];
                        symbol.must_keep_name = true;
                        local = symbol.declared_name;
                    }
                    helpers.emplace_back(item.alias.view(), local);
                }
                continue;
            }
        }
        stmts[kept++] = stmt;
    }
    stmts.len = kept;
    return helpers;
}

// One top-level declaration of the support module: its name and text (without `export`).
struct HelperDeclaration {
    std::string_view name;
    std::string text;
};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The support module's declarations in file order; each starts on a line of its own with "var " or
// "export var ". Comments and blank lines are left out.
const std::vector<HelperDeclaration>& helper_declarations()
{
    static const std::vector<HelperDeclaration> declarations = [] {
        std::vector<HelperDeclaration> list;
        std::string_view text = builtins::kiv_wrap_source();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
            at += line.size();
            std::string_view body = line.substr(std::min(line.find_first_not_of(" \t\r\n"), line.size()));
            if (body.empty() || body.starts_with("//"))
                continue;
            if (line.starts_with("export var "))
                line.remove_prefix(7);
            if (line.starts_with("var ")) {
                size_t name_end = 4;
                while (name_end < line.size() && is_name_char(line[name_end]))
                    name_end++;
                list.push_back({ line.substr(4, name_end - 4), {} });
            }
            if (!list.empty())
                list.back().text += line;
        }
        for (HelperDeclaration& declaration : list)
            if (!declaration.text.ends_with('\n'))
                declaration.text += '\n';
        return list;
    }();
    return declarations;
}

// The helpers defined in the output itself: the declarations the imported helpers need run once in
// a function, and the helpers are bound to the names the code uses.
std::string runtime_helper_prelude(const std::vector<std::pair<std::string_view, std::string_view>>& helpers)
{
    const std::vector<HelperDeclaration>& declarations = helper_declarations();
    std::vector<bool> needed(declarations.size(), false);
    std::vector<size_t> work;
    auto need = [&](std::string_view name) {
        for (size_t i = 0; i < declarations.size(); ++i)
            if (declarations[i].name == name && !needed[i]) {
                needed[i] = true;
                work.push_back(i);
            }
    };
    for (const auto& helper : helpers)
        need(helper.first);
    while (!work.empty()) {
        const std::string& text = declarations[work.back()].text;
        work.pop_back();
        for (size_t at = 0; at < text.size();) {
            if (!is_name_char(text[at])) {
                at++;
                continue;
            }
            size_t end = at;
            while (end < text.size() && is_name_char(text[end]))
                end++;
            need(std::string_view(text).substr(at, end - at));
            at = end;
        }
    }

    std::string prelude = "var {";
    std::string returned = "return {";
    for (size_t i = 0; i < helpers.size(); ++i) {
        const auto& [name, local] = helpers[i];
        prelude += i ? ", " : " ";
        prelude += std::string(name) + ": " + std::string(local);
        returned += i ? ", " : " ";
        returned += name;
    }
    prelude += " } = (() => {\n";
    for (size_t i = 0; i < declarations.size(); ++i)
        if (needed[i])
            prelude += declarations[i].text;
    prelude += returned + " };\n})();\n";
    return prelude;
}

} // namespace

std::string_view transpiler_input_path(ast::Loader loader)
{
    switch (loader) {
    case ast::Loader::js: return "input.js";
    case ast::Loader::ts: return "input.ts";
    case ast::Loader::tsx: return "input.tsx";
    default: return "input.jsx";
    }
}

parser::ParserOptions transpiler_parser_options(const TranspilerSetup& setup, ast::Loader loader)
{
    parser::ParserOptions options = parser::ParserOptions::init(setup.jsx.duplicate(), loader);
    parser::ParserFeatures& features = options.features;
    const TranspilerOptions& record = setup.options;
    features.top_level_await = true;
    features.dead_code_elimination = setup.dead_code_elimination;
    features.tree_shaking = setup.tree_shaking;
    // TypeScript drops an import whose names the code never uses as values, whatever the switch.
    features.trim_unused_imports = setup.trim_unused_imports || options.ts;
    features.minify_syntax = record.minify_syntax;
    features.minify_whitespace = record.minify_whitespace;
    features.minify_identifiers = record.minify_identifiers;
    features.inline_constants = record.inline_constants;
    features.auto_import_jsx = record.auto_import_jsx;
    const resolver::TsconfigRecord* tsconfig = record.tsconfig ? &*record.tsconfig : nullptr;
    features.standard_decorators = !(tsconfig && tsconfig->experimental_decorators);
    features.emit_decorator_metadata = tsconfig && tsconfig->experimental_decorators && tsconfig->emit_decorator_metadata;
    if (tsconfig && tsconfig->use_define_for_class_fields)
        features.use_define_for_class_fields = *tsconfig->use_define_for_class_fields;
    options.repl_mode = record.repl_mode;
    // Tree shaking drops statements one by one.
    options.part_per_statement = setup.tree_shaking;
    options.define = setup.defines.empty() ? nullptr : &setup.defines;
    return options;
}

std::string repl_wrapped(std::string code)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t first = 0;
    while (first < code.size() && blank(code[first]))
        first++;
    if (first == code.size() || code[first] != '{')
        return code;
    size_t last = code.size();
    while (last > first && blank(code[last - 1]))
        last--;
    if (code[last - 1] == ';')
        return code;
    return "(" + code + ")";
}

TransformOutput transform_source(const TranspilerSetup& setup, std::string_view code, ast::Loader loader, logger::Log& log)
{
    TransformOutput output;
    std::string wrapped;
    if (setup.options.repl_mode) {
        wrapped = repl_wrapped(std::string(code));
        code = wrapped;
    }
    logger::Source source(transpiler_input_path(loader), "file", code);
    // Macros run on the script thread while the code is parsed; their results live in the session.
    macro::MacroSession macros;
    macros.configure(setup.options.macros_enabled, setup.options.macro_remap_json, log);
    parser::ParserOptions options = transpiler_parser_options(setup, loader);
    options.macro_context = macros.context();
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    StoreHeapScope lists;
    parser::Parser parser(log, source, std::move(options));
    std::optional<parser::ParseResult> parsed = parser.parse();
    output.needs_script_thread = macros.needs_script_thread();
    if (!parsed)
        return output;
    output.parsed = true;
    // Messages of a successful parse fail the transform too; the caller reports them.
    if (log.errors || log.warnings)
        return output;

    const TranspilerOptions& record = setup.options;
    if (!apply_export_options(record, *parsed, log))
        return output;
    if (setup.tree_shaking)
        shake_unused_parts(*parsed, setup.trim_unused_imports);
    // Output for elsewhere carries the runtime helpers it needs instead of importing this runtime's
    // support module.
    std::string prelude;
    if (!record.allow_kiv_runtime) {
        auto helpers = take_runtime_helper_imports(*parsed);
        if (!helpers.empty())
            prelude = runtime_helper_prelude(helpers);
    }
    const bool inline_map = record.source_map == 1;
    printer::PrintWriter writer;
    printer::RuntimePrintOptions print_options;
    print_options.target = printer_target(record.target);
    print_options.minify_whitespace = record.minify_whitespace;
    print_options.minify_syntax = record.minify_syntax;
    print_options.minify_identifiers = record.minify_identifiers;
    print_options.with_source_map = inline_map;
    printer::ModulePrint printed = printer::print_module_for_runtime(writer, *parsed, source, print_options);
    if (!printed.ok()) {
        output.print_error = printed.error;
        return output;
    }
    // The printer leaves out the hashbang line and the "use strict" directive: they come first, then
    // the helpers.
    if (!parsed->hashbang.empty()) {
        output.code += parsed->hashbang;
        output.code += '\n';
    }
    if (!parsed->module.strict_directive.empty())
        output.code += "\"use strict\";\n";
    output.code += prelude;
    const size_t head_lines = size_t(std::count(output.code.begin(), output.code.end(), '\n'));
    output.code += writer.buffer.view();
    if (inline_map && printed.chunk) {
        const std::array<std::string_view, 1> sources { source.path_text };
        const std::array<std::string_view, 1> contents { code };
        std::string document = sourcemap::map_document_prefix(sources, contents);
        // The prelude's lines map to nothing.
        // The lines before the printed code map to nothing.
        document.append(head_lines, ';');
        document += printed.chunk->buffer.view();
        document += sourcemap::map_document_suffix({});
        if (!output.code.empty() && output.code.back() != '\n')
            output.code += '\n';
        output.code += sourcemap::source_mapping_url_comment_inline(document, {});
        output.code += '\n';
    }
    return output;
}

} // namespace kiv::module_loader
