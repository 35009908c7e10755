#pragma once
// A whole style sheet: it owns its text and the parse's arena, so every token the rules borrow
// stays valid for as long as the sheet lives.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "base/arena.h"
#include "css/properties/property.h"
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

    const CssRuleList& rules() const { return m_result.rules; }
    const std::vector<ParseError>& warnings() const { return m_result.warnings; }
    // The declaration blocks run through the property handlers for the targets, in place (the
    // minify pass; printing minified or not is the printer's choice).
    void minify(const Targets& targets = {});
    // The rules printed back (license comments first), or the printer's failure.
    std::expected<std::string, SheetError> to_css(bool minify, const Targets& targets = {}) const;

private:
    StyleSheet(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
    Arena m_arena;
    // After the arena, so it releases its values while their storage still exists.
    PropertyOwner m_owned_values;
    SheetParseResult m_result;
};

}
