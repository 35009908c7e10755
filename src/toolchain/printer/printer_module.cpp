#include "toolchain/printer/printer_module.h"

#include <algorithm>
#include <cstring>

#include "sys/env_switches.h"
#include "toolchain/parser/module_record.h"
#include "toolchain/printer/minified_names.h"
#include "toolchain/printer/printer_variants.h"

namespace kiv::printer {

namespace {

int32_t approximate_line_count(std::string_view text)
{
    size_t lines = 1;
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', size_t(text.data() + text.size() - p))));
         ++p)
        ++lines;
    return int32_t(std::min<size_t>(lines, 2147483647));
}

bool is_present(Ref ref) { return ref.tag() != Ref::Tag::invalid && !ref.is_null(); }

} // namespace

ModulePrint print_module_for_runtime(PrintWriter& writer, parser::ParseResult& parsed, const logger::Source& source,
                                     const RuntimePrintOptions& options)
{
    ModulePrint result;
    const bool commonjs_form = options.output_format == 1;
    PrinterVariant variant = variant_for_runtime(options.output_format, options.target,
                                                 !options.with_source_map || env_var::KIV_FEATURE_FLAG_DISABLE_SOURCE_MAPS());
    SymbolMap symbols(1);
    // The printer works on the parse's own symbols, handed back when it is done: a copy was a tenth
    // of a print of function-dense code. Only link chains are shortened on the way. The minifying
    // renamer marks names it keeps, so it gets a copy.
    const bool lend_symbols = !(options.minify_identifiers && !commonjs_form);
    if (lend_symbols)
        symbols.symbols_for_source[0].swap(parsed.symbols);
    else
        symbols.symbols_for_source[0] = parsed.symbols;
    struct GiveBack {
        std::vector<Symbol>* from;
        std::vector<Symbol>* to;
        ~GiveBack()
        {
            if (from)
                from->swap(*to);
        }
    } give_back { lend_symbols ? &symbols.symbols_for_source[0] : nullptr, &parsed.symbols };
    NoOpRenamer renamer {&symbols, &source};
    std::unique_ptr<MinifyRenamer> minified = options.minify_identifiers && !commonjs_form ? minified_names_for_file(symbols, parsed) : nullptr;

    PrintOptions print_options;
    apply_variant(variant, print_options);
    Ref require = is_present(parsed.module.require_ref) ? parsed.module.require_ref : parsed.module_refs.require;
    if (is_present(require))
        print_options.require_ref = require;
    if (is_present(parsed.module.import_meta_ref))
        print_options.import_meta_ref = parsed.module.import_meta_ref;
    print_options.minify_whitespace = options.minify_whitespace;
    print_options.minify_syntax = options.minify_syntax;
    print_options.emit_dce_annotations = options.emit_dce_annotations;
    print_options.target = commonjs_form ? 0 : options.target;
    print_options.commonjs_export_helper = options.commonjs_export_helper;
    print_options.namespace_aliases = &parsed.namespace_aliases;
    // The runtime's module loader chooses a loader by the `type` attribute, so it is printed again.
    std::vector<ast::Loader> attribute_loaders;
    if (print_options.target == uint8_t(Target::kiv)) {
        bool any = false;
        attribute_loaders.reserve(parsed.import_record_details.size());
        for (const parser::ImportRecordDetails& details : parsed.import_record_details) {
            attribute_loaders.push_back(details.loader);
            any = any || details.loader != ast::Loader::none;
        }
        if (any)
            print_options.import_attribute_loaders = attribute_loaders;
        else
            attribute_loaders.clear();
    }
    bool commonjs = parsed.exports_kind == parser::ExportsKind::cjs;
    print_options.module_format = options.output_format == 2 && commonjs ? 2 : 0;

    // Printed code often runs a little longer than its source (a rewritten export, the last
    // newline): room for exactly the source doubled the buffer for its last few bytes, a copy of the
    // whole output into freshly faulted pages. Room that is never written costs no page.
    writer.buffer.ensure_total_capacity(writer.buffer.size() + source.contents.size() + source.contents.size() / 8 + 256);
    std::optional<sourcemap::SourceMapBuilder> builder;
    print_options.minify_identifiers = options.minify_identifiers && !commonjs_form;
    Printer printer(writer, print_options, minified ? Renamer::of(*minified) : Renamer::of(renamer), &symbols, parsed.import_records);
    printer.set_lazy_export_tree(parsed.module.is_lazy_export);
    if (settings_of(variant).record_mappings) {
        int32_t lines = approximate_line_count(source.contents);
        builder.emplace(nullptr, source.contents, lines);
        // Function-dense code maps a token every few bytes, about one and a half bytes of mapping
        // text per source byte; a smaller reservation doubled its way up with a copy each time (the
        // pages a smaller map leaves untouched cost nothing).
        builder->reserve(std::max(size_t(lines) * 4, source.contents.size() * 2));
        printer.set_source_map_builder(&*builder);
    }
    // An ES module that calls require gets it from import.meta on this runtime; a file folded into
    // the CommonJS wrapper has require as a parameter.
    // The module summary declares the same var (parser::record_module_info).
    if (print_options.target == uint8_t(Target::kiv) && parser::takes_require_from_import_meta(parsed))
        writer.write("var {require}=import.meta;");
    printer.print_stmts(parsed.stmts);
    if (printer.stack_overflow()) {
        result.error = AnyError::from_name("StackOverflow");
        return result;
    }
    if (writer.error2 || writer.error) {
        result.error = writer.error2 ? writer.error2 : writer.error;
        return result;
    }
    if (commonjs_form) {
        printer.print_semicolon_if_needed();
        writer.write("\n\n");
    }
    if (builder)
        result.chunk = builder->finish_chunk(writer.buffer.view());
    writer.finish();
    result.written = writer.written < 0 ? 0 : size_t(writer.written);
    return result;
}

} // namespace kiv::printer
