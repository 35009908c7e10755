// The engine-free half of `Kiv.Transpiler`'s transforms: parse and print one text with a set-up.
// The pool form of `transform` runs it on a worker thread, so it touches nothing but its arguments
// and the calling thread's syntax-tree stores.
#include "module/transpiler_class.h"

#include <array>

#include "sys/ast_stores.h"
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
    options.define = setup.defines.empty() ? nullptr : &setup.defines;
    return options;
}

TransformOutput transform_source(const TranspilerSetup& setup, std::string_view code, ast::Loader loader, logger::Log& log)
{
    TransformOutput output;
    logger::Source source(transpiler_input_path(loader), "file", code);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    parser::Parser parser(log, source, transpiler_parser_options(setup, loader));
    std::optional<parser::ParseResult> parsed = parser.parse();
    if (!parsed)
        return output;
    output.parsed = true;
    // Messages of a successful parse fail the transform too; the caller reports them.
    if (log.errors || log.warnings)
        return output;

    const TranspilerOptions& record = setup.options;
    apply_export_options(record, *parsed);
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
    output.code.assign(writer.buffer.view());
    if (inline_map && printed.chunk) {
        const std::array<std::string_view, 1> sources { source.path_text };
        const std::array<std::string_view, 1> contents { code };
        std::string document = sourcemap::map_document_prefix(sources, contents);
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
