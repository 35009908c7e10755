// The import and export summary of a finished ES-module chunk (toolchain/module_info.h), read back
// from the chunk's own text so that every name is the one it prints: a compiled program's engine
// links the chunk from it instead of parsing the text for its module record.

#include "bundler/output_file.h"

#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"
#include "toolchain/module_info.h"
#include "toolchain/parser/module_record.h"
#include "toolchain/parser/parser.h"

namespace kiv::bundler {

std::string es_module_summary(std::string_view path, std::string_view code)
{
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    StoreHeapScope lists;
    logger::Log log;
    logger::Source source(path, "file", code);
    parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js);
    options.module_type = 2;
    options.features.top_level_await = true;
    parser::Parser parser(log, source, std::move(options));
    std::optional<parser::ParseResult> parsed = parser.parse();
    // A chunk we cannot read back gets no summary: the engine then parses it, as without one.
    if (!parsed || log.has_errors() || parsed->module.form == parser::ModuleSummary::commonjs)
        return {};
    ModuleInfo info = ModuleInfo::create(false);
    info.third_flag = parsed->module.has_top_level_await;
    parser::record_module_info(*parsed, info);
    const std::vector<uint8_t> bytes = info.serialize();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace kiv::bundler
