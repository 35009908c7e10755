// Modules of data files: one value, exported lazily, with the parts, symbols and summary of any
// parsed module so that linking treats them alike.

#include "toolchain/parser/parser_internal.h"

#include "sys/any_error.h"
#include "toolchain/parser/stmt_builders.h"

namespace kiv::parser {

namespace {

bool ends_with(std::string_view text, std::string_view suffix)
{
    // The size test must come first: for a shorter text the subtraction would wrap and substr
    // would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

// Runs a parser over no syntax: the ready value becomes a single lazy export statement, and the
// usual summary step turns the parts into a module.
std::optional<ParseResult> Parser::build_data_module(logger::Log& log, const logger::Source& source, ParserOptions options,
                                                     Expr value, std::string_view helper, std::vector<Symbol> symbols)
{
    // Messages gather in a log of this call and reach the caller's log in both outcomes.
    logger::Log local(log.level);
    options.jsx = JSXPragma {};
    Parser parser(local, source, std::move(options));
    parser.start();
    // The caller's symbols replace the parser's table after start, and the TypeScript use counts
    // are then sized to match it.
    parser.symbols_ = std::move(symbols);
    if (parser.options_.ts)
        parser.type_script_use_counts_.resize(parser.symbols_.size());

    // The code's name is logged only when no error is there yet, so a more specific message is not
    // followed by a generic one.
    auto fail = [&](AnyErrorCode code) -> std::optional<ParseResult> {
        if (!local.has_errors()) {
            const logger::Range range = parser.token_range();
            local.add_error(&source, range, AnyError::name(code));
        }
        local.append_to_and_clear(log);
        return std::nullopt;
    };

    parser.prepare_for_visit_pass();
    // An error is already logged here, so the code 1 is never turned into a message.
    if (local.has_errors())
        return fail(1);

    // Tested before the helper wraps the value, since the call expression would hide the tag.
    const bool is_undefined = value.is(ExprTag::e_undefined);
    const int32_t at = value.loc;
    if (!helper.empty()) {
        List<Expr> args;
        args.append(value);
        value = parser.call_runtime(at, helper, args);
    }

    std::vector<FilePart> parts;
    parts.reserve(4);
    // The first part stays empty and removable; the value goes into the second.
    FilePart namespace_part;
    namespace_part.can_be_removed_if_unused = true;
    parts.push_back(std::move(namespace_part));
    FilePart value_part;
    value_part.stmts = stmt_builders::alloc_one(stmt_builders::lazy_export(value, at));
    // Uses are copied only after the helper call is built, so those recorded while building it are
    // included.
    for (size_t i = 0; i < parser.symbol_uses_.size(); ++i)
        value_part.symbol_uses.emplace_back(parser.symbol_uses_.keys()[i], parser.symbol_uses_.values()[i]);
    value_part.declared_symbols = std::move(parser.declared_symbols_);
    parser.declared_symbols_.clear();
    parts.push_back(std::move(value_part));

    ModuleSummary& summary = parser.module_summary_;
    // For an undefined value the extension picks the export style: .cjs gives 1, .mjs gives 2,
    // anything else 0.
    if (is_undefined) {
        const std::string_view path = source.path_text;
        summary.export_style = ends_with(path, ".cjs") ? 1 : ends_with(path, ".mjs") ? 2 : 0;
    }
    if (const AnyErrorCode code = parser.to_module_summary(parts, OutputWrap::none); code != 0)
        return fail(code);
    summary.is_lazy_export = true;

    ParseResult result;
    // Statements are read back from the summary's parts, so this has to come before the summary is
    // moved into the result.
    for (const FilePart& part : summary.parts)
        for (const Stmt& stmt : part.stmts)
            result.stmts.append(stmt);
    result.symbols = std::move(parser.symbols_);
    result.runtime_imports = parser.runtime_imports_;
    result.scopes = std::move(parser.scopes_);
    result.module_refs = std::move(parser.module_refs_);
    result.import_records = std::move(parser.import_records_);
    result.import_record_details = std::move(parser.import_record_details_);
    result.heap = parser.heap_;
    result.module = std::move(summary);
    local.append_to_and_clear(log);
    return result;
}

} // namespace kiv::parser
