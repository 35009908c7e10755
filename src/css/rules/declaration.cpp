// Declarations: reading the value region and writing "name: value !important".

#include "css/rules/declaration.h"

#include "css/serialize.h"

namespace kiv::css {

Result<Declaration> Declaration::parse(std::string_view name, Parser& parser, RuleLocation location)
{
    Declaration declaration;
    declaration.name = name;
    declaration.location = location;
    // A custom property may hold braces; any other value stops before one, so "a:hover{...}"
    // fails here and is read again as a nested rule.
    Delimiters stops = declaration.is_custom_property() ? bang_delimiter : bang_delimiter | curly_bracket_block_delimiter;
    auto value = parser.parse_until_before(stops, [](Parser& region) { return TokenList::parse(region); });
    if (!value)
        return std::unexpected(std::move(value.error()));
    declaration.value = std::move(*value);
    if (declaration.value.empty() && !declaration.is_custom_property())
        return std::unexpected(parser.new_error(BasicParseErrorKind::EndOfInput));
    auto important = parser.try_parse([](Parser& tail) -> Status {
        if (auto bang = tail.expect_delim('!'); !bang)
            return bang;
        return tail.expect_ident_matching("important");
    });
    declaration.important = important.has_value();
    if (auto end = parser.expect_exhausted(); !end)
        return std::unexpected(std::move(end.error()));
    return declaration;
}

PrintStatus Declaration::to_css(Printer& printer, const Targets& targets) const
{
    if (auto status = serialize_identifier(name, printer); !status)
        return status;
    if (auto status = printer.write_char(':'); !status)
        return status;
    // An empty custom property keeps one space, so it stays a declaration when read again.
    if (!printer.minify || value.empty()) {
        if (auto status = printer.write_char(' '); !status)
            return status;
    }
    if (auto status = value.to_css(printer, targets); !status)
        return status;
    if (important)
        return printer.write_str(printer.minify ? "!important" : " !important");
    return {};
}

}
