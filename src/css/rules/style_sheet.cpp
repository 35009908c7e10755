// Parsing a sheet and printing it back.

#include "css/rules/style_sheet.h"

#include "css/minify/sheet_minifier.h"
#include "css/rules/rule_printer.h"

namespace kiv::css {

// Turns text into an owned rule list and back. Both sheet factories build the object first and
// then call read, which fills the rules from the sheet's own text and arena. Minifying rewrites
// those rules in place, while printing is const and can be repeated. A style attribute follows the
// same path with a single declaration block in place of a rule list.
std::expected<void, SheetError> StyleSheet::read(const SheetParseOptions& options)
{
    ParserInput input(m_text, m_arena.allocator());
    Parser parser(input);
    // The scope has to be open before parsing starts, and it lasts until the function returns.
    PropertyOwner::Scope owning(m_owned_values);
    auto result = parse_rule_list(parser, options, m_arena.allocator());
    if (!result)
        return std::unexpected(SheetError {result.error().message(), result.error().location.line, result.error().location.column});
    m_result = std::move(*result);
    return {};
}

std::expected<std::unique_ptr<StyleSheet>, SheetError> StyleSheet::parse(std::string text, const SheetParseOptions& options)
{
    // The text moves into its final place on the heap before anything is parsed, because tokens
    // borrow from it. Moving a short std::string afterwards would relocate its characters and
    // leave those views dangling.
    std::unique_ptr<StyleSheet> sheet(new StyleSheet(std::move(text)));
    if (auto read = sheet->read(options); !read)
        return std::unexpected(std::move(read.error()));
    return sheet;
}

std::expected<std::unique_ptr<StyleSheet>, SheetError> StyleSheet::parse_module(
    std::string text, CssModuleOptions module, SheetParseOptions options)
{
    std::unique_ptr<StyleSheet> sheet(new StyleSheet(std::move(text)));
    sheet->m_modules = std::make_unique<CssModuleNames>(std::move(module));
    // The names must be in the options before read runs, since parsing consults them. The options
    // came by value, so the caller's copy is untouched.
    options.css_module_names = sheet->m_modules.get();
    if (auto read = sheet->read(options); !read)
        return std::unexpected(std::move(read.error()));
    // These passes need the finished rule list, so they follow a successful read. Errors with
    // composes are collected beside the sheet and do not make the parse fail.
    sheet->m_modules->take_composes(sheet->m_result.rules, sheet->m_arena.allocator(), sheet->m_module_errors);
    sheet->m_modules->localize_keyframes(sheet->m_result.rules, sheet->m_arena.allocator());
    sheet->m_modules->localize_custom_idents(sheet->m_result.rules, sheet->m_arena.allocator());
    sheet->m_modules->localize_counter_styles(sheet->m_result.rules, sheet->m_arena.allocator());
    sheet->m_modules->localize_grid_names(sheet->m_result.rules, sheet->m_arena.allocator());
    sheet->m_modules->localize_dashed_idents(sheet->m_result.rules, sheet->m_arena.allocator());
    return sheet;
}

void StyleSheet::configure_printer(Printer& printer, const UrlRewriter* urls) const
{
    printer.urls = urls;
    if (m_modules) {
        // Hook and namer are set as a pair, and only for a module. The printer keeps a plain
        // pointer to the names, so the sheet must outlive its use.
        printer.symbol_name = CssModuleNames::printed_hook;
        printer.namer = m_modules.get();
    }
}

std::expected<std::unique_ptr<StyleAttribute>, SheetError> StyleAttribute::parse(std::string text, const SheetParseOptions& options)
{
    std::unique_ptr<StyleAttribute> attribute(new StyleAttribute(std::move(text)));
    ParserInput input(attribute->m_text, attribute->m_arena.allocator());
    Parser parser(input);
    PropertyOwner::Scope owning(attribute->m_owned_values);
    auto block = parse_declaration_list(parser, options);
    if (!block)
        return std::unexpected(SheetError {block.error().message(), block.error().location.line, block.error().location.column});
    attribute->m_declarations = std::move(*block);
    return attribute;
}

std::string StyleAttribute::to_css(bool minify) const
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink, minify);
    // One index runs across both groups, so the separator also falls between the last normal and
    // the first important declaration, with none at the end: two normal and one important give two
    // semicolons. Normal ones print first, whatever the source order was.
    size_t index = 0;
    for (const DeclarationSpan* group : {&m_declarations.normal, &m_declarations.important}) {
        for (const Declaration& declaration : *group) {
            if (index++ > 0) {
                printer.write_char(';');
                printer.whitespace();
            }
            declaration.to_css(printer);
        }
    }
    return out;
}

void StyleAttribute::minify(const Targets& targets)
{
    minify_style_attribute(m_declarations, MinifyOptions {targets}, m_arena.allocator());
}

void StyleSheet::minify(const Targets& targets)
{
    minify_rules(m_result.rules, MinifyOptions {targets}, m_arena.allocator());
}

std::expected<std::string, SheetError> StyleSheet::to_css(bool minify, const Targets& targets, const UrlRewriter* urls) const
{
    std::string out;
    out.reserve(m_text.size());
    StringSink strings(out);
    // The printer writes through the counter, so license comments are counted as well as rules;
    // print_rule_list must receive this same sink.
    CountingSink sink(strings);
    Printer printer(sink, minify);
    configure_printer(printer, urls);
    // Stays false when no browsers are given.
    printer.clamp_unsupported = targets.browsers && !is_compatible(Feature::clamp_function, *targets.browsers);
    for (std::string_view comment : m_result.license_comments) {
        printer.write_str("/*");
        printer.write_text_with_newlines(comment);
        printer.write_str("*/");
        printer.newline();
    }
    if (!print_rule_list(m_result.rules, printer, targets, sink)) {
        // The partial text is dropped. The position reported is the printer's, unlike in read,
        // where it is the parser's.
        std::string message;
        printer.error()->append_message(message);
        return std::unexpected(SheetError {message, printer.line(), printer.column()});
    }
    if (!minify && !m_result.rules.rules.empty())
        printer.newline();
    return out;
}

}
