#include "module/module_source.h"

#include <fcntl.h>

#include "sys/ast_stores.h"
#include "sys/file_helpers.h"
#include "sys/sys_error.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer_module.h"
#include "toolchain/printer/printer_variants.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {

namespace {

bool is_script_loader(ast::Loader loader)
{
    return loader == ast::Loader::js || loader == ast::Loader::jsx || loader == ast::Loader::ts || loader == ast::Loader::tsx;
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

} // namespace

AnyErrorCode transpile_file(const TranspileInput& input, logger::Log& log, errors::SavedSourceMap* maps, ResolvedSource& result)
{
    static const AnyErrorCode parse_error = AnyError::from_name("ParseError");
    result = ResolvedSource {};
    result.specifier = std::string(input.specifier);
    result.source_url = std::string(input.path);
    bool text_only = input.no_transpile || input.loader == ast::Loader::json;
    if (!text_only && !is_script_loader(input.loader))
        return AnyError::from_name("NotSupported");

    Maybe<std::string> read = sys::read_file_at(AT_FDCWD, input.path);
    if (!read) {
        std::string text(read.error().name());
        text += " reading \"";
        text += input.path;
        text += '"';
        log.add_message(logger::Kind::error, nullptr, logger::Range {}, std::move(text));
        return parse_error;
    }
    std::string contents = std::move(*read);

    if (text_only) {
        result.tag = input.loader == ast::Loader::json ? ResolvedSourceTag::JsonText : ResolvedSourceTag::PlainSource;
        result.source_code = std::move(contents);
        return 0;
    }
    if (is_blank(contents)) {
        // An empty CommonJS file is an empty function body; any other is an empty module.
        if (input.module_type == ModuleType::commonjs && (input.loader == ast::Loader::js || input.loader == ast::Loader::ts)) {
            result.source_code = "(function(){})";
            result.is_commonjs_module = true;
        }
        return 0;
    }

    logger::Source source(input.path, "file", contents);
    parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, input.loader);
    options.features.top_level_await = true;
    // TypeScript's own default without experimentalDecorators.
    options.features.standard_decorators = true;
    // Every file runs as an ES module until the CommonJS module object loads them.
    options.module_type = uint8_t(ModuleType::esm);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    parser::Parser parser(log, source, std::move(options));
    std::optional<parser::ParseResult> parsed = parser.parse();
    if (!parsed || log.has_errors())
        return parse_error;

    printer::PrintWriter writer;
    printer::RuntimePrintOptions print_options;
    print_options.output_format = 2;
    print_options.target = uint8_t(printer::Target::kiv);
    print_options.with_source_map = maps != nullptr;
    printer::ModulePrint printed = printer::print_module_for_runtime(writer, *parsed, source, print_options);
    if (!printed.ok())
        return printed.error;
    result.source_code = std::string(writer.text());
    result.is_commonjs_module = parsed->exports_kind == parser::ExportsKind::cjs;
    switch (input.module_type) {
    case ModuleType::unknown: result.tag = ResolvedSourceTag::PlainSource; break;
    case ModuleType::commonjs: result.tag = ResolvedSourceTag::CommonJsByType; break;
    case ModuleType::esm: result.tag = ResolvedSourceTag::EsmByType; break;
    }
    if (maps && printed.chunk) {
        maps->put_mappings(input.path, std::string(printed.chunk->buffer.view()));
        result.register_source_map = true;
    }
    return 0;
}

} // namespace kiv::module_loader
