// The rule parsers: preludes by at-rule name, blocks by prelude kind, style-rule bodies.

#include "css/rules/rule_parser.h"

#include <algorithm>

#include "css/rules/css_modules.h"
#include "css/rules/font_face.h"
#include "css/rules/property_rule.h"

#include "css/rule_list_reader.h"

namespace kiv::css {

namespace {

// Turns a token stream into rule lists by recursive descent. Each block gets its own RuleParser,
// which a reader drives item by item: a prelude is read first, then the block or closing semicolon
// is handled, and the finished rule is appended to the list that parser was given. Nested parsers
// share one SheetState by reference, so options, warnings and the top-level ordering state span
// the whole sheet. That state is compared by numeric value, so the order of these enumerators is
// the order in which a sheet may place its statements. Failures travel up as Result values, and
// read_body decides whether one drops an item or ends the block.
enum class TopLevelState : uint8_t { Start = 1, Layers, Imports, Namespaces, Body };

// Set by read_prelude, then switched on by rule_without_block or parse_at_rule_block, depending on
// how the rule ends. A new kind needs a decision in both, and in the style-rule check at the end
// of read_prelude. Unknown also stands for margin boxes inside a page body.
enum class PreludeKind : uint8_t {
    FontFace,
    FontPaletteValues,
    CounterStyle,
    Import,
    Namespace,
    Charset,
    CustomMedia,
    Property,
    Media,
    Supports,
    Viewport,
    Keyframes,
    Page,
    MozDocument,
    Layer,
    Container,
    StartingStyle,
    Nest,
    Scope,
    Unknown,
};

// One flat struct serves all kinds, and the kind tells which fields mean something. The tokens
// field is shared: it holds a custom media query, a page selector list or the raw prelude of an
// unknown rule. The string views own nothing, so the text behind them has to outlive the rules
// built from them.
struct AtRulePrelude {
    PreludeKind kind = PreludeKind::Unknown;
    // Starts as the at-rule's own name, which margin boxes and unknown rules keep. Kinds with a
    // name of their own overwrite it, and those where the name is optional clear it first.
    std::string_view name;
    bool name_is_string = false;
    VendorPrefix vendor_prefix = VendorPrefix::none;
    MediaList media;
    std::optional<SupportsCondition> supports;
    // Three cases: no value means no layer was written, an empty LayerName means the bare keyword
    // "layer", and a filled one comes from "layer(a.b)".
    std::optional<LayerName> import_layer;
    std::vector<LayerName> layers;
    std::optional<QueryCondition> container;
    std::optional<SelectorPrelude> scope_start;
    std::optional<SelectorPrelude> scope_end;
    SelectorPrelude nest;
    TokenList tokens;
    std::string_view url;
};

// Only one of the two lists is filled: keyframe selectors when the enclosing block is a @keyframes
// body, ordinary selectors otherwise.
struct QualifiedPrelude {
    SelectorPrelude selectors;
    std::vector<KeyframeSelector> keyframe_selectors;
};

// The handlers append their results to the lists they hold, so success has nothing to carry back.
struct Done { };

// One exists per parse and every nested RuleParser refers to it. The warnings vector belongs to
// the caller and must outlive this struct.
struct SheetState {
    SheetParseOptions options;
    // Where the selector lists live.
    Allocator arena;
    std::vector<ParseError>& warnings;
    // Only moves forward. In "@layer a; @import ...; @layer b;" it goes from Start to Layers to
    // Imports to Body, so another @import after that is refused.
    TopLevelState state = TopLevelState::Start;
};

// What a block holds: rules and declarations, descriptors only, keyframes, or a page's body.
enum class BlockMode : uint8_t { Rules, Descriptors, Keyframes, Page };

// T appears only in the return type, so callers have to spell it out, as in
// fail_with<Done>(error).
template <class T>
Result<T> fail_with(ParseError error)
{
    return std::unexpected(std::move(error));
}

// Works from the state saved at the start of the item, because the parser itself has moved past
// the prelude or the block by the time a rule is stored.
RuleLocation location_of(const SheetState& sheet, const ParserState& start)
{
    SourceLocation at = start.source_location();
    return {sheet.options.source_index, at.line, at.column};
}

// Reads "a.b.c" into three parts. Tokens after the first are read with white space included, so
// the parts must touch: "a. b" fails at the space, while "a .b" returns just "a" and leaves the
// rest for the caller to reject. For "a.b, c" the comma is put back and the result is "a", "b".
Result<LayerName> parse_layer_name(Parser& parser)
{
    LayerName name;
    auto first = parser.expect_ident();
    if (!first)
        return std::unexpected(std::move(first.error()));
    name.parts.push_back(*first);
    for (;;) {
        // Saved before looking ahead, so that a token which is not a dot, or the end of input, is
        // left unread for the caller.
        ParserState before = parser.state();
        auto dot = parser.next_including_whitespace();
        if (!dot || !(*dot)->is_delim('.')) {
            parser.reset(before);
            return name;
        }
        auto part = parser.next_including_whitespace();
        if (!part)
            return std::unexpected(std::move(part.error()));
        if (!(*part)->is(TokenKind::Ident))
            return std::unexpected(Parser::unexpected_token_error(**part, parser.current_location()));
        name.parts.push_back((*part)->text);
    }
}

// "name", ":first", "name:left:blank", comma-separated; white space only around the commas.
bool is_page_selector_list(const TokenSpan& tokens)
{
    // expect_selector is true at the start and after a comma; in_selector is true while the tokens
    // still belong to one unbroken selector. For "a:left, :first" the name sets in_selector,
    // ":left" extends it, the comma turns expect_selector back on and ":first" satisfies it again.
    bool expect_selector = true;
    bool in_selector = false;
    for (size_t i = 0; i < tokens.size(); i++) {
        const Token& token = tokens[i];
        if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment)) {
            // White space and comments both end the current selector, so "a :first" is refused at
            // the colon.
            in_selector = false;
            continue;
        }
        if (token.is(TokenKind::Comma)) {
            // A comma with no selector before it, as in ", a" or "a,,b".
            if (expect_selector)
                return false;
            expect_selector = true;
            in_selector = false;
            continue;
        }
        // A selector is complete and a gap followed it, so only a comma could come next; "a b"
        // stops here.
        if (!expect_selector && !in_selector)
            return false;
        // A name can only open a selector. One that follows a pseudo-class with no gap falls
        // through to the final refusal.
        if (token.is(TokenKind::Ident) && !in_selector) {
            in_selector = true;
            expect_selector = false;
            continue;
        }
        // The pseudo-class name has to be the very next token, and the bound check keeps a colon
        // at the end of the list from reading past it.
        if (token.is(TokenKind::Colon) && i + 1 < tokens.size() && tokens[i + 1].is(TokenKind::Ident)) {
            std::string_view pseudo = tokens[i + 1].text;
            if (!equals_ignoring_ascii_case(pseudo, "first") && !equals_ignoring_ascii_case(pseudo, "left")
                && !equals_ignoring_ascii_case(pseudo, "right") && !equals_ignoring_ascii_case(pseudo, "blank"))
                return false;
            // Steps over the pseudo-class name just checked; otherwise the next round would see it
            // as a misplaced page name and refuse the list.
            i++;
            in_selector = true;
            expect_selector = false;
            continue;
        }
        return false;
    }
    // A trailing comma leaves expect_selector set and fails. An empty list passes, since a page
    // rule needs no selector.
    return !expect_selector || tokens.empty();
}

// The parser of one block. The mode says what the block may hold, the collector receives its
// declarations and the rule list its finished rules. Nested blocks are read by a fresh instance on
// the stack that writes into a local rule, and that rule is appended only once its body has been
// read, so a failed block leaves nothing behind in the outer list.
class RuleParser {
public:
    using Item = Done;
    using Prelude = QualifiedPrelude;
    using AtPrelude = AtRulePrelude;

    // The collector may be null, which bars declarations from the block. The sheet state, the list
    // and the collector are borrowed and must outlive this object. Keyframe and page bodies also
    // need their extra target pointer set after construction and before reading.
    RuleParser(SheetState& sheet, CssRuleList& rules, DeclarationCollector* declarations, BlockMode mode, bool top_level,
        bool in_style_rule)
        : m_sheet(sheet)
        , m_rules(rules)
        , m_declarations(declarations)
        , m_mode(mode)
        , m_top_level(top_level)
        , m_in_style_rule(in_style_rule)
    {
    }

    // The collector is null for the top-level list and for group rules outside a style rule, where
    // a bare declaration has nothing to belong to.
    bool allows_declarations() const { return m_declarations && m_mode != BlockMode::Keyframes; }
    bool allows_qualified_rules() const { return m_mode == BlockMode::Rules || m_mode == BlockMode::Keyframes; }

    // Set only on the parser of an @page body. When it is null in Page mode, an at-rule is handled
    // as an unknown rule instead of a margin box.
    std::vector<PageMarginRule>* page_margins = nullptr;

    Result<Prelude> parse_qualified_prelude(Parser& parser, const ParserState&)
    {
        QualifiedPrelude prelude;
        // In a @keyframes body the prelude is a list of keyframe selectors, which has to use up
        // everything before the brace.
        if (m_mode == BlockMode::Keyframes) {
            auto selectors = parser.parse_entirely(KeyframeSelector::parse_list);
            if (!selectors)
                return std::unexpected(std::move(selectors.error()));
            prelude.keyframe_selectors = std::move(*selectors);
            return prelude;
        }
        // Moved on before the selectors are parsed, so even a style rule with a broken selector
        // closes the section where @import and @namespace are accepted.
        if (m_top_level)
            m_sheet.state = TopLevelState::Body;
        auto selectors = SelectorPrelude::parse(parser, m_sheet.arena, m_in_style_rule, m_sheet.options.deep_selector_combinators);
        if (!selectors)
            return std::unexpected(std::move(selectors.error()));
        prelude.selectors = *selectors;
        return prelude;
    }

    Result<Done> parse_qualified_block(Prelude prelude, const ParserState& start, Parser& parser)
    {
        // A keyframe body is read in Descriptors mode: nested style rules are not allowed and a
        // bad declaration is skipped without a warning. The result goes through m_keyframes, which
        // the @keyframes case must have set, and the rule list is there only because the
        // constructor needs one.
        if (m_mode == BlockMode::Keyframes) {
            Keyframe keyframe;
            keyframe.selectors = std::move(prelude.keyframe_selectors);
            CssRuleList unused;
            DeclarationCollector declarations;
            RuleParser body(m_sheet, unused, &declarations, BlockMode::Descriptors, false, false);
            if (auto status = body.read_body(parser); !status)
                return std::unexpected(std::move(status.error()));
            keyframe.declarations = declarations.finish(arena_of(parser));
            m_keyframes->push_back(std::move(keyframe));
            return Done {};
        }
        StyleRule rule;
        rule.selectors = std::move(prelude.selectors);
        DeclarationCollector declarations;
        // Nested rules go to rule.rules and declarations to the collector, so each kind keeps its
        // own order but not its position relative to the other.
        RuleParser body(m_sheet, rule.rules, &declarations, BlockMode::Rules, false, true);
        if (auto status = body.read_body(parser); !status)
            return std::unexpected(std::move(status.error()));
        rule.declarations = declarations.finish(arena_of(parser));
        m_rules.rules.push_back({std::move(rule), location_of(m_sheet, start)});
        return Done {};
    }

    Result<AtPrelude> parse_at_rule_prelude(std::string_view name, Parser& parser, const ParserState& start)
    {
        auto prelude = read_prelude(name, parser, start);
        if (!prelude)
            return prelude;
        // Catches what the prelude reader left over. For "@font-face x { }" nothing is read after
        // the name, so "x" fails here.
        if (auto end = parser.expect_exhausted(); !end)
            return std::unexpected(std::move(end.error()));
        return prelude;
    }

    // Handles an at-rule that ended at a semicolon. Kinds that need a block fall to the default
    // case and are refused.
    Result<Done> rule_without_block(AtPrelude prelude, const ParserState& start)
    {
        RuleLocation location = location_of(m_sheet, start);
        ParseError refused = {ParseErrorKind::of(BasicParseErrorKind::UnexpectedToken), start.source_location()};
        // The refusal is made up front because two cases share it. It names the semicolon as the
        // unexpected token but points at the start of the rule.
        refused.kind.token = Token::make(TokenKind::Semicolon);
        switch (prelude.kind) {
        case PreludeKind::Unknown:
            // The empty optional marks the form without a block, which keeps "@x a;" distinct from
            // "@x a { }".
            m_rules.rules.push_back({UnknownAtRule {prelude.name, std::move(prelude.tokens), std::nullopt}, location});
            return Done {};
        case PreludeKind::Layer:
            // A layer statement before any import keeps the import section open; after an import
            // or namespace it counts as body. From Start or Layers the state becomes Layers, from
            // Imports it becomes Body.
            if (m_top_level)
                m_sheet.state = m_sheet.state <= TopLevelState::Layers ? TopLevelState::Layers : TopLevelState::Body;
            // A statement has to name at least one layer, and it is refused inside a style rule
            // even though the block form is accepted there.
            if (m_in_style_rule || prelude.layers.empty())
                return fail_with<Done>(refused);
            m_rules.rules.push_back({LayerStatementRule {std::move(prelude.layers)}, location});
            return Done {};
        case PreludeKind::Import:
            // No order check is needed here, because read_prelude has already refused an import
            // that comes too late.
            m_sheet.state = TopLevelState::Imports;
            m_rules.rules.push_back({ImportRule {prelude.url, std::move(prelude.import_layer), std::move(prelude.supports),
                                         std::move(prelude.media)},
                location});
            return Done {};
        case PreludeKind::Namespace:
            m_sheet.state = TopLevelState::Namespaces;
            m_rules.rules.push_back({NamespaceRule {prelude.name, prelude.url}, location});
            return Done {};
        case PreludeKind::Charset:
            // Accepted but not stored, and the ordering state is left alone, so imports may still
            // follow.
            return Done {};
        case PreludeKind::CustomMedia:
            m_sheet.state = TopLevelState::Body;
            m_rules.rules.push_back({CustomMediaRule {prelude.name, std::move(prelude.tokens)}, location});
            return Done {};
        default:
            return fail_with<Done>(refused);
        }
    }

    Result<Done> parse_at_rule_block(AtPrelude prelude, const ParserState& start, Parser& parser)
    {
        // Any block at the top level ends the import section, even one that fails below. This is
        // where "@layer a { }" differs from "@layer a;", which leaves room for imports.
        if (m_top_level)
            m_sheet.state = TopLevelState::Body;
        RuleLocation location = location_of(m_sheet, start);
        switch (prelude.kind) {
        case PreludeKind::FontFace: {
            FontFaceRule rule;
            DeclarationCollector block;
            if (auto status = read_descriptors(parser, block); !status)
                return std::unexpected(std::move(status.error()));
            rule.descriptors = block.finish_as_one(arena_of(parser));
            normalize_font_face(rule, arena_of(parser));
            m_rules.rules.push_back({std::move(rule), location});
            return Done {};
        }
        case PreludeKind::FontPaletteValues: {
            FontPaletteValuesRule rule {prelude.name, {}};
            DeclarationCollector block;
            if (auto status = read_descriptors(parser, block); !status)
                return std::unexpected(std::move(status.error()));
            rule.descriptors = block.finish_as_one(arena_of(parser));
            normalize_font_palette_values(rule, arena_of(parser));
            m_rules.rules.push_back({std::move(rule), location});
            return Done {};
        }
        // These three differ only in how the finished block is wrapped, so the descriptors are
        // read once for all of them.
        case PreludeKind::CounterStyle:
        case PreludeKind::Property:
        case PreludeKind::Viewport: {
            DeclarationCollector collected;
            if (auto status = read_descriptors(parser, collected); !status)
                return std::unexpected(std::move(status.error()));
            DeclarationBlock block = collected.finish(arena_of(parser));
            if (prelude.kind == PreludeKind::CounterStyle)
                m_rules.rules.push_back({CounterStyleRule {prelude.name, block}, location});
            else if (prelude.kind == PreludeKind::Property) {
                // Checked before it is stored, so a @property rule that fails the check never
                // reaches the list and its error points at the start of the rule.
                PropertyRule rule {prelude.name, block};
                if (auto checked = check_property_rule(rule, arena_of(parser), start.source_location()); !checked)
                    return std::unexpected(std::move(checked.error()));
                m_rules.rules.push_back({std::move(rule), location});
            }
            else
                m_rules.rules.push_back({ViewportRule {prelude.vendor_prefix, block}, location});
            return Done {};
        }
        case PreludeKind::Keyframes: {
            KeyframesRule rule {prelude.name, prelude.name_is_string, prelude.vendor_prefix, {}};
            CssRuleList unused;
            RuleParser body(m_sheet, unused, nullptr, BlockMode::Keyframes, false, false);
            // Has to be set before the reader runs, because each keyframe is appended through this
            // pointer.
            body.m_keyframes = &rule.keyframes;
            // Drives the reader directly instead of calling read_body, so a failed keyframe gives
            // neither a warning nor an error, even with error recovery off.
            RuleBodyReader reader(parser, body);
            // A bad keyframe is dropped with its block.
            while (reader.next()) {
            }
            m_rules.rules.push_back({std::move(rule), location});
            return Done {};
        }
        case PreludeKind::Page: {
            PageRule rule;
            rule.selectors = std::move(prelude.tokens);
            CssRuleList unused;
            DeclarationCollector declarations;
            RuleParser body(m_sheet, unused, &declarations, BlockMode::Page, false, false);
            // Routes margin boxes into the rule; without it they would land in the unused list and
            // be lost.
            body.page_margins = &rule.margin_rules;
            if (auto status = body.read_body(parser); !status)
                return std::unexpected(std::move(status.error()));
            rule.declarations = declarations.finish(arena_of(parser));
            m_rules.rules.push_back({std::move(rule), location});
            return Done {};
        }
        case PreludeKind::Media:
        case PreludeKind::Supports:
        case PreludeKind::MozDocument:
        case PreludeKind::Container:
        case PreludeKind::StartingStyle:
        case PreludeKind::Scope:
        case PreludeKind::Layer: {
            // The block form takes one name or none, so "@layer a, b { }" fails while "@layer a,
            // b;" is fine.
            if (prelude.kind == PreludeKind::Layer && prelude.layers.size() > 1)
                return fail_with<Done>(parser.new_error(BasicParseErrorKind::AtRuleBodyInvalid));
            // The nested rules are read before the outer rule is built. If that read fails, the
            // whole group rule goes with it.
            auto rules = read_nested_rules(parser);
            if (!rules)
                return std::unexpected(std::move(rules.error()));
            switch (prelude.kind) {
            case PreludeKind::Media:
                m_rules.rules.push_back({MediaRule {std::move(prelude.media), std::move(*rules)}, location});
                break;
            case PreludeKind::Supports:
                // Dereferenced without a test because read_prelude either fills the condition for
                // this kind or fails. The container condition below relies on the same.
                m_rules.rules.push_back({SupportsRule {std::move(*prelude.supports), std::move(*rules)}, location});
                break;
            case PreludeKind::MozDocument:
                m_rules.rules.push_back({MozDocumentRule {std::move(*rules)}, location});
                break;
            case PreludeKind::Container:
                m_rules.rules.push_back({ContainerRule {prelude.name, std::move(*prelude.container), std::move(*rules)}, location});
                break;
            case PreludeKind::StartingStyle:
                m_rules.rules.push_back({StartingStyleRule {std::move(*rules)}, location});
                break;
            case PreludeKind::Scope:
                m_rules.rules.push_back(
                    {ScopeRule {std::move(prelude.scope_start), std::move(prelude.scope_end), std::move(*rules)}, location});
                break;
            // Only Layer is left here. With no name in the prelude the rule's name keeps its
            // default, which is the anonymous layer.
            default: {
                LayerBlockRule rule;
                if (!prelude.layers.empty())
                    rule.name = std::move(prelude.layers.front());
                rule.rules = std::move(*rules);
                m_rules.rules.push_back({std::move(rule), location});
                break;
            }
            }
            return Done {};
        }
        // Read like a nested style rule, then wrapped in a NestingRule so that it stays distinct
        // from one written without the at-rule.
        case PreludeKind::Nest: {
            StyleRule rule;
            rule.selectors = std::move(prelude.nest);
            DeclarationCollector declarations;
            RuleParser body(m_sheet, rule.rules, &declarations, BlockMode::Rules, false, true);
            if (auto status = body.read_body(parser); !status)
                return std::unexpected(std::move(status.error()));
            rule.declarations = declarations.finish(arena_of(parser));
            m_rules.rules.push_back({NestingRule {std::move(rule)}, location});
            return Done {};
        }
        case PreludeKind::Unknown: {
            // In a page body the at-rule's name is taken as the margin box's name, without a check
            // against a list of known boxes. Its declarations are read as descriptors, so bad ones
            // vanish silently.
            if (m_mode == BlockMode::Page && page_margins) {
                PageMarginRule margin {prelude.name, {}};
                DeclarationCollector block;
                if (auto status = read_descriptors(parser, block); !status)
                    return std::unexpected(std::move(status.error()));
                margin.declarations = block.finish(arena_of(parser));
                page_margins->push_back(std::move(margin));
                return Done {};
            }
            // The body of an unknown rule is kept as raw tokens next to its prelude, so nothing
            // inside it is parsed as rules or declarations.
            auto tokens = TokenList::parse(parser);
            if (!tokens)
                return std::unexpected(std::move(tokens.error()));
            m_rules.rules.push_back({UnknownAtRule {prelude.name, std::move(prelude.tokens), std::move(*tokens)}, location});
            return Done {};
        }
        // These kinds exist only as statements, so a block after them leads to the error below the
        // switch.
        case PreludeKind::Import:
        case PreludeKind::Namespace:
        case PreludeKind::Charset:
        case PreludeKind::CustomMedia:
            break;
        }
        return fail_with<Done>(parser.new_error(BasicParseErrorKind::AtRuleBodyInvalid));
    }

    // Needs a collector, so it may only be reached where allows_declarations holds. A declaration
    // that fails to parse adds nothing to the block.
    Result<Done> parse_declaration(std::string_view name, Parser& parser, const ParserState& start)
    {
        auto declaration = Declaration::parse(name, parser, location_of(m_sheet, start));
        if (!declaration)
            return std::unexpected(std::move(declaration.error()));
        m_declarations->add(*declaration);
        return Done {};
    }

    // The items of this block, with the recovery rules of each block kind.
    Status read_body(Parser& parser)
    {
        // What a bad item does depends on the block. Descriptor blocks skip it silently. With
        // error recovery on, other blocks turn it into a warning and read on. With it off, a block
        // that takes declarations reads to its end and then fails with the first error, while a
        // block of rules alone fails at once.
        RuleBodyReader reader(parser, *this);
        std::optional<ParseError> first_error;
        while (auto item = reader.next()) {
            if (*item)
                continue;
            // Has to come before the next test: a descriptor block also has a collector and would
            // otherwise report or fail on its bad items.
            if (m_mode == BlockMode::Descriptors) // bad descriptors are dropped silently
                continue;
            // Tests the kind of block, not the kind of item, so a bad nested rule in a style rule
            // takes this path too.
            if (allows_declarations()) {
                if (!m_sheet.options.error_recovery) {
                    // Later errors are discarded; the caller gets the earliest one.
                    if (!first_error)
                        first_error = std::move(item->error());
                    continue;
                }
                // Only the bad declaration goes, as a browser reads the block: the ones before
                // it stay.
                m_sheet.warnings.push_back(std::move(item->error()));
                continue;
            }
            if (!m_sheet.options.error_recovery)
                return std::unexpected(std::move(item->error()));
            m_sheet.warnings.push_back(std::move(item->error()));
        }
        if (first_error)
            return std::unexpected(std::move(*first_error));
        return {};
    }

private:
    // Declaration blocks are allocated from the tokenizer's arena, while selector lists use the
    // one in SheetState. The two come from separate places and need not be the same.
    static Allocator arena_of(Parser& parser) { return parser.tokenizer().arena(); }

    // Bad items are skipped in this mode, so the block may come back empty but read_body does not
    // fail.
    Status read_descriptors(Parser& parser, DeclarationCollector& block)
    {
        CssRuleList unused;
        RuleParser body(m_sheet, unused, &block, BlockMode::Descriptors, false, false);
        return body.read_body(parser);
    }

    // A group rule's block; inside a style rule its declarations become a leading "& { }".
    Result<CssRuleList> read_nested_rules(Parser& parser)
    {
        // Inside a style rule, "@media print { color: red; b { } }" yields two rules: "& { color:
        // red }" and then "b". Outside one the collector is withheld, so the declaration counts as
        // an error and the extra rule is never made.
        CssRuleList rules;
        DeclarationCollector declarations;
        // Taken before the body is read, since the "& { }" rule has no start of its own and is
        // placed at the start of the block.
        SourceLocation at = parser.current_location();
        RuleParser body(m_sheet, rules, m_in_style_rule ? &declarations : nullptr, BlockMode::Rules, false, m_in_style_rule);
        if (auto status = body.read_body(parser); !status)
            return std::unexpected(std::move(status.error()));
        if (!declarations.empty()) {
            StyleRule nesting;
            nesting.selectors = SelectorPrelude::nesting_only(m_sheet.arena);
            nesting.declarations = declarations.finish(arena_of(parser));
            // Inserted in front, so the block's own declarations come before its nested rules
            // wherever they were written.
            rules.rules.insert(rules.rules.begin(),
                CssRule {std::move(nesting), {m_sheet.options.source_index, at.line, at.column}});
        }
        return rules;
    }

    Result<AtPrelude> read_prelude(std::string_view name, Parser& parser, const ParserState& start)
    {
        AtRulePrelude prelude;
        prelude.name = name;
        auto is = [&](std::string_view keyword) { return equals_ignoring_ascii_case(name, keyword); };
        // These at-rules are known only at the top level. Elsewhere, outside a page body, they
        // reach the last branch and are kept as unknown rules with a warning.
        if (m_top_level) {
            if (is("import")) {
                // Start, Layers and Imports pass. Once a namespace or any body rule has been seen,
                // an import is refused.
                if (m_sheet.state > TopLevelState::Imports)
                    return fail_with<AtPrelude>(parser.new_custom_error(CustomParseErrorKind::UnexpectedImportRule));
                prelude.kind = PreludeKind::Import;
                auto url = parser.expect_url_or_string();
                if (!url)
                    return std::unexpected(std::move(url.error()));
                prelude.url = *url;
                // The bare keyword and "layer(...)" are different tokens, so each is tried in
                // turn; an attempt that fails leaves the parser where it was.
                if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("layer"); })) {
                    prelude.import_layer = LayerName {};
                } else if (parser.try_parse([](Parser& p) { return p.expect_function_matching("layer"); })) {
                    auto layer = parser.parse_nested_block(
                        [](Parser& block) { return block.parse_entirely(parse_layer_name); });
                    if (!layer)
                        return std::unexpected(std::move(layer.error()));
                    prelude.import_layer = std::move(*layer);
                }
                if (parser.try_parse([](Parser& p) { return p.expect_function_matching("supports"); })) {
                    auto supports = parser.parse_nested_block([](Parser& block) -> Result<SupportsCondition> {
                        // Tried first as a full condition, and the attempt must use up the whole
                        // argument to count. For "supports(display: grid)" it fails, the parser
                        // goes back, and the text is read as a single declaration.
                        if (auto condition = block.try_parse([](Parser& p) { return p.parse_entirely(SupportsCondition::parse); }))
                            return condition;
                        return block.parse_entirely(SupportsCondition::parse_declaration);
                    });
                    if (!supports)
                        return std::unexpected(std::move(supports.error()));
                    prelude.supports = std::move(*supports);
                }
                auto media = MediaList::parse(parser);
                if (!media)
                    return std::unexpected(std::move(media.error()));
                prelude.media = std::move(*media);
                return prelude;
            }
            if (is("namespace")) {
                if (m_sheet.state > TopLevelState::Namespaces)
                    return fail_with<AtPrelude>(parser.new_custom_error(CustomParseErrorKind::UnexpectedNamespaceRule));
                prelude.kind = PreludeKind::Namespace;
                // Cleared because it still holds the at-rule's name; a default namespace has no
                // prefix and must end up with an empty one.
                prelude.name = {};
                if (auto prefix = parser.try_parse([](Parser& p) { return p.expect_ident(); }))
                    prelude.name = *prefix;
                auto url = parser.expect_url_or_string();
                if (!url)
                    return std::unexpected(std::move(url.error()));
                prelude.url = *url;
                return prelude;
            }
            if (is("charset")) {
                // The string must be present, but its value is not kept.
                prelude.kind = PreludeKind::Charset;
                if (auto text = parser.expect_string(); !text)
                    return std::unexpected(std::move(text.error()));
                return prelude;
            }
            if (is("custom-media") || is("property")) {
                prelude.kind = is("property") ? PreludeKind::Property : PreludeKind::CustomMedia;
                auto dashed = parser.expect_ident();
                if (!dashed)
                    return std::unexpected(std::move(dashed.error()));
                // Both kinds take a dashed name: "--narrow" passes, "narrow" is refused with an
                // error placed at the start of the rule.
                if (!dashed->starts_with("--"))
                    return fail_with<AtPrelude>(
                        Parser::unexpected_token_error(Token::make(TokenKind::Ident, *dashed), start.source_location()));
                prelude.name = *dashed;
                if (prelude.kind == PreludeKind::CustomMedia) {
                    // The query is parsed as a media list only to prove that it is valid. The
                    // parser then goes back and takes the same text as tokens, which is the form
                    // the rule stores.
                    auto query = parser.try_parse([](Parser& p) -> Result<TokenList> {
                        ParserState at = p.state();
                        if (auto media = MediaList::parse(p); !media)
                            return std::unexpected(std::move(media.error()));
                        p.reset(at);
                        return TokenList::parse(p);
                    });
                    if (!query)
                        return std::unexpected(std::move(query.error()));
                    prelude.tokens = std::move(*query);
                }
                return prelude;
            }
        }
        // Tested before the names below, so in a page body every at-rule is taken by its name
        // alone, without the unknown-rule warning.
        if (m_mode == BlockMode::Page) {
            // Margin boxes: "@top-left { ... }" and the like.
            prelude.kind = PreludeKind::Unknown;
            return prelude;
        }
        if (is("media")) {
            prelude.kind = PreludeKind::Media;
            auto media = MediaList::parse(parser);
            if (!media)
                return std::unexpected(std::move(media.error()));
            prelude.media = std::move(*media);
        } else if (is("supports")) {
            prelude.kind = PreludeKind::Supports;
            auto condition = SupportsCondition::parse(parser);
            if (!condition)
                return std::unexpected(std::move(condition.error()));
            prelude.supports = std::move(*condition);
        } else if (is("font-face")) {
            // Nothing is read here; anything between the name and the brace is caught by the
            // caller's exhaustion check.
            prelude.kind = PreludeKind::FontFace;
        } else if (is("font-palette-values") || is("counter-style")) {
            prelude.kind = is("counter-style") ? PreludeKind::CounterStyle : PreludeKind::FontPaletteValues;
            // Saved before the name is read, so the error for a palette name without "--" points
            // at the name itself. Counter styles take any identifier.
            SourceLocation at = parser.current_location();
            auto ident = parser.expect_ident();
            if (!ident)
                return std::unexpected(std::move(ident.error()));
            if (prelude.kind == PreludeKind::FontPaletteValues && !ident->starts_with("--"))
                return fail_with<AtPrelude>(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *ident), at));
            prelude.name = *ident;
        } else if (is("viewport") || is("-ms-viewport")) {
            prelude.kind = PreludeKind::Viewport;
            prelude.vendor_prefix = vendor_prefix_of(name);
        } else if (is("keyframes") || is("-webkit-keyframes") || is("-moz-keyframes") || is("-o-keyframes")
            || is("-ms-keyframes")) {
            prelude.kind = PreludeKind::Keyframes;
            prelude.vendor_prefix = vendor_prefix_of(name);
            SourceLocation at = parser.current_location();
            auto token = parser.next();
            if (!token)
                return std::unexpected(std::move(token.error()));
            const Token& named = **token;
            // A quoted name is taken whatever it says, so the string "none" is valid where the
            // bare word is refused. The flag keeps the two forms apart.
            if (named.is(TokenKind::QuotedString)) {
                prelude.name_is_string = true;
            } else if (!named.is(TokenKind::Ident) || equals_ignoring_ascii_case(named.text, "none")
                || equals_ignoring_ascii_case(named.text, "initial") || equals_ignoring_ascii_case(named.text, "inherit")
                || equals_ignoring_ascii_case(named.text, "unset") || equals_ignoring_ascii_case(named.text, "default")) {
                return fail_with<AtPrelude>(Parser::unexpected_token_error(named, at));
            }
            prelude.name = named.text;
        } else if (is("page")) {
            prelude.kind = PreludeKind::Page;
            // Taken as raw tokens and checked for shape only. An empty list passes that check, so
            // the error path can count on a first token to report.
            auto tokens = TokenList::parse(parser);
            if (!tokens)
                return std::unexpected(std::move(tokens.error()));
            // A list that does not read leaves its tokens unread: the first one is unexpected.
            if (!is_page_selector_list(tokens->tokens))
                return fail_with<AtPrelude>(Parser::unexpected_token_error(tokens->tokens.front(), parser.current_location()));
            prelude.tokens = std::move(*tokens);
        } else if (is("-moz-document")) {
            prelude.kind = PreludeKind::MozDocument;
            if (auto function = parser.expect_function_matching("url-prefix"); !function)
                return std::unexpected(std::move(function.error()));
            auto argument = parser.parse_nested_block([](Parser& block) -> Status {
                // Only an empty argument or an empty string is accepted. If no string is found the
                // parser goes back, and anything else in the parentheses then fails the exhaustion
                // check.
                if (auto text = block.try_parse([](Parser& p) { return p.expect_string(); }); text && !text->empty())
                    return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::QuotedString, *text), block.current_location()));
                return block.expect_exhausted();
            });
            if (!argument)
                return std::unexpected(std::move(argument.error()));
        } else if (is("layer")) {
            prelude.kind = PreludeKind::Layer;
            // With no names the list stays empty, which means an anonymous layer for a block and
            // is refused for a statement.
            if (!parser.is_exhausted()) {
                auto names = parser.parse_comma_separated(parse_layer_name);
                if (!names) {
                    if (!names.error().is(BasicParseErrorKind::EndOfInput))
                        return std::unexpected(std::move(names.error()));
                } else {
                    prelude.layers = std::move(*names);
                }
            }
        } else if (is("container")) {
            prelude.kind = PreludeKind::Container;
            // The name is optional, so words that belong to the condition must not be taken for
            // one. In "@container not (width > 300px)" the attempt refuses "not" and goes back,
            // the name is cleared, and the condition parser sees the whole text.
            if (auto container_name = parser.try_parse([](Parser& p) -> Result<std::string_view> {
                    auto ident = p.expect_ident();
                    if (ident
                        && (equals_ignoring_ascii_case(*ident, "not") || equals_ignoring_ascii_case(*ident, "none")
                            || equals_ignoring_ascii_case(*ident, "and") || equals_ignoring_ascii_case(*ident, "or")))
                        return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *ident), p.current_location()));
                    return ident;
                }))
                prelude.name = *container_name;
            else
                prelude.name = {};
            auto condition = parse_query_condition(parser, QueryKind::Container, true);
            if (!condition)
                return std::unexpected(std::move(condition.error()));
            prelude.container = std::move(*condition);
        } else if (is("starting-style")) {
            prelude.kind = PreludeKind::StartingStyle;
        } else if (is("nest") && m_in_style_rule) {
            prelude.kind = PreludeKind::Nest;
            m_sheet.warnings.push_back(parser.new_custom_error(CustomParseErrorKind::DeprecatedNestRule));
            auto selectors = SelectorPrelude::parse(parser, m_sheet.arena, true);
            if (!selectors)
                return std::unexpected(std::move(selectors.error()));
            prelude.nest = *selectors;
        } else if (is("scope")) {
            prelude.kind = PreludeKind::Scope;
            Allocator arena = m_sheet.arena;
            auto read_bound = [arena](Parser& block) { return SelectorPrelude::parse(block, arena, false); };
            // Both bounds are optional and independent: "@scope (.a) to (.b)" sets both, "@scope
            // to (.b)" only the end. Once "to" has been read, the parentheses after it are
            // required.
            if (parser.try_parse([](Parser& p) { return p.expect_parenthesis_block(); })) {
                auto bound = parser.parse_nested_block(read_bound);
                if (!bound)
                    return std::unexpected(std::move(bound.error()));
                prelude.scope_start = std::move(*bound);
            }
            if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("to"); })) {
                if (auto block = parser.expect_parenthesis_block(); !block)
                    return std::unexpected(std::move(block.error()));
                auto bound = parser.parse_nested_block(read_bound);
                if (!bound)
                    return std::unexpected(std::move(bound.error()));
                prelude.scope_end = std::move(*bound);
            }
        } else {
            // An unknown rule is kept, not dropped: it gives a warning and its prelude is stored
            // as tokens. Returning from here also skips the style-rule check below, so unknown
            // at-rules survive inside style rules.
            prelude.kind = PreludeKind::Unknown;
            ParseError unknown = parser.new_error(BasicParseErrorKind::AtRuleInvalid);
            unknown.kind.name = name;
            m_sheet.warnings.push_back(unknown);
            auto tokens = TokenList::parse(parser);
            if (!tokens)
                return std::unexpected(std::move(tokens.error()));
            prelude.tokens = std::move(*tokens);
            return prelude;
        }
        // Inside a style rule only grouping rules and @nest may appear. Others that were
        // recognised, such as @font-face or @keyframes, are refused here, after their prelude has
        // been read.
        if (m_in_style_rule) {
            switch (prelude.kind) {
            case PreludeKind::Media:
            case PreludeKind::Supports:
            case PreludeKind::MozDocument:
            case PreludeKind::Layer:
            case PreludeKind::Container:
            case PreludeKind::StartingStyle:
            case PreludeKind::Nest:
            case PreludeKind::Scope:
                break;
            default: {
                ParseError error = parser.new_error(BasicParseErrorKind::AtRuleInvalid);
                error.kind.name = name;
                return std::unexpected(error);
            }
            }
        }
        return prelude;
    }

    SheetState& m_sheet;
    CssRuleList& m_rules;
    DeclarationCollector* m_declarations;
    // Non-null only in the parser of a @keyframes body, where it points at the list of the rule
    // being built.
    std::vector<Keyframe>* m_keyframes = nullptr;
    BlockMode m_mode;
    bool m_top_level;
    // True for a style rule's body and passed on to group rules inside it, so a declaration in an
    // @media nested at any depth still has a selector to belong to.
    bool m_in_style_rule;
};

// The outermost level reports the rule grammar's own kinds.
ParseError converted(ParseError error)
{
    // Custom kinds pass through unchanged. Only the top-level loop calls this, so warnings
    // recorded inside nested blocks keep their basic kinds.
    if (error.kind.is_custom)
        return error;
    // Starts as a copy, so a kind with no case below would come through as it was. The cases
    // replace it and copy over only the detail that belongs to them: the token or the name.
    ParseErrorKind kind = error.kind;
    switch (error.kind.basic) {
    case BasicParseErrorKind::UnexpectedToken:
        kind = ParseErrorKind::of(CustomParseErrorKind::UnexpectedToken);
        kind.token = error.kind.token;
        break;
    case BasicParseErrorKind::EndOfInput:
        kind = ParseErrorKind::of(CustomParseErrorKind::EndOfInput);
        break;
    case BasicParseErrorKind::AtRuleInvalid:
        kind = ParseErrorKind::of(CustomParseErrorKind::UnknownAtRule);
        kind.name = error.kind.name;
        break;
    case BasicParseErrorKind::AtRuleBodyInvalid:
        kind = ParseErrorKind::of(CustomParseErrorKind::AtRuleBodyInvalid);
        break;
    case BasicParseErrorKind::QualifiedRuleInvalid:
        kind = ParseErrorKind::of(CustomParseErrorKind::QualifiedRuleInvalid);
        break;
    }
    return {kind, error.location};
}

}

// Ignores case and looks only at the start of the name: "-WebKit-keyframes" gives webkit, while
// "keyframes" and unlisted prefixes give none.
VendorPrefix vendor_prefix_of(std::string_view name)
{
    if (starts_with_ignoring_ascii_case(name, "-webkit-"))
        return VendorPrefix::webkit;
    if (starts_with_ignoring_ascii_case(name, "-moz-"))
        return VendorPrefix::moz;
    if (starts_with_ignoring_ascii_case(name, "-o-"))
        return VendorPrefix::o;
    if (starts_with_ignoring_ascii_case(name, "-ms-"))
        return VendorPrefix::ms;
    return VendorPrefix::none;
}

// Reads declarations with no rule around them. Page mode fits because it takes declarations, bars
// style rules and still follows the error recovery option, which Descriptors mode would ignore.
// With no margin list set, at-rules end up in the unused list and are dropped.
Result<DeclarationBlock> parse_declaration_list(Parser& parser, const SheetParseOptions& options)
{
    // Local, so with error recovery on, bad declarations are left out and the caller is not told
    // of them.
    std::vector<ParseError> warnings;
    // The arena is left empty because it serves selector lists, and no selector is parsed in this
    // mode.
    SheetState sheet {options, {}, warnings};
    DeclarationCollector block;
    CssRuleList unused;
    RuleParser body(sheet, unused, &block, BlockMode::Page, false, false);
    if (auto status = body.read_body(parser); !status)
        return std::unexpected(std::move(status.error()));
    return block.finish(parser.tokenizer().arena());
}

Result<SheetParseResult> parse_rule_list(Parser& parser, const SheetParseOptions& options, Allocator arena)
{
    // The sheet state and the top parser hold references into this object, so it has to stay in
    // place until reading ends.
    SheetParseResult result;
    SheetState sheet {options, arena, result.warnings};
    // Set up before any rule is read, because local names are reported through the hook while
    // parsing goes on.
    if (options.css_module_names) {
        parser.css_modules = true;
        parser.css_module_dashed_idents = options.css_module_names->dashed_idents();
        parser.record_local_name = CssModuleNames::record_hook;
        parser.local_name_listener = options.css_module_names;
    }
    // License comments before the first rule.
    for (;;) {
        // Saved each round, so the first token that is neither a comment nor white space can be
        // put back and the rule reader starts on it.
        ParserState before = parser.state();
        auto token = parser.next_including_whitespace_and_comments();
        if (!token)
            break;
        if ((*token)->is(TokenKind::Comment)) {
            if ((*token)->text.starts_with('!'))
                result.license_comments.push_back((*token)->text);
            continue;
        }
        if (!(*token)->is(TokenKind::WhiteSpace)) {
            parser.reset(before);
            break;
        }
    }
    // The top-level list is the longest: growing it by doubling moves every rule again and touches
    // twice its size. Room for a rule per 96 bytes of sheet (sheets run 90-120 per rule) is
    // reserved up front; pages not written are never touched.
    result.rules.rules.reserve(std::min<size_t>(parser.tokenizer().input().size() / 96, size_t(1) << 20));
    // No collector at this level, so declarations are not allowed here, and this is the only
    // parser whose top-level flag is set. Only it can therefore accept imports and namespaces.
    RuleParser top(sheet, result.rules, nullptr, BlockMode::Rules, true, false);
    RuleListReader reader(parser, top, true);
    while (auto item = reader.next()) {
        if (*item)
            continue;
        // Without recovery the first failed rule ends the parse and the rules read so far are
        // given up. With it, only that rule is lost and its error becomes a warning.
        if (!options.error_recovery)
            return std::unexpected(converted(std::move(item->error())));
        result.warnings.push_back(converted(std::move(item->error())));
    }
    // Asked for after the loop, when the tokenizer has gone through the whole sheet.
    result.source_map_url = parser.tokenizer().source_map_url();
    return result;
}

}
