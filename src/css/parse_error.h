#pragma once
// Style-sheet parse and print failures: a kind (the token parser's basic kinds or the grammar's
// own), its payload and the location where it arose. Errors are values returned up the chain.

#include <cstdint>
#include <string>
#include <string_view>

#include "css/token.h"
#include "css/tokenizer.h"

namespace kiv::css {

// Raised by the token parser and the rule-list readers.
enum class BasicParseErrorKind : uint8_t {
    UnexpectedToken,
    EndOfInput,
    AtRuleInvalid,
    AtRuleBodyInvalid,
    QualifiedRuleInvalid,
};

// Raised by the style-sheet grammar.
enum class CustomParseErrorKind : uint8_t {
    AtRuleBodyInvalid,
    AtRulePreludeInvalid,
    UnknownAtRule,
    EndOfInput,
    InvalidDeclaration,
    InvalidMediaQuery,
    InvalidNesting,
    DeprecatedNestRule,
    InvalidPageSelector,
    InvalidValue,
    QualifiedRuleInvalid,
    SelectorError,
    UnexpectedImportRule,
    UnexpectedNamespaceRule,
    UnexpectedToken,
    MaximumNestingDepth,
    UnexpectedValue,
};

enum class SelectorErrorKind : uint8_t {
    BadAttributeValue,
    ClassNeedsIdentifier,
    CombinatorWithoutSelector,
    EmptySelectorNotAllowed,
    MissingBarInAttribute,
    NamespaceExpected,
    UnexpectedTokenInNamespace,
    PseudoClassAfterPseudoElement,
    PseudoClassAfterScrollbar,
    ScrollbarStateBeforeScrollbar,
    InvalidQualifiedNameInAttribute,
    TokenNotAllowedInState,
    NestingPrefixMissing,
    NestingSelectorMissing,
    MissingQualifiedNameInAttribute,
    PseudoElementNeedsIdentifier,
    UnexpectedIdentifier,
    UnexpectedTokenInAttribute,
    UnsupportedPseudo,
    SelectorAfterPseudoElement,
    CssModuleClassUnsupported,
};

// A selector failure with its payload: a token or a name, by kind.
struct SelectorError {
    SelectorErrorKind kind = SelectorErrorKind::EmptySelectorNotAllowed;
    Token token;
    std::string_view name;
    void append_message(std::string& out) const;
};

// Small on purpose: the end of every delimited region is an end-of-input error value, so building
// one must cost little.
struct ParseErrorKind {
    bool is_custom = false;
    BasicParseErrorKind basic = BasicParseErrorKind::EndOfInput;
    CustomParseErrorKind custom = CustomParseErrorKind::EndOfInput;
    // SelectorError: which one; its payload is `token` or `name`.
    SelectorErrorKind selector_kind = SelectorErrorKind::EmptySelectorNotAllowed;
    // UnexpectedToken (both families), and a selector error's token.
    Token token;
    // AtRuleInvalid, UnknownAtRule: the at-rule name; UnexpectedValue: the expected text; a
    // selector error's name.
    std::string_view name;
    // UnexpectedValue: the received text.
    std::string_view received;

    static ParseErrorKind of(const SelectorError& error)
    {
        ParseErrorKind out = of(CustomParseErrorKind::SelectorError);
        out.selector_kind = error.kind;
        out.token = error.token;
        out.name = error.name;
        return out;
    }
    SelectorError selector() const { return {selector_kind, token, name}; }

    static ParseErrorKind of(BasicParseErrorKind kind)
    {
        ParseErrorKind out;
        out.basic = kind;
        return out;
    }
    static ParseErrorKind of(CustomParseErrorKind kind)
    {
        ParseErrorKind out;
        out.is_custom = true;
        out.custom = kind;
        return out;
    }
    bool is(BasicParseErrorKind kind) const { return !is_custom && basic == kind; }
    bool is(CustomParseErrorKind kind) const { return is_custom && custom == kind; }
};

struct ParseError {
    ParseErrorKind kind;
    SourceLocation location;

    bool is(BasicParseErrorKind basic) const { return kind.is(basic); }
    bool is(CustomParseErrorKind custom) const { return kind.is(custom); }
    // The message of the kind; the location is not part of it.
    void append_message(std::string& out) const;
    std::string message() const
    {
        std::string out;
        append_message(out);
        return out;
    }
};

enum class PrinterErrorKind : uint8_t {
    AmbiguousUrlInCustomProperty,
    FormattingError,
    ComposesInNestedRule,
    ComposesSelectorNotSingleClass,
    CssModulesPatternInGrid,
    MaximumNestingExpansion,
    MaximumVendorPrefixExpansion,
    NoImportRecords,
};

struct PrinterError {
    PrinterErrorKind kind = PrinterErrorKind::FormattingError;
    // AmbiguousUrlInCustomProperty: the URL.
    std::string_view url;
    void append_message(std::string& out) const;
};

// How a token shows inside a message: its text without markers, numbers in plain decimal.
void append_token_display(const Token& token, std::string& out);

}
