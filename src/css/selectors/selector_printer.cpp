// Selector printing: one walk over the compounds in source order for both forms; the output form
// adds the nesting substitution, relative selectors, :is() unwrapping and minified attribute values.

#include "css/selectors/selector_printer.h"

#include <string>

#include "css/selectors/an_plus_b.h"
#include "css/selectors/pseudo_tables.h"
#include "css/serialize.h"

namespace kiv::css {

namespace {

using Kind = SelectorComponent::Kind;

// Gives back a failed status from the function it stands in. Inside a lambda, that means from the
// lambda, so the walk in Writer::selector() has to collect the result itself. The do/while(0)
// makes it one statement, which lets it sit in an unbraced if with an else after it, as tokens()
// does.
#define TRY(expression)                         \
    do {                                        \
        if (auto status = (expression); !status) \
            return status;                      \
    } while (0)

// State of one printing call. selector() walks the compounds and hands each part to component(),
// which comes back to selector() or list() for nested arguments, so the same Writer, and with it
// after_double_dash, runs through all depths. The style context travels as a parameter because it
// changes with depth: a parent selector is printed against the parent's own context. Both
// references must stay valid for the whole call.
struct Writer {
    Printer& printer;
    const SelectorPrintOptions& options;
    // Plain form: no minified spacing, no nesting substitution, no unwrapping.
    bool plain;

    // The last thing written was the identifier "--", which a ">" right after would turn into
    // "-->", the comment-close token.
    bool after_double_dash = false;

    // The plain form ignores the printer's minify setting, so its text is the same whatever the
    // output is set to.
    bool minify() const { return !plain && printer.minify; }
    PrintStatus str(std::string_view text)
    {
        // Writes that go straight to the printer, such as operators, strings and tokens, leave
        // this flag alone. Each of them is followed by a closing bracket written through str(),
        // which clears it before a combinator can come.
        after_double_dash = false;
        return printer.write_str(text);
    }
    PrintStatus ident(std::string_view text)
    {
        // Compared on the unescaped text and set after str()'s last reset, so it describes exactly
        // the latest write. A class named "--" sets it; "a--" does not, although it ends in the
        // same two characters.
        after_double_dash = text == "--";
        return serialize_identifier(text, printer);
    }
    PrintStatus list_separator() { return str(minify() ? "," : ", "); }

    PrintStatus selector(const Selector& selector, const StyleContext* context, bool relative);
    PrintStatus list(SelectorList list, const StyleContext* context, bool relative);
    PrintStatus component(const SelectorComponent& component, const StyleContext* context);
    PrintStatus combinator(Combinator combinator);
    PrintStatus nesting(const StyleContext* context, bool first);
    PrintStatus attribute_value(std::string_view value);
    PrintStatus case_flag(AttrCaseSensitivity sensitivity);
    PrintStatus nth(const NthData& nth, bool of_form);
    PrintStatus pseudo_class(const PseudoClass& pseudo, const StyleContext* context);
    PrintStatus pseudo_element(const PseudoElement& pseudo, const StyleContext* context);
    PrintStatus tokens(ArenaSpan<Token> tokens);
    PrintStatus prefix(VendorPrefix set) { return str(vendor_prefix_text(set)); }
};

bool is_namespace(Kind kind)
{
    return kind == Kind::ExplicitAnyNamespace || kind == Kind::ExplicitNoNamespace || kind == Kind::DefaultNamespace
        || kind == Kind::Namespace;
}

bool is_type(Kind kind) { return kind == Kind::ExplicitUniversalType || kind == Kind::LocalName; }

// Printed bare in place of :is() and "&": one selector with no type selector and no combinator.
bool prints_bare(SelectorList list)
{
    return list.size == 1 && !list[0].starts_with_type_selector() && !list[0].has_combinator();
}

// Chooses the prefix to print from those stored and the one the current copy of the rule is for.
// With webkit and moz stored, an override of moz gives moz; with only webkit stored, moz has
// nothing in common and gives none, the unprefixed name. An empty override means no choice was
// made and returns the stored set unchanged.
VendorPrefix intersection_prefix(VendorPrefix stored, VendorPrefix override_prefix)
{
    if (override_prefix == VendorPrefix::empty)
        return stored;
    VendorPrefix both = stored & override_prefix;
    if (both == VendorPrefix::empty || both == VendorPrefix::none)
        return VendorPrefix::none;
    return both;
}

PrintStatus write_attr_operator(AttrOperator op, Printer& printer)
{
    // Indexed by the enum's value, so the order of the texts must follow the order of
    // AttrOperator.
    static constexpr std::string_view texts[] = {"=", "~=", "|=", "^=", "*=", "$="};
    return printer.write_str(texts[static_cast<size_t>(op)]);
}


PrintStatus Writer::combinator(Combinator combinator)
{
    auto spaced = [&](std::string_view bare, std::string_view wide) {
        // Takes the wide text without its last space: after the class "--", minified output is
        // ".-- >a" and not ".-->a". The space in front is enough to keep the tokens apart.
        if (minify() && after_double_dash && bare[0] == '>')
            return str(std::string_view(wide).substr(0, wide.size() - 1));
        return str(minify() ? bare : wide);
    };
    switch (combinator) {
    case Combinator::Child: return spaced(">", " > ");
    case Combinator::Descendant: return str(" ");
    case Combinator::NextSibling: return spaced("+", " + ");
    case Combinator::LaterSibling: return spaced("~", " ~ ");
    case Combinator::DeepDescendant: return spaced(">>>", " >>> ");
    case Combinator::Deep: return str(" /deep/ ");
    // The remaining combinators, such as the one joining a compound to its pseudo-element, have no
    // text of their own, and printing nothing is a success.
    default: return {};
    }
}

// Prints what "&" stands for. Without a context there is no parent to put in, so the symbol or
// ":scope" is written; with one, the parent selectors are substituted whatever lower_nesting says.
// `first` means that the "&" opens the whole selector, with nothing printed before it.
PrintStatus Writer::nesting(const StyleContext* context, bool first)
{
    if (!context)
        return str(!plain && options.lower_nesting ? ":scope" : "&");
    // The counter belongs to the caller and stops exponential growth; a null pointer means no
    // limit. If each selector in a chain of rules holds two "&", one enclosing level costs 2
    // substitutions, two cost 6, and fifteen cost 65534, which still passes; sixteen would cost
    // 131070 and fail.
    if (options.nesting_substitutions && ++*options.nesting_substitutions > 65536)
        return printer.fail(PrinterErrorKind::MaximumNestingExpansion);
    SelectorList parents = context->selectors;
    // A single parent can go without :is() if it opens the selector: "&.c" under "a b" becomes "a
    // b.c", with the same meaning. Further in, a combinator or type selector needs the wrapper:
    // ".d &" must become ".d :is(a b)", because ".d a b" would also require the "a" to be inside
    // ".d".
    if (parents.size == 1 && (first || (!parents[0].starts_with_type_selector() && !parents[0].has_combinator())))
        return selector(parents[0], context->parent, false);
    TRY(str(":is("));
    for (uint32_t i = 0; i < parents.size; i++) {
        if (i)
            TRY(list_separator());
        // An "&" inside a parent refers to the rule one level further out, hence context->parent.
        // The recursion ends where that is null.
        TRY(selector(parents[i], context->parent, false));
    }
    return str(")");
}

// Prints the compounds left to right, each followed by the combinator that joins it to the next.
// Most of the work is in keeping a type selector at the front of its compound when "&" is
// replaced, and in dropping a "*" that adds nothing.
PrintStatus Writer::selector(const Selector& selector, const StyleContext* context, bool relative)
{
    PrintStatus status;
    bool first_compound = true;
    const bool lower = !plain && options.lower_nesting;
    selector.for_each_compound_in_source_order(
        [&](const SelectorComponent* items, uint32_t count, const SelectorComponent* following) {
            // The walk has no way to stop early, so after a failure the remaining compounds are
            // skipped here and the first error is the one returned.
            if (!status)
                return;
            auto run = [&]() -> PrintStatus {
                uint32_t first = 0;
                // In minified output, ":has(:scope > img)" prints as ":has(>img)". Clearing
                // `relative` limits this to one anchor per selector, and clearing `following`
                // keeps the combinator from being printed a second time at the end of the
                // compound.
                if (relative && !plain && count > 0 && items[0].kind == Kind::Scope) {
                    // ":scope" anchors a relative selector; print the combinator it stands before.
                    relative = false;
                    if (following)
                        TRY(combinator(following->combinator));
                    items++;
                    count--;
                    following = nullptr;
                }
                if (count == 0)
                    return {};
                // A leading "&" is held back from the other parts because its replacement may have
                // to be printed after a type selector. The plain form leaves it in place as an
                // ordinary component.
                bool leading_nesting = first_compound && !plain && items[0].kind == Kind::Nesting;
                first_compound = false;
                if (leading_nesting)
                    first = 1;
                bool may_omit_universal = true;
                uint32_t first_non_namespace = first;
                if (first < count && is_namespace(items[first].kind)) {
                    // After a written namespace the "*" has to stay, since "svg|" alone is not a
                    // selector. The default namespace prints nothing, so there "*" can go as
                    // freely as with no namespace at all.
                    may_omit_universal = items[first].kind == Kind::DefaultNamespace;
                    first_non_namespace = first + 1;
                }
                // "*::before" says no more than "::before".
                const bool universal_before_pseudo_element = !plain && may_omit_universal && first_non_namespace == first
                    && following && following->combinator == Combinator::PseudoElement;
                // Here "*" is the only thing in the compound besides a namespace and a leading
                // "&". Dropping it could leave the compound empty, so it is printed, except before
                // a pseudo-element, which can stand alone.
                if (first_non_namespace == count - 1 && items[first_non_namespace].kind == Kind::ExplicitUniversalType
                    && !universal_before_pseudo_element) {
                    if (leading_nesting && !lower)
                        TRY(component(items[0], context));
                    for (uint32_t i = first; i < count; i++)
                        TRY(component(items[i], context));
                    // The replacement goes after the "*", as a universal selector must come first
                    // in its compound: "&*" under ".a" becomes "*.a".
                    if (leading_nesting && lower)
                        TRY(nesting(context, false));
                } else {
                    uint32_t next = first;
                    if (leading_nesting && lower) {
                        // The type selector and its namespace go first, then the parent. "&div"
                        // under ".a" becomes "div.a"; the other order would read as the class
                        // "adiv". As the parent no longer opens the selector, it is passed as not
                        // first, and under "a b" the result is "div:is(a b)".
                        if (first_non_namespace < count && is_type(items[first_non_namespace].kind)) {
                            for (uint32_t i = first; i <= first_non_namespace; i++)
                                TRY(component(items[i], context));
                            TRY(nesting(context, false));
                            next = first_non_namespace + 1;
                        } else {
                            TRY(nesting(context, true));
                        }
                    } else if (leading_nesting) {
                        TRY(component(items[0], context));
                    }
                    for (uint32_t i = next; i < count; i++) {
                        // Other parts follow or precede this "*", so it adds nothing: "*.a" prints
                        // as ".a", in the plain form too.
                        if (may_omit_universal && items[i].kind == Kind::ExplicitUniversalType)
                            continue;
                        TRY(component(items[i], context));
                    }
                }
                if (following)
                    TRY(combinator(following->combinator));
                return {};
            };
            status = run();
        });
    return status;
}

PrintStatus Writer::list(SelectorList list, const StyleContext* context, bool relative)
{
    for (uint32_t i = 0; i < list.size; i++) {
        if (i)
            TRY(list_separator());
        TRY(selector(list[i], context, relative));
    }
    return {};
}

PrintStatus Writer::case_flag(AttrCaseSensitivity sensitivity)
{
    if (sensitivity == AttrCaseSensitivity::ExplicitCaseSensitive)
        return str(" s");
    if (sensitivity == AttrCaseSensitivity::AsciiCaseInsensitive)
        return str(" i");
    return {};
}

// Chooses the shorter of the quoted and unquoted spellings by producing both, since escapes decide
// the length. The value "a b" is 4 characters as an identifier with its space escaped and 5 as a
// string, so it goes unquoted; "1" needs an escape of 4 characters against 3 for the string, so it
// keeps its quotes. A tie keeps the quotes, and so does an empty value, which has no identifier
// form.
PrintStatus Writer::attribute_value(std::string_view value)
{
    if (!minify())
        return serialize_string(value, printer);
    std::string as_ident;
    std::string as_string;
    {
        StringSink sink(as_ident);
        Printer scratch(sink, true);
        (void)serialize_identifier(value, scratch);
    }
    {
        StringSink sink(as_string);
        Printer scratch(sink, true);
        (void)serialize_string(value, scratch);
    }
    return str(!as_ident.empty() && as_ident.size() < as_string.size() ? as_ident : as_string);
}

// Prints one of the counting pseudo-classes. With `of_form` the bracket is left open, and the
// caller adds " of ", the selector list and the closing bracket.
PrintStatus Writer::nth(const NthData& nth, bool of_form)
{
    static constexpr std::string_view short_names[] = {
        ":first-child", ":last-child", ":only-child", ":first-of-type", ":last-of-type", ":only-of-type",
        ":nth-col(", ":nth-last-col(",
    };
    static constexpr std::string_view function_names[] = {
        ":nth-child(", ":nth-last-child(", ":only-child", ":nth-of-type(", ":nth-last-of-type(", ":only-of-type",
        ":nth-col(", ":nth-last-col(",
    };
    size_t index = static_cast<size_t>(nth.kind);
    // 0n+1 is the first element, so ":nth-child(1)" prints as ":first-child". The "of" form keeps
    // the function name because the short one has no place for a list. Both tables are indexed by
    // the kind and must stay in step; an entry with no short or no function form repeats the same
    // text in each.
    std::string_view name = !of_form && nth.a == 0 && nth.b == 1 ? short_names[index] : function_names[index];
    TRY(str(name));
    // The open bracket at the end of the name tells whether an An+B argument follows, so
    // ":only-child" is finished here.
    if (name.back() != '(')
        return {};
    TRY(write_an_plus_b({nth.a, nth.b}, printer));
    return of_form ? PrintStatus() : str(")");
}

// Two tokens printed side by side that would read back as one (an identifier and a number, two
// numbers, "-" and a digit): they get an empty comment between them, which reads back as nothing.
bool tokens_would_merge(const Token& before, const Token& after)
{
    // These tokens end in characters that a following name or digit would extend. A function token
    // is left out because it ends in its own bracket.
    auto word_like = [](const Token& t) {
        return t.is(TokenKind::Ident) || t.is(TokenKind::AtKeyword) || t.is(TokenKind::Hash) || t.is(TokenKind::IDHash)
            || t.is(TokenKind::Dimension);
    };
    // A bracketed block counts as well: an identifier directly before "(" would read back as a
    // function.
    auto starts_word = [](const Token& t) {
        return t.is(TokenKind::Ident) || t.is(TokenKind::Function) || t.is(TokenKind::UnquotedUrl)
            || t.is(TokenKind::BadUrl) || t.is(TokenKind::Number) || t.is(TokenKind::Percentage)
            || t.is(TokenKind::Dimension) || t.is(TokenKind::CDC) || t.is(TokenKind::ParenthesisBlock)
            || t.is_delim('-');
    };
    // "--" and ">" read back as "-->", "<" and "!" start "<!--".
    if (before.is(TokenKind::Ident) && before.text == "--" && after.is_delim('>'))
        return true;
    if (before.is_delim('<') && after.is_delim('!'))
        return true;
    // This test comes after the one for "--" and ">", which it would answer with false, since ">"
    // does not start a word.
    if (word_like(before) || before.is_delim('#') || before.is_delim('-'))
        return starts_word(after);
    // A number also takes in what follows as a unit or a percent sign: "5" and "px" would become
    // one dimension, "5" and "%" one percentage.
    if (before.is(TokenKind::Number))
        return starts_word(after) || after.is_delim('%') || after.is_delim('.') || after.is_delim('+');
    if (before.is_delim('@'))
        return after.is(TokenKind::Ident) || after.is(TokenKind::Function) || after.is(TokenKind::UnquotedUrl)
            || after.is_delim('-');
    if (before.is_delim('.') || before.is_delim('+'))
        return after.is(TokenKind::Number) || after.is(TokenKind::Percentage) || after.is(TokenKind::Dimension);
    if (before.is_delim('/'))
        return after.is_delim('*');
    return false;
}

// Prints the raw arguments of an unknown functional pseudo so that they parse back to the same
// tokens. White space tokens count as neighbours too, so two words with a space between them need
// no comment. When minifying, each white space token shrinks to a single space.
PrintStatus Writer::tokens(ArenaSpan<Token> tokens)
{
    const Token* previous = nullptr;
    for (const Token& token : tokens) {
        if (previous && tokens_would_merge(*previous, token))
            TRY(str("/**/"));
        if (token.is(TokenKind::WhiteSpace) && minify())
            TRY(str(" "));
        else
            TRY(print_token(token, printer));
        previous = &token;
    }
    return {};
}

PrintStatus Writer::pseudo_class(const PseudoClass& pseudo, const StyleContext* context)
{
    using PC = PseudoClass::Kind;
    switch (pseudo.kind) {
    case PC::Lang:
        TRY(str(":lang("));
        for (uint32_t i = 0; i < pseudo.languages.size; i++) {
            if (i)
                TRY(list_separator());
            TRY(ident(pseudo.languages[i]));
        }
        return str(")");
    case PC::Dir:
        return str(pseudo.direction == Direction::Ltr ? ":dir(ltr)" : ":dir(rtl)");
    case PC::Hover:
    case PC::Active:
    case PC::Focus:
    case PC::FocusVisible:
    case PC::FocusWithin:
        // A replacement class stands in for the pseudo-class, for example to let a script imitate
        // it: with "hovered" given for hover, ":hover" prints as ".hovered". An empty name means
        // no replacement, and the normal keyword is printed below.
        if (!plain && options.replacements) {
            const PseudoClassReplacements& names = *options.replacements;
            std::string_view replacement = pseudo.kind == PC::Hover ? names.hover
                : pseudo.kind == PC::Active                        ? names.active
                : pseudo.kind == PC::Focus                         ? names.focus
                : pseudo.kind == PC::FocusVisible                  ? names.focus_visible
                                                                   : names.focus_within;
            if (!replacement.empty()) {
                TRY(str("."));
                return ident(replacement);
            }
        }
        break;
    case PC::Fullscreen:
    case PC::AnyLink:
    case PC::ReadOnly:
    case PC::ReadWrite:
    case PC::PlaceholderShown:
    case PC::Autofill: {
        // A set lowered for several browsers prints the one prefix of the copy being printed.
        VendorPrefix effective = intersection_prefix(pseudo.prefix, plain ? VendorPrefix::empty : options.prefix_override);
        TRY(str(":"));
        TRY(prefix(effective));
        // The keyword lookup also takes the prefix, because a vendor's name for the same state can
        // differ by more than the prefix in front.
        return str(pseudo_class_keyword(pseudo.kind, effective));
    }
    case PC::Local:
    case PC::Global:
        // Only the inner selector is printed, without the :local() or :global() around it, in the
        // plain form as well.
        return selector(*pseudo.selector, context, false);
    case PC::Scrollbar:
        TRY(str(":"));
        return str(scrollbar_pseudo_class_name(pseudo.scrollbar));
    case PC::Custom:
        TRY(str(":"));
        return ident(pseudo.name);
    case PC::CustomFunction:
        TRY(str(":"));
        TRY(ident(pseudo.name));
        TRY(str("("));
        TRY(tokens(pseudo.arguments));
        return str(")");
    default:
        break;
    }
    TRY(str(":"));
    return str(pseudo_class_keyword(pseudo.kind, VendorPrefix::none));
}

PrintStatus Writer::pseudo_element(const PseudoElement& pseudo, const StyleContext* context)
{
    using PE = PseudoElement::Kind;
    switch (pseudo.kind) {
    // These four have been accepted with one colon since CSS2, and that spelling is a character
    // shorter, so it is used however the source wrote them.
    case PE::After: return str(":after");
    case PE::Before: return str(":before");
    case PE::FirstLine: return str(":first-line");
    case PE::FirstLetter: return str(":first-letter");
    case PE::Selection:
    case PE::Placeholder:
    case PE::Backdrop:
    case PE::FileSelectorButton: {
        VendorPrefix effective = intersection_prefix(pseudo.prefix, plain ? VendorPrefix::empty : options.prefix_override);
        TRY(str("::"));
        TRY(prefix(effective));
        return str(pseudo_element_keyword(pseudo, effective));
    }
    case PE::CueFunction:
    case PE::CueRegionFunction:
        TRY(str(pseudo.kind == PE::CueFunction ? "::cue(" : "::cue-region("));
        TRY(selector(*pseudo.selector, context, false));
        return str(")");
    case PE::ViewTransitionGroup:
    case PE::ViewTransitionImagePair:
    case PE::ViewTransitionOld:
    case PE::ViewTransitionNew: {
        static constexpr std::string_view names[] = {
            "::view-transition-group(", "::view-transition-image-pair(", "::view-transition-old(",
            "::view-transition-new(",
        };
        // The position is counted from ViewTransitionGroup, so the four kinds must be consecutive
        // in the enum and in the order of this table: ViewTransitionOld is 2 past the first and
        // picks "::view-transition-old(".
        TRY(str(names[static_cast<size_t>(pseudo.kind) - static_cast<size_t>(PE::ViewTransitionGroup)]));
        if (pseudo.part_name.kind == ViewTransitionPartName::Kind::All) {
            TRY(str("*"));
        } else {
            if (pseudo.part_name.kind == ViewTransitionPartName::Kind::Class)
                TRY(str("."));
            TRY(ident(pseudo.part_name.name));
        }
        return str(")");
    }
    case PE::Custom:
        TRY(str("::"));
        return ident(pseudo.name);
    case PE::CustomFunction:
        TRY(str("::"));
        TRY(ident(pseudo.name));
        TRY(str("("));
        TRY(tokens(pseudo.arguments));
        return str(")");
    default:
        TRY(str("::"));
        return str(pseudo_element_keyword(pseudo, VendorPrefix::none));
    }
}

PrintStatus Writer::component(const SelectorComponent& component, const StyleContext* context)
{
    switch (component.kind) {
    case Kind::Combinator:
        return combinator(component.combinator);
    case Kind::ExplicitAnyNamespace:
        return str("*|");
    case Kind::ExplicitNoNamespace:
        return str("|");
    case Kind::DefaultNamespace:
        return {};
    case Kind::Namespace:
        TRY(ident(component.name()));
        return str("|");
    case Kind::ExplicitUniversalType:
        return str("*");
    case Kind::LocalName:
        return ident(component.name());
    case Kind::Id:
    case Kind::Class:
        TRY(str(component.kind == Kind::Id ? "#" : "."));
        // A name is held either as text or, when it was recorded as local to its file, as a
        // symbol. Only the caller's symbol_name can turn a symbol into text, so without that
        // callback printing fails and no made-up name gets out.
        if (!component.ident.is_ref)
            return ident(component.ident.text());
        if (!options.symbol_name)
            return printer.fail(PrinterErrorKind::FormattingError);
        return ident(options.symbol_name(options.namer, component.ident.symbol));
    case Kind::AttributeExists:
        TRY(str("["));
        TRY(ident(component.name()));
        return str("]");
    case Kind::AttributeInNoNamespace:
        TRY(str("["));
        TRY(ident(component.name()));
        TRY(write_attr_operator(component.op, printer));
        TRY(plain ? serialize_string(component.value(), printer) : attribute_value(component.value()));
        TRY(case_flag(component.case_sensitivity));
        return str("]");
    case Kind::AttributeOther: {
        const AttrSelector& attribute = *component.attribute;
        TRY(str("["));
        if (attribute.namespace_kind == NamespaceConstraintKind::Any) {
            TRY(str("*|"));
        } else if (attribute.namespace_kind == NamespaceConstraintKind::Specific) {
            TRY(ident(attribute.namespace_prefix));
            TRY(str("|"));
        }
        TRY(ident(attribute.local_name));
        if (attribute.has_operation) {
            TRY(write_attr_operator(attribute.op, printer));
            // Only the common form gets the shorter unquoted value, as lightningcss prints it.
            TRY(serialize_string(attribute.value, printer));
            TRY(case_flag(attribute.case_sensitivity));
        }
        return str("]");
    }
    case Kind::Negation:
        TRY(str(":not("));
        TRY(list(component.nested.list, context, false));
        return str(")");
    case Kind::Root:
        return str(":root");
    case Kind::Empty:
        return str(":empty");
    case Kind::Scope:
        return str(":scope");
    case Kind::Nth:
        return nth(component.nested.nth, false);
    case Kind::NthOf: {
        // Leaves the bracket open, so the list and the last ")" are written here.
        TRY(nth(component.nested.nth, true));
        TRY(str(" of "));
        TRY(list(component.nested.list, context, false));
        return str(")");
    }
    case Kind::PseudoClass:
        return pseudo_class(*component.pseudo_class, context);
    case Kind::Slotted:
        TRY(str("::slotted("));
        TRY(selector(*component.selector, context, false));
        return str(")");
    case Kind::Part:
        TRY(str("::part("));
        for (uint32_t i = 0; i < component.part_names.size; i++) {
            if (i)
                TRY(str(" "));
            TRY(ident(component.part_names[i]));
        }
        return str(")");
    case Kind::Host:
        TRY(str(":host"));
        // A null selector is the bare ":host", which takes no brackets.
        if (!component.selector)
            return {};
        TRY(str("("));
        TRY(selector(*component.selector, context, false));
        return str(")");
    case Kind::Where:
        TRY(str(":where("));
        TRY(list(component.nested.list, context, false));
        return str(")");
    case Kind::Is:
    case Kind::Any: {
        // One selector inside :is() has the same specificity as by itself, so ":is(.a)" can print
        // as ".a". With a type selector the text could merge with what stands before it:
        // ".b:is(a)" would become ".ba". :where() is never unwrapped, because it sets specificity
        // to zero.
        if (!plain && component.kind == Kind::Is && prints_bare(component.nested.list))
            return selector(component.nested.list[0], context, false);
        VendorPrefix prefix = component.kind == Kind::Is ? VendorPrefix::none : component.prefix;
        // The override replaces the prefix here instead of being intersected with it, so even a
        // standard :is() prints as ":-webkit-any(" in the copy made for webkit. Only exactly
        // webkit or exactly moz selects the old name; a combination or any other value prints
        // ":is(".
        if (!plain && options.prefix_override != VendorPrefix::empty)
            prefix = options.prefix_override;
        if (prefix == VendorPrefix::webkit || prefix == VendorPrefix::moz) {
            TRY(str(":"));
            TRY(this->prefix(prefix));
            TRY(str("any("));
        } else {
            TRY(str(":is("));
        }
        TRY(list(component.nested.list, context, false));
        return str(")");
    }
    case Kind::Has:
        TRY(str(":has("));
        // The arguments are relative selectors, so the output form drops their ":scope" anchor;
        // the plain form keeps it visible.
        TRY(list(component.nested.list, context, true));
        return str(")");
    case Kind::PseudoElement:
        return pseudo_element(*component.pseudo_element, context);
    case Kind::Nesting:
        if (plain)
            return str("&");
        return nesting(context, false);
    }
    return {};
}

}

PrintStatus write_selector_plain(const Selector& selector, Printer& printer)
{
    SelectorPrintOptions options;
    // The Writer keeps a reference to the options, so they are a named local that outlives the
    // call. The null context makes each "&" print as itself.
    return Writer {printer, options, true}.selector(selector, nullptr, false);
}

PrintStatus write_selector_list_plain(SelectorList list, Printer& printer)
{
    SelectorPrintOptions options;
    return Writer {printer, options, true}.list(list, nullptr, false);
}

// The output form. The substitution counter in the options is not reset here, so calls that share
// it also share one limit, which lets the caller bound a whole style sheet or a single rule.
PrintStatus serialize_selector(const Selector& selector, Printer& printer, const SelectorPrintOptions& options,
    const StyleContext* context, bool relative)
{
    return Writer {printer, options, false}.selector(selector, context, relative);
}

PrintStatus serialize_selector_list(SelectorList list, Printer& printer, const SelectorPrintOptions& options,
    const StyleContext* context, bool relative)
{
    // A single Writer serves the whole list. `relative` applies to each selector on its own, since
    // selector() clears only its own copy after dropping an anchor.
    return Writer {printer, options, false}.list(list, context, relative);
}

}
