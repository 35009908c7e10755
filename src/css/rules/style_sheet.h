#pragma once
// A whole style sheet: it owns its text and the parse's arena, so every token the rules borrow
// stays valid for as long as the sheet lives.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "base/arena.h"
#include "css/properties/property.h"
#include "css/rules/css_modules.h"
#include "css/rules/rule_parser.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

struct SheetError {
    std::string message;
    uint32_t line = 0;
    uint32_t column = 1;
};

// The declarations of a style attribute, owning their text like a sheet.
class StyleAttribute {
public:
    static std::expected<std::unique_ptr<StyleAttribute>, SheetError> parse(std::string text, const SheetParseOptions& options = {});
    const DeclarationBlock& declarations() const { return m_declarations; }
    // The declarations run through the property handlers for the targets, in place.
    void minify(const Targets& targets = {});
    // "a: b; c: d", or "a:b;c:d" minified.
    std::string to_css(bool minify) const;

private:
    StyleAttribute(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
    Arena m_arena;
    // After the arena, so it releases its values while their storage still exists.
    PropertyOwner m_owned_values;
    DeclarationBlock m_declarations;
};

class StyleSheet {
public:
    static std::expected<std::unique_ptr<StyleSheet>, SheetError> parse(std::string text, const SheetParseOptions& options = {});
    // As a CSS module: class and id names are local, `composes` declarations are taken out of the
    // rules (their errors in `module_errors`).
    static std::expected<std::unique_ptr<StyleSheet>, SheetError> parse_module(
        std::string text, CssModuleOptions module, SheetParseOptions options = {});

    const CssRuleList& rules() const { return m_result.rules; }
    std::string_view text() const { return m_text; }
    // For passes that rewrite the rules in place; what they add lives in `arena`.
    CssRuleList& mutable_rules() { return m_result.rules; }
    Allocator arena() { return m_arena.allocator(); }
    const std::vector<ParseError>& warnings() const { return m_result.warnings; }
    const std::vector<std::string_view>& license_comments() const { return m_result.license_comments; }
    // Null unless parsed as a module.
    const CssModuleNames* module_names() const { return m_modules.get(); }
    const std::vector<CssModuleError>& module_errors() const { return m_module_errors; }
    // Prints through the sheet's local names (a module's) and `urls`.
    void configure_printer(Printer& printer, const UrlRewriter* urls = nullptr) const;
    // The declaration blocks run through the property handlers for the targets, in place (the
    // minify pass; printing minified or not is the printer's choice).
    void minify(const Targets& targets = {});
    // The rules printed back (license comments first), or the printer's failure.
    std::expected<std::string, SheetError> to_css(bool minify, const Targets& targets = {}, const UrlRewriter* urls = nullptr) const;

private:
    StyleSheet(std::string text)
        : m_text(std::move(text))
    {
    }
    std::expected<void, SheetError> read(const SheetParseOptions& options);

    std::string m_text;
    Arena m_arena;
    // After the arena, so it releases its values while their storage still exists.
    PropertyOwner m_owned_values;
    SheetParseResult m_result;
    std::unique_ptr<CssModuleNames> m_modules;
    std::vector<CssModuleError> m_module_errors;
};

}
