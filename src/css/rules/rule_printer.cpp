// The rule-list printer.

#include "css/rules/rule_printer.h"

#include <utility>
#include <vector>

#include "css/rules/media_query.h"

#include "css/selectors/selector_targets.h"
#include "css/serialize.h"
#include "css/values/value_printers.h"

namespace kiv::css {

// Makes the enclosing function return the first failed status, so every function using it must
// return a PrintStatus. The expression is evaluated once, and the do/while wrapper lets the macro
// stand as the single statement of an unbraced if. State that has to be reset even on failure
// can't sit behind it: write() for style rules checks its status by hand for that reason.
#define KIV_RULES_TRY(expression)                                                                            \
    do {                                                                                                     \
        if (auto status_ = (expression); !status_)                                                          \
            return status_;                                                                                 \
    } while (0)

namespace {

// Walks a rule list recursively and writes it as CSS. list() separates the rules and dispatches
// each to the write() overload for its type; overloads for rules with a body come back to list()
// through block() or write_copy(). The convention throughout is that a line break is written
// before an item, never after it, so whoever starts a list or declaration run must already have
// opened the block. Indentation, nesting flags, selector context and current prefix are members
// that callers save and restore around the recursion.
class RuleWriter {
public:
    RuleWriter(Printer& printer, const Targets& targets, const CountingSink& sink)
        : m_sink(sink)
        , m_printer(printer)
        , m_targets(targets)
        , m_compile_nesting(should_lower_nesting(targets))
    {
    }

    // Writes the rules with separators between them only: nothing before the first or after the
    // last, so the caller places the line breaks around the list. It serves the top level, group
    // bodies and nested rules alike.
    PrintStatus list(const CssRuleList& list)
    {
        // Tracks the last rule that was not ignored, so an IgnoredRule leaves no blank line
        // behind, even at the start of the list.
        const CssRule* previous = nullptr;
        for (const CssRule& rule : list.rules) {
            if (std::holds_alternative<IgnoredRule>(rule.value))
                continue;
            if (previous && !m_printer.minify) {
                // Two adjacent statements such as @import and @namespace sit on consecutive lines;
                // any other pair gets a blank line between. The blank line comes from the
                // printer's own newline(), which skips the indentation and so leaves no trailing
                // spaces.
                if (!(is_statement(*previous) && is_statement(rule)))
                    KIV_RULES_TRY(m_printer.newline());
                KIV_RULES_TRY(newline());
            }
            // Overload resolution picks the writer, so a new alternative in the rule variant needs
            // its own write() here.
            KIV_RULES_TRY(std::visit([&](const auto& value) { return write(value); }, rule.value));
            previous = &rule;
        }
        return {};
    }

private:
    static bool is_statement(const CssRule& rule)
    {
        return std::holds_alternative<ImportRule>(rule.value) || std::holds_alternative<NamespaceRule>(rule.value)
            || std::holds_alternative<LayerStatementRule>(rule.value);
    }

    // Breaks the line and indents to the current depth; minified it writes nothing, so callers
    // need no check of their own. Calling m_printer.newline() first and then this gives a blank
    // line.
    PrintStatus newline()
    {
        if (m_printer.minify)
            return {};
        KIV_RULES_TRY(m_printer.newline());
        for (uint32_t i = 0; i < m_indent; i++)
            KIV_RULES_TRY(m_printer.write_char(' '));
        return {};
    }

    // Writes the brace and deepens the indent but does not break the line: declarations() starts
    // each of its lines itself, while callers that go on with a list must call newline() first.
    PrintStatus open_block()
    {
        KIV_RULES_TRY(m_printer.whitespace());
        KIV_RULES_TRY(m_printer.write_char('{'));
        m_indent += 2;
        return {};
    }

    PrintStatus close_block()
    {
        // The indent has to drop before the line break so that "}" lines up with the start of its
        // rule rather than with the body.
        m_indent -= 2;
        KIV_RULES_TRY(newline());
        return m_printer.write_char('}');
    }

    // Body of a group rule such as @media or @supports. The group flag takes over the old value of
    // m_in_style, so it is true just when this group sits directly in a natively printed style
    // rule; m_in_style is then cleared because the rules inside belong to the group. Both are put
    // back for the siblings that follow.
    PrintStatus block(const CssRuleList& rules)
    {
        KIV_RULES_TRY(open_block());
        KIV_RULES_TRY(newline());
        bool saved_group = std::exchange(m_in_group_of_style, m_in_style);
        bool saved_style = std::exchange(m_in_style, false);
        KIV_RULES_TRY(list(rules));
        m_in_group_of_style = saved_group;
        m_in_style = saved_style;
        return close_block();
    }

    // "name: value;" lines; minified, the last one has no ";" unless rules follow.
    PrintStatus declarations(const DeclarationSpan& normal, const DeclarationSpan& important, bool more_follow)
    {
        // Both groups are counted together so that the last declaration overall is recognised.
        // Minified with two normal and one important declaration, ";" follows the first two; at
        // the third, written is 3 and equals total, so it is left off unless more_follow is set.
        size_t total = normal.size() + important.size();
        size_t written = 0;
        for (const DeclarationSpan* group : {&normal, &important}) {
            for (const Declaration& declaration : *group) {
                KIV_RULES_TRY(newline());
                KIV_RULES_TRY(declaration.to_css(m_printer, m_targets));
                written++;
                if (!m_printer.minify || written < total || more_follow)
                    KIV_RULES_TRY(m_printer.write_char(';'));
            }
        }
        return {};
    }

    PrintStatus declaration_block(const DeclarationBlock& block)
    {
        KIV_RULES_TRY(open_block());
        if (block.empty())
            KIV_RULES_TRY(newline());
        KIV_RULES_TRY(declarations(block.normal, block.important, false));
        return close_block();
    }

    // Each part is serialized as an identifier on its own and the dots are added between, so parts
    // "base" and "reset" give base.reset, while a dot inside a part cannot pass for a separator.
    PrintStatus layer_name(const LayerName& name)
    {
        for (size_t i = 0; i < name.parts.size(); i++) {
            if (i > 0)
                KIV_RULES_TRY(m_printer.write_char('.'));
            KIV_RULES_TRY(serialize_identifier(name.parts[i], m_printer));
        }
        return {};
    }

    // Tells whether a quoted @keyframes name may lose its quotes. It must have the form of an
    // identifier that needs no escapes and must not be a reserved word, since a keyword like none
    // is valid as a name only when quoted.
    static bool is_plain_keyframes_name(std::string_view name)
    {
        if (name.empty())
            return false;
        for (std::string_view reserved : {"none", "initial", "inherit", "unset", "default", "revert", "revert-layer"}) {
            if (equals_ignoring_ascii_case(name, reserved))
                return false;
        }
        // Setting bit 0x20 folds ASCII capitals to lower case, so 'A' (0x41) tests as 'a' (0x61).
        // Bytes from 0x80 up belong to non-ASCII characters in UTF-8, which identifiers allow
        // anywhere.
        auto starts_name = [](unsigned char c) { return c == '_' || c >= 0x80 || (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
        // One leading hyphen is skipped, and a name start or a second hyphen must follow: "-a" and
        // "--a" pass, while "-" and "-1a" keep their quotes.
        size_t i = name[0] == '-' ? 1 : 0;
        if (i >= name.size() || !(starts_name(name[i]) || (i == 1 && name[i] == '-')))
            return false;
        for (unsigned char c : name) {
            if (!starts_name(c) && c != '-' && !(c >= '0' && c <= '9'))
                return false;
        }
        return true;
    }

    // A rule whose only selector is "&" inside a group rule stands for the group's own
    // declarations, and prints as them.
    static bool is_bare_nesting(const StyleRule& rule)
    {
        return rule.selectors.is_nesting_only() && rule.rules.rules.empty();
    }

    // One copy per vendor prefix the rule carries (webkit, moz, ms, o, then none), a blank line
    // apart; a rule without prefixes prints once.
    PrintStatus write(const StyleRule& rule)
    {
        if (rule.vendor_prefix == VendorPrefix::empty)
            return write_copy(rule);
        static constexpr VendorPrefix order[] = {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none};
        bool wrote = false;
        for (VendorPrefix prefix : order) {
            if (!contains(rule.vendor_prefix, prefix))
                continue;
            if (wrote && !m_printer.minify) {
                KIV_RULES_TRY(m_printer.newline());
                KIV_RULES_TRY(newline());
            }
            // Position and count are taken after the separator, so they measure only what the copy
            // itself writes.
            uint32_t line = m_printer.line(), column = m_printer.column();
            size_t before = m_sink.count;
            m_prefix = prefix;
            auto status = write_copy(rule);
            // Reset before the status is checked, so the prefix does not stay set when the copy
            // fails.
            m_prefix = VendorPrefix::empty;
            if (!status)
                return status;
            if (wrote) {
                // Only copies after the first count as expansion. With prefixed rules inside
                // prefixed rules, the inner output counts again at each outer level, so the total
                // grows quickly with depth.
                m_expansion += m_sink.count - before;
                // Deeply nested prefixed rules must not multiply the output without bound.
                if (m_expansion > max_prefix_expansion)
                    return m_printer.fail(PrinterErrorKind::MaximumVendorPrefixExpansion);
            }
            // A copy may write nothing, for example when its only nested rules are ignored and
            // nesting is compiled. Comparing the printer's position detects that, so no blank line
            // is added for an empty copy.
            wrote = wrote || line != m_printer.line() || column != m_printer.column();
        }
        return {};
    }

    // Writes one copy of a style rule in one of three forms: bare declarations for "&" in a group,
    // a block with its nested rules inside, or, with nesting compiled, the rule's own block
    // followed by the nested rules as siblings.
    PrintStatus write_copy(const StyleRule& rule)
    {
        // With native nesting, .a { @media print { & { color: red } } } prints "color: red"
        // directly inside the @media block. When nesting is compiled a selector is needed there,
        // so this form is not used.
        if (m_in_group_of_style && !m_compile_nesting && is_bare_nesting(rule)) {
            size_t total = rule.declarations.size();
            size_t index = 0;
            for (const DeclarationSpan* group : {&rule.declarations.normal, &rule.declarations.important}) {
                for (const Declaration& declaration : *group) {
                    // The first declaration needs no line break, because the caller has already
                    // moved to its line.
                    if (index++ > 0)
                        KIV_RULES_TRY(newline());
                    KIV_RULES_TRY(declaration.to_css(m_printer, m_targets));
                    if (!m_printer.minify || index < total)
                        KIV_RULES_TRY(m_printer.write_char(';'));
                }
            }
            return {};
        }
        bool has_rules = !rule.rules.rules.empty();
        // Without nested rules there is nothing to compile, so such a rule takes the native path
        // whatever the targets are.
        bool native = !has_rules || !m_compile_nesting;
        bool has_declarations = !rule.declarations.empty();
        // When nesting is compiled, a rule with nested rules but no declarations of its own would
        // print as an empty block, so its selector and braces are skipped.
        if (native || has_declarations) {
            KIV_RULES_TRY(selectors(rule.selectors));
            KIV_RULES_TRY(open_block());
            // The last argument keeps the final ";" when nested rules follow in the same block. In
            // the compiled form the block closes right after the declarations, so the ";" can go
            // when minified.
            KIV_RULES_TRY(declarations(rule.declarations.normal, rule.declarations.important, native && has_rules));
        }
        // Links this rule's selectors to those of the enclosing rules. It lives on the stack, and
        // m_context points to it only while list() below runs.
        StyleContext context {rule.selectors.list, m_context};
        if (native) {
            if (has_rules) {
                // A blank line separates the declarations from the first nested rule; without
                // declarations the first nested rule goes directly on the line after "{".
                if (!m_printer.minify && has_declarations)
                    KIV_RULES_TRY(m_printer.newline());
                KIV_RULES_TRY(newline());
                bool saved = std::exchange(m_in_style, true);
                KIV_RULES_TRY(list(rule.rules));
                m_in_style = saved;
            }
            return close_block();
        }
        if (has_declarations) {
            KIV_RULES_TRY(close_block());
            if (!m_printer.minify) {
                // list() writes nothing before its first rule, so the gap between the closed block
                // and the first nested rule is made here.
                KIV_RULES_TRY(m_printer.newline());
                KIV_RULES_TRY(newline());
            }
        }
        // Compiled nesting: the nested rules follow at this level, "&" standing for this rule.
        const StyleContext* saved_context = std::exchange(m_context, &context);
        KIV_RULES_TRY(list(rule.rules));
        m_context = saved_context;
        return {};
    }

    // Passes the context only when nesting is compiled, so that "&" can be resolved against the
    // enclosing rules. With a null context the selectors are printed for native nesting, where the
    // enclosing block supplies the parent.
    PrintStatus selectors(const SelectorPrelude& prelude)
    {
        return prelude.to_css(m_printer, m_compile_nesting ? m_context : nullptr, m_prefix);
    }

    PrintStatus write(const MediaRule& rule)
    {
        // Minified, a query that always matches is dropped and its rules join the surrounding
        // list. They go through list() rather than block(), so the flags and the indent stay those
        // of the enclosing level.
        if (m_printer.minify && rule.query.always_matches())
            return list(rule.rules);
        KIV_RULES_TRY(m_printer.write_str("@media "));
        KIV_RULES_TRY(rule.query.to_css(m_printer, m_targets));
        return block(rule.rules);
    }

    // The parts go out in the order the @import grammar demands: URL, layer, supports, then media
    // queries.
    PrintStatus write(const ImportRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@import "));
        KIV_RULES_TRY(serialize_string(rule.url, m_printer));
        if (rule.layer) {
            // A layer that is present but has no name parts is an anonymous layer, written as the
            // bare keyword; no layer at all writes nothing.
            if (rule.layer->parts.empty()) {
                KIV_RULES_TRY(m_printer.write_str(" layer"));
            } else {
                KIV_RULES_TRY(m_printer.write_str(" layer("));
                KIV_RULES_TRY(layer_name(*rule.layer));
                KIV_RULES_TRY(m_printer.write_char(')'));
            }
        }
        if (rule.supports) {
            KIV_RULES_TRY(m_printer.write_str(" supports"));
            // A lone declaration condition brings its own parentheses, as write() for @supports
            // also relies on, so adding another pair would double them. Other kinds need the pair
            // that supports() requires.
            bool bare = rule.supports->kind == SupportsCondition::Kind::Declaration;
            if (!bare)
                KIV_RULES_TRY(m_printer.write_char('('));
            KIV_RULES_TRY(rule.supports->to_css(m_printer));
            if (!bare)
                KIV_RULES_TRY(m_printer.write_char(')'));
        }
        if (!rule.media.queries.empty()) {
            KIV_RULES_TRY(m_printer.write_char(' '));
            KIV_RULES_TRY(rule.media.to_css(m_printer, m_targets));
        }
        return m_printer.write_char(';');
    }

    // One copy per prefix in the rule's set, in the order of style rules' copies.
    PrintStatus write(const KeyframesRule& rule)
    {
        static constexpr VendorPrefix order[] = {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none};
        bool wrote = false;
        for (VendorPrefix prefix : order) {
            if (!contains(rule.vendor_prefix, prefix))
                continue;
            if (wrote && !m_printer.minify) {
                KIV_RULES_TRY(m_printer.newline());
                KIV_RULES_TRY(newline());
            }
            KIV_RULES_TRY(write_keyframes(rule, prefix));
            wrote = true;
        }
        return {};
    }

    PrintStatus write_keyframes(const KeyframesRule& rule, VendorPrefix prefix)
    {
        KIV_RULES_TRY(m_printer.write_char('@'));
        KIV_RULES_TRY(m_printer.write_str(vendor_prefix_text(prefix)));
        KIV_RULES_TRY(m_printer.write_str("keyframes "));
        // A quoted name that is a plain identifier prints without its quotes.
        bool quoted = rule.name_is_string && !is_plain_keyframes_name(rule.name);
        KIV_RULES_TRY(quoted ? serialize_string(rule.name, m_printer) : serialize_identifier(rule.name, m_printer));
        KIV_RULES_TRY(open_block());
        for (size_t i = 0; i < rule.keyframes.size(); i++) {
            const Keyframe& keyframe = rule.keyframes[i];
            KIV_RULES_TRY(newline());
            for (size_t j = 0; j < keyframe.selectors.size(); j++) {
                if (j > 0)
                    KIV_RULES_TRY(m_printer.delim(',', false));
                KIV_RULES_TRY(keyframe_selector(keyframe.selectors[j]));
            }
            KIV_RULES_TRY(declaration_block(keyframe.declarations));
            // A blank line goes between keyframes but not after the last, where close_block()
            // breaks the line.
            if (!m_printer.minify && i + 1 < rule.keyframes.size())
                KIV_RULES_TRY(m_printer.newline());
        }
        return close_block();
    }

    // Writes the shortest equal form when minified: "0%" for from, and "to" for 100%. Percentages
    // are held as fractions, so 0.5 is written as 50%, and 1.0 matches the "to" case.
    PrintStatus keyframe_selector(const KeyframeSelector& selector)
    {
        switch (selector.kind) {
        case KeyframeSelector::Kind::From:
            return m_printer.write_str(m_printer.minify ? "0%" : "from");
        case KeyframeSelector::Kind::To:
            return m_printer.write_str("to");
        case KeyframeSelector::Kind::Percentage:
            if (selector.percentage == 1.0f && m_printer.minify)
                return m_printer.write_str("to");
            break;
        }
        KIV_RULES_TRY(write_css_number(selector.percentage * 100.0f, m_printer));
        return m_printer.write_char('%');
    }

    // Body for rules whose descriptors come as a single list; the important group is passed as
    // empty.
    PrintStatus descriptors(const DeclarationSpan& list)
    {
        KIV_RULES_TRY(open_block());
        KIV_RULES_TRY(declarations(list, {}, false));
        return close_block();
    }

    PrintStatus write(const FontFaceRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@font-face"));
        // The laid-out descriptors are an alternative for readable output only; minified output,
        // or a rule without them, uses the plain ones.
        return descriptors(!m_printer.minify && !rule.laid_out.empty() ? rule.laid_out : rule.descriptors);
    }

    PrintStatus write(const FontPaletteValuesRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@font-palette-values "));
        KIV_RULES_TRY(serialize_identifier(rule.name, m_printer));
        return descriptors(rule.descriptors);
    }

    PrintStatus write(const PageRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@page"));
        if (!rule.selectors.empty()) {
            // ":first" needs no space before it; a page name does.
            if (!m_printer.minify || !rule.selectors.tokens.front().is(TokenKind::Colon))
                KIV_RULES_TRY(m_printer.write_char(' '));
            for (const Token& token : rule.selectors.tokens) {
                // Original spacing and comments are dropped, and the comma's spacing is left to
                // delim(), so the output does not depend on how the selector list was typed.
                if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment))
                    continue;
                KIV_RULES_TRY(token.is(TokenKind::Comma) ? m_printer.delim(',', false) : print_token(token, m_printer));
            }
        }
        KIV_RULES_TRY(open_block());
        // Margin rules share the block with the declarations, so the last declaration must keep
        // its ";" even when minified, as in "margin:0;@top-left{".
        bool margins = !rule.margin_rules.empty();
        KIV_RULES_TRY(declarations(rule.declarations.normal, rule.declarations.important, margins));
        for (const PageMarginRule& margin : rule.margin_rules) {
            if (!m_printer.minify && !rule.declarations.empty())
                KIV_RULES_TRY(m_printer.newline());
            KIV_RULES_TRY(newline());
            KIV_RULES_TRY(m_printer.write_char('@'));
            KIV_RULES_TRY(serialize_identifier(margin.name, m_printer));
            KIV_RULES_TRY(declaration_block(margin.declarations));
        }
        return close_block();
    }

    PrintStatus write(const SupportsRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@supports "));
        KIV_RULES_TRY(rule.condition.to_css(m_printer));
        return block(rule.rules);
    }

    PrintStatus write(const CounterStyleRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@counter-style "));
        KIV_RULES_TRY(serialize_identifier(rule.name, m_printer));
        return declaration_block(rule.declarations);
    }

    PrintStatus write(const NamespaceRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@namespace "));
        if (!rule.prefix.empty()) {
            KIV_RULES_TRY(serialize_identifier(rule.prefix, m_printer));
            KIV_RULES_TRY(m_printer.write_char(' '));
        }
        KIV_RULES_TRY(serialize_string(rule.url, m_printer));
        return m_printer.write_char(';');
    }

    // The condition is fixed text; only the nested rules are taken from the rule.
    PrintStatus write(const MozDocumentRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@-moz-document url-prefix()"));
        return block(rule.rules);
    }

    PrintStatus write(const NestingRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@nest "));
        return write(rule.style);
    }

    PrintStatus write(const ViewportRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_char('@'));
        KIV_RULES_TRY(m_printer.write_str(vendor_prefix_text(rule.vendor_prefix)));
        KIV_RULES_TRY(m_printer.write_str("viewport"));
        return declaration_block(rule.declarations);
    }

    PrintStatus write(const CustomMediaRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@custom-media "));
        KIV_RULES_TRY(serialize_identifier(rule.name, m_printer));
        KIV_RULES_TRY(m_printer.write_char(' '));
        KIV_RULES_TRY(rule.query.to_css(m_printer));
        return m_printer.write_char(';');
    }

    PrintStatus write(const LayerStatementRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@layer "));
        for (size_t i = 0; i < rule.names.size(); i++) {
            if (i > 0)
                KIV_RULES_TRY(m_printer.delim(',', false));
            KIV_RULES_TRY(layer_name(rule.names[i]));
        }
        return m_printer.write_char(';');
    }

    PrintStatus write(const LayerBlockRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@layer"));
        // An unnamed layer block prints as "@layer" alone, with the space before the name written
        // only when there is one.
        if (rule.name) {
            KIV_RULES_TRY(m_printer.write_char(' '));
            KIV_RULES_TRY(layer_name(*rule.name));
        }
        return block(rule.rules);
    }

    PrintStatus write(const PropertyRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@property "));
        KIV_RULES_TRY(serialize_identifier(rule.name, m_printer));
        // True when the initial value holds an "x" resolution that the targets cannot read. If
        // neither this nor the laid-out form applies, the descriptors print unchanged and no
        // copies are made.
        const bool dppx = rule.x_resolution && !reads_x_resolution(m_targets);
        const bool laid_out = !m_printer.minify && !rule.laid_out_syntax.empty();
        if (!dppx && !laid_out)
            return declaration_block(rule.descriptors);
        // The same descriptors with their laid-out forms, and the initial value's "x"
        // resolutions written "dppx" for targets that lack "x".
        std::vector<std::vector<Token>> held;
        // Copies the declarations into `out` and edits the copies, leaving the rule itself as it
        // was. The returned span points into `out`, which is why both vectors are declared in the
        // enclosing function.
        auto rewrite = [&](const DeclarationSpan& span, std::vector<Declaration>& out) {
            out.assign(span.begin(), span.end());
            for (Declaration& declaration : out) {
                if (laid_out && equals_ignoring_ascii_case(declaration.name, "syntax"))
                    declaration.value = rule.laid_out_syntax;
                if (!equals_ignoring_ascii_case(declaration.name, "initial-value"))
                    continue;
                // The laid-out value has to be put in before the units are changed, because the
                // copy below is taken from whatever value the declaration holds by then. A value
                // of 2x thus becomes 2dppx in either form.
                if (laid_out && !rule.laid_out_initial.empty())
                    declaration.value = rule.laid_out_initial;
                if (!dppx)
                    continue;
                std::vector<Token>& tokens = held.emplace_back(declaration.value.tokens.begin(), declaration.value.tokens.end());
                for (Token& token : tokens) {
                    if (token.is(TokenKind::Dimension) && token.text == "x")
                        token.text = "dppx";
                }
                declaration.value.tokens = TokenSpan {tokens.data(), uint32_t(tokens.size())};
            }
            return DeclarationSpan {out.data(), uint32_t(out.size())};
        };
        std::vector<Declaration> normal, important;
        DeclarationBlock block = rule.descriptors;
        block.normal = rewrite(rule.descriptors.normal, normal);
        block.important = rewrite(rule.descriptors.important, important);
        return declaration_block(block);
    }

    PrintStatus write(const ContainerRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@container "));
        if (!rule.name.empty()) {
            KIV_RULES_TRY(serialize_identifier(rule.name, m_printer));
            KIV_RULES_TRY(m_printer.write_char(' '));
        }
        // Container conditions print as written: the lowered forms are for media queries.
        Targets as_written = m_targets;
        as_written.exclude |= media_interval_syntax_flag | feature_flags::media_range_syntax | feature_flags::custom_media_queries;
        KIV_RULES_TRY(rule.condition.to_css(m_printer, as_written));
        return block(rule.rules);
    }

    // Opens its block by hand instead of calling block(): whitespace() has already been written
    // after "@scope" or a closing parenthesis, and open_block() would write it again. The nesting
    // flags therefore keep the values of the enclosing level.
    PrintStatus write(const ScopeRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@scope"));
        KIV_RULES_TRY(m_printer.whitespace());
        if (rule.start) {
            KIV_RULES_TRY(m_printer.write_char('('));
            KIV_RULES_TRY(rule.start->to_css(m_printer, nullptr));
            KIV_RULES_TRY(m_printer.write_char(')'));
            KIV_RULES_TRY(m_printer.whitespace());
        }
        if (rule.end) {
            // Minified, whitespace() leaves nothing before the keyword, so an explicit space keeps
            // "@scope" and "to" from running together when there is no start selector.
            if (m_printer.minify)
                KIV_RULES_TRY(m_printer.write_char(' '));
            KIV_RULES_TRY(m_printer.write_str("to ("));
            KIV_RULES_TRY(rule.end->to_css(m_printer, nullptr));
            KIV_RULES_TRY(m_printer.write_char(')'));
            KIV_RULES_TRY(m_printer.whitespace());
        }
        KIV_RULES_TRY(m_printer.write_char('{'));
        m_indent += 2;
        KIV_RULES_TRY(newline());
        KIV_RULES_TRY(list(rule.rules));
        return close_block();
    }

    PrintStatus write(const StartingStyleRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_str("@starting-style"));
        return block(rule.rules);
    }

    PrintStatus write(const IgnoredRule&) { return {}; }

    PrintStatus write(const UnknownAtRule& rule)
    {
        KIV_RULES_TRY(m_printer.write_char('@'));
        KIV_RULES_TRY(serialize_identifier(rule.name, m_printer));
        if (!rule.prelude.empty()) {
            KIV_RULES_TRY(m_printer.write_char(' '));
            KIV_RULES_TRY(rule.prelude.to_css(m_printer));
        }
        // A rule without a block is a statement and ends with ";". An empty block still counts as
        // a block and prints its braces.
        if (!rule.block)
            return m_printer.write_char(';');
        KIV_RULES_TRY(open_block());
        KIV_RULES_TRY(newline());
        KIV_RULES_TRY(rule.block->to_css(m_printer, m_targets));
        return close_block();
    }

    // Upper limit on m_expansion, 64 × 1,048,576 = 67,108,864 in the units of the sink's count.
    // Copies multiply with depth: three prefixes at each of ten nested levels would already give
    // 3^10 = 59,049 copies of the innermost rule.
    static constexpr size_t max_prefix_expansion = size_t(64) << 20;
    // The count is read before and after each prefixed copy to measure it, so this has to be the
    // sink that the printer's output passes through.
    const CountingSink& m_sink;
    Printer& m_printer;
    const Targets& m_targets;
    // The prefix the current copy of a rule prints for; empty when it has one copy.
    VendorPrefix m_prefix = VendorPrefix::empty;
    // Runs over the whole print and is not reset between rules, so many small expansions add up to
    // the same limit as one large one.
    size_t m_expansion = 0;
    // Fixed at construction from the targets, so one print never mixes native and compiled
    // nesting.
    const bool m_compile_nesting;
    uint32_t m_indent = 0;
    // The list being printed is a style rule's nested rules / a group rule's inside one.
    bool m_in_style = false;
    bool m_in_group_of_style = false;
    // The enclosing style rules' selectors, innermost first.
    const StyleContext* m_context = nullptr;
};

}

// Uses a fresh writer for each call, so indent, selector context and expansion count start from
// zero. The printer, targets and sink are held by reference and need to live only until the call
// returns.
PrintStatus print_rule_list(const CssRuleList& rules, Printer& printer, const Targets& targets, const CountingSink& sink)
{
    RuleWriter writer(printer, targets, sink);
    return writer.list(rules);
}

}
