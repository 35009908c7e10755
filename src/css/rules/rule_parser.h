#pragma once
// The rule parsers of a style sheet: the outermost level (with the order of @import, @namespace
// and @layer statements) and every block inside, built on the generic rule-list readers.

#include <cstdint>
#include <vector>

#include "css/rules/rule.h"

namespace kiv::css {

class CssModuleNames;

struct SheetParseOptions {
    // Drop a failing rule or declaration and go on, noting a warning, instead of failing.
    bool error_recovery = false;
    uint32_t source_index = 0;
    // ">>>" and "/deep/" are combinators in selectors.
    bool deep_selector_combinators = false;
    // Class and id names in selectors are local to the sheet and recorded here.
    CssModuleNames* css_module_names = nullptr;
};

struct SheetParseResult {
    CssRuleList rules;
    std::vector<ParseError> warnings;
    // Comments beginning with "!" before the first rule.
    std::vector<std::string_view> license_comments;
    std::string_view source_map_url;
};

// The whole input of the parser as a sheet; the first failure without error recovery.
// The declarations of a style attribute ("color: red; margin: 0"), the whole input.
Result<DeclarationBlock> parse_declaration_list(Parser& parser, const SheetParseOptions& options);

// Selector lists are built in `arena`, which must outlive the result.
Result<SheetParseResult> parse_rule_list(Parser& parser, const SheetParseOptions& options, Allocator arena);

}
