// The selector grammar: lists, complex selectors, compounds, qualified names, attribute selectors,
// pseudo-classes and pseudo-elements with their arguments, and the building of a selector's
// components and specificity. Every argument is read inside a nested block of the token parser,
// so the mutual recursion of lists and functional pseudo-classes stops at its 512-block limit.

#include "css/selectors/selector_parser.h"

#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "css/selectors/an_plus_b.h"
#include "css/selectors/arena_list.h"
#include "css/selectors/pseudo_tables.h"

namespace kiv::css {

// Copies the text into the arena, so the result lives as long as the arena and not the source.
// memcpy is skipped for an empty text, whose data() may be null, a pointer memcpy may not be
// given.
std::string_view arena_text(Allocator arena, std::string_view text)
{
    char* out = arena_array<char>(arena, static_cast<uint32_t>(text.size()));
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
}

namespace {

using Kind = SelectorComponent::Kind;

ParseError selector_error(SelectorErrorKind kind, SourceLocation location, const Token& token = {})
{
    SelectorError error;
    error.kind = kind;
    error.token = token;
    return {ParseErrorKind::of(error), location};
}

template <class T>
Result<T> fail(SelectorErrorKind kind, SourceLocation location, const Token& token = {})
{
    return std::unexpected(selector_error(kind, location, token));
}

bool has_upper_ascii(std::string_view text)
{
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            return true;
    }
    return false;
}

// Returns the given view itself when nothing needs lowering, so no memory is used and
// clone_component can recognise the shared text by its pointer. Setting bit 0x20 turns A-Z into
// a-z, for example 'A' 0x41 into 'a' 0x61; other bytes, including those of non-ASCII letters, are
// copied as they are.
std::string_view lowered(Allocator arena, std::string_view text)
{
    if (!has_upper_ascii(text))
        return text;
    char* out = arena_array<char>(arena, static_cast<uint32_t>(text.size()));
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
    }
    return {out, text.size()};
}

// The attributes whose values HTML documents match without regard to ASCII case.
bool is_html_case_insensitive_attribute(std::string_view name)
{
    // Compared byte for byte, so the name passed in must already be lower case; attribute() passes
    // the lowered name.
    static constexpr std::string_view names[] = {
        "rel", "dir", "rev", "link", "axis", "text", "face", "type", "lang", "media", "frame", "shape", "scope",
        "alink", "defer", "color", "rules", "vlink", "align", "clear", "nowrap", "target", "accept", "method",
        "nohref", "valign", "compact", "charset", "declare", "bgcolor", "checked", "noshade", "enctype",
        "hreflang", "readonly", "codetype", "noresize", "language", "multiple", "disabled", "selected",
        "valuetype", "scrolling", "direction", "http-equiv", "accept-charset",
    };
    for (std::string_view candidate : names) {
        if (candidate == name)
            return true;
    }
    return false;
}

// One parsed name with its optional namespace. has_local_name is false for "*", in which case
// local_name stays empty; prefix is set only for Explicit, as in "svg|a".
struct QualifiedName {
    enum class Namespace : uint8_t { ImplicitNoNamespace, ImplicitAnyNamespace, ExplicitNoNamespace, ExplicitAnyNamespace, Explicit };
    Namespace ns = Namespace::ImplicitAnyNamespace;
    std::string_view prefix;
    bool has_local_name = false;
    std::string_view local_name;
};

// No name here: `seen` is the token found instead, or none at the end of the input.
struct NoQualifiedName {
    std::optional<Token> seen;
    ParseError end;
};

using QualifiedNameResult = Result<std::variant<QualifiedName, NoQualifiedName>>;

// Reads what follows the bar. Whitespace isn't skipped, so "ns| a" fails here. An identifier fills
// the local name; "*" leaves has_local_name false and is taken only outside attribute selectors,
// so "ns|*" is a type selector while [ns|*] is an error.
QualifiedNameResult parse_local_part(Parser& input, bool in_attribute, QualifiedName name)
{
    SourceLocation location = input.current_location();
    auto token = input.next_including_whitespace();
    if (!token)
        return std::unexpected(token.error());
    const Token& local = **token;
    if (local.is(TokenKind::Ident)) {
        name.has_local_name = true;
        name.local_name = local.text;
        return name;
    }
    if (local.is_delim('*') && !in_attribute)
        return name;
    return fail<std::variant<QualifiedName, NoQualifiedName>>(
        in_attribute ? SelectorErrorKind::InvalidQualifiedNameInAttribute : SelectorErrorKind::UnexpectedTokenInNamespace,
        location, local);
}

// Tells apart "a", "*", "ns|a", "*|a" and "|a" by reading one token and, after an identifier or
// "*", looking one further for the bar. Tokens are read with whitespace included, so in "a |b" the
// bar isn't joined to a. When no name starts here the input is put back and NoQualifiedName is
// returned, which is not an error in itself: a compound like ".x" has no type, while attribute()
// treats it as a failure.
QualifiedNameResult parse_qualified_name(Parser& input, bool in_attribute)
{
    ParserState start = input.state();
    auto token = input.next_including_whitespace();
    if (!token) {
        input.reset(start);
        return NoQualifiedName {std::nullopt, token.error()};
    }
    Token first = **token;
    QualifiedName name;
    if (first.is(TokenKind::Ident)) {
        ParserState after = input.state();
        auto bar = input.next_including_whitespace();
        if (bar && (*bar)->is_delim('|')) {
            name.ns = QualifiedName::Namespace::Explicit;
            name.prefix = first.text;
            return parse_local_part(input, in_attribute, name);
        }
        // No bar followed, so the token read in looking for it goes back. Without a prefix, an
        // attribute name is taken to be in no namespace, while a type name may be in any.
        input.reset(after);
        name.ns = in_attribute ? QualifiedName::Namespace::ImplicitNoNamespace : QualifiedName::Namespace::ImplicitAnyNamespace;
        name.has_local_name = true;
        name.local_name = first.text;
        return name;
    }
    if (first.is_delim('*')) {
        ParserState after = input.state();
        SourceLocation location = input.current_location();
        auto bar = input.next_including_whitespace();
        if (bar && (*bar)->is_delim('|')) {
            name.ns = QualifiedName::Namespace::ExplicitAnyNamespace;
            return parse_local_part(input, in_attribute, name);
        }
        input.reset(after);
        if (in_attribute) {
            if (!bar)
                return std::unexpected(bar.error());
            return fail<std::variant<QualifiedName, NoQualifiedName>>(
                SelectorErrorKind::MissingBarInAttribute, location, **bar);
        }
        name.ns = QualifiedName::Namespace::ImplicitAnyNamespace;
        return name;
    }
    if (first.is_delim('|')) {
        name.ns = QualifiedName::Namespace::ExplicitNoNamespace;
        return parse_local_part(input, in_attribute, name);
    }
    input.reset(start);
    return NoQualifiedName {first, {}};
}

// Collects one selector's simple selectors in source order and the combinators between them, on
// one stack per thread: a selector nested in an argument pushes above its enclosing one and is
// gone before that one goes on, so nesting costs no stack frame of its own buffers and a parse in
// steady state allocates nothing here.
struct CombinatorEntry {
    Combinator combinator;
    // Where the compound after the combinator begins, counted from the builder's first item.
    uint32_t start;
};

struct BuilderStack {
    std::vector<SelectorComponent> simple;
    std::vector<CombinatorEntry> combinators;
};

// The vectors keep their capacity between selectors. Builders hold positions in them and not
// pointers, because a push by a nested builder can reallocate the storage.
thread_local BuilderStack builder_stack;

// Owns the top part of the thread's two stacks, from the sizes found at construction. Builders
// must be destroyed in reverse order of construction, as locals of nested calls are, since the
// destructor cuts both stacks back to those sizes, on error returns too. Only the innermost
// builder may push, or the items of two selectors would mix. Copying is deleted because a second
// destructor would cut the stacks as well.
class SelectorBuilder {
public:
    SelectorBuilder()
        : m_simple_base(builder_stack.simple.size())
        , m_combinator_base(builder_stack.combinators.size())
    {
    }
    ~SelectorBuilder()
    {
        builder_stack.simple.resize(m_simple_base);
        builder_stack.combinators.resize(m_combinator_base);
    }
    SelectorBuilder(const SelectorBuilder&) = delete;
    SelectorBuilder& operator=(const SelectorBuilder&) = delete;

    void push_simple(const SelectorComponent& component)
    {
        builder_stack.simple.push_back(component);
        m_compound_is_empty = false;
    }
    void push_combinator(Combinator combinator)
    {
        // The current number of simple selectors is where the next compound will start. For "a >
        // b" the entry is {Child, 1}: a is item 0 and b will be item 1. The compound counts as
        // empty until push_simple runs, which is how selector() notices a trailing combinator.
        builder_stack.combinators.push_back({combinator, simple_count()});
        m_compound_is_empty = true;
    }
    bool compound_is_empty() const { return m_compound_is_empty; }
    bool has_combinators() const { return builder_stack.combinators.size() > m_combinator_base; }
    // Reads as "& " before the selector.
    void insert_implicit_nesting()
    {
        // The new item takes position 0, so the starts already recorded move up by one, and the
        // added combinator begins its compound at 1. "a > b" with {Child, 1} becomes &, a, b with
        // {Descendant, 1} and {Child, 2}. The shift comes before the insertion, or the new entry
        // would be moved too.
        auto& simple = builder_stack.simple;
        simple.insert(simple.begin() + static_cast<ptrdiff_t>(m_simple_base), SelectorComponent::of(Kind::Nesting));
        auto& combinators = builder_stack.combinators;
        for (size_t i = m_combinator_base; i < combinators.size(); i++)
            combinators[i].start++;
        combinators.insert(combinators.begin() + static_cast<ptrdiff_t>(m_combinator_base), {Combinator::Descendant, 1});
    }

    Selector build(Allocator arena, uint8_t flags);

private:
    uint32_t simple_count() const { return static_cast<uint32_t>(builder_stack.simple.size() - m_simple_base); }

    size_t m_simple_base;
    size_t m_combinator_base;
    bool m_compound_is_empty = true;
};

Specificity largest_specificity(SelectorList list)
{
    // Packed values can be compared as integers because ids sit above classes and classes above
    // types: #a packs to 1048576 and .b.c to 2048, so in :is(#a, .b.c) the id wins. An empty list,
    // which a forgiving parse can give, yields zero.
    uint32_t largest = 0;
    for (const Selector& selector : list)
        largest = selector.specificity > largest ? selector.specificity : largest;
    return Specificity::unpack(largest);
}

// Gives what one simple selector adds to its selector's counts. Nested selectors were built
// earlier, so their packed specificity is unpacked and reused instead of being counted again; each
// of those counts has already been capped at 1023.
Specificity specificity_of(const SelectorComponent& component)
{
    Specificity out;
    switch (component.kind) {
    case Kind::LocalName:
    case Kind::Part:
    case Kind::PseudoElement:
        out.types = 1;
        break;
    case Kind::Id:
        out.ids = 1;
        break;
    case Kind::Class:
    case Kind::AttributeExists:
    case Kind::AttributeInNoNamespace:
    case Kind::AttributeOther:
    case Kind::Root:
    case Kind::Empty:
    case Kind::Scope:
    case Kind::Nth:
    case Kind::PseudoClass:
        out.classes = 1;
        break;
    case Kind::Negation:
    case Kind::Is:
    case Kind::Any:
        out = largest_specificity(component.nested.list);
        break;
    case Kind::NthOf:
        // The most specific entry plus one class for the pseudo-class itself: :nth-child(2 of .x)
        // counts two classes.
        out = largest_specificity(component.nested.list);
        out.classes += 1;
        break;
    case Kind::Slotted:
        out = Specificity::unpack(component.selector->specificity);
        out.types += 1;
        break;
    case Kind::Host:
        // A plain :host counts one class and :host(.x) two.
        if (component.selector)
            out = Specificity::unpack(component.selector->specificity);
        out.classes += 1;
        break;
    // Namespaces, "*" and :where() come here and add nothing.
    default:
        break;
    }
    return out;
}

Selector SelectorBuilder::build(Allocator arena, uint8_t flags)
{
    // Raw pointers into the stacks are fine from here on because nothing is pushed before build()
    // returns; a push could move the storage under them.
    const SelectorComponent* simple = builder_stack.simple.data() + m_simple_base;
    const CombinatorEntry* combinators = builder_stack.combinators.data() + m_combinator_base;
    uint32_t simple_total = simple_count();
    uint32_t combinator_total = static_cast<uint32_t>(builder_stack.combinators.size() - m_combinator_base);
    Selector selector;
    Specificity specificity;
    for (uint32_t i = 0; i < simple_total; i++)
        specificity.add(specificity_of(simple[i]));
    selector.specificity = specificity.packed();
    selector.flags = flags;
    SelectorComponent* out = arena_array<SelectorComponent>(arena, simple_total + combinator_total);
    uint32_t length = 0;
    uint32_t end = simple_total;
    // Emits the compounds last to first, but the simple selectors inside each in source order. For
    // "a > b.c d" the items are a, b, .c, d with {Child, 1} and {Descendant, 3}. The first pass
    // copies item 3 and Descendant, the second items 1 and 2 and Child, and the loop below adds
    // item 0: d, Descendant, b, .c, Child, a. Moving end down to entry.start closes each compound
    // where the one after it began.
    for (uint32_t i = combinator_total; i-- > 0;) {
        const CombinatorEntry& entry = combinators[i];
        for (uint32_t j = entry.start; j < end; j++)
            out[length++] = simple[j];
        SelectorComponent combinator = SelectorComponent::of(Kind::Combinator);
        combinator.combinator = entry.combinator;
        out[length++] = combinator;
        end = entry.start;
    }
    for (uint32_t j = 0; j < end; j++)
        out[length++] = simple[j];
    selector.components = {out, length};
    return selector;
}

// The grammar's methods over one set of options. It keeps a reference, so the SelectorParser must
// outlive it; :local() and :global() build a second Parse over a changed copy for their argument.
struct Parse {
    const SelectorParser& context;
    Allocator arena() const { return context.arena; }
    IdentOrRef local_name(std::string_view name, bool is_id) const
    {
        // Without CSS modules or a recorder the name stays plain text, the very view passed in.
        // Otherwise the recorder returns a symbol for it, and the text is kept beside it although
        // comparisons then go by the symbol. The call is made as soon as the name is read, before
        // the rest of the selector is known to parse.
        IdentOrRef out = IdentOrRef::of_text(name);
        if (context.css_modules && context.record_local_name) {
            out.symbol = context.record_local_name(context.listener, name, is_id);
            out.is_ref = true;
        }
        return out;
    }

    // Where flags is a reference, the method can report state back to its caller, such as "&"
    // having been seen; where it is a value, the method only uses it to decide what is allowed at
    // this point.
    Result<SelectorList> list(Parser& input, uint16_t& flags, ListRecovery recovery, NestingMode nesting, bool relative);
    Result<Selector> selector(Parser& input, uint16_t& flags, NestingMode nesting);
    Result<bool> simple_selector(Parser& input, uint16_t& flags, SelectorBuilder& builder);
    Result<SelectorComponent> attribute(Parser& input);
    Result<SelectorComponent> pseudo_class_function(Parser& input, const Token& name, uint16_t& flags);
    Result<SelectorComponent> pseudo_class(Parser& input, const Token& name, SourceLocation location, uint16_t flags);
    Result<SelectorComponent> pseudo_element(Parser& input, const Token& name, SourceLocation location, uint16_t flags);
    Result<SelectorComponent> nth(Parser& input, NthKind kind, uint16_t flags, bool with_selectors);
    Result<Selector> compound_argument(Parser& input, uint16_t& flags);
    Result<ArenaSpan<std::string_view>> part_names(Parser& input);
    Result<ArenaSpan<Token>> argument_tokens(Parser& input);
    Result<ArenaSpan<std::string_view>> languages(Parser& input);
};

// Parses entries separated by commas, each in its own region that ends before the next comma, and
// collects them in source order. In a forgiving list a bad entry is dropped and the loop goes on
// behind its comma, so ":is(a, !, b)" keeps a and b, and ":is()" gives an empty list. A strict
// list fails on the first bad entry.
Result<SelectorList> Parse::list(Parser& input, uint16_t& flags, ListRecovery recovery, NestingMode nesting, bool relative)
{
    ScratchList<Selector, 4> selectors(arena());
    const uint16_t incoming = flags;
    for (;;) {
        // Each entry starts from the caller's flags. Sharing one variable would let a
        // pseudo-element in one entry forbid parts of the next.
        uint16_t inner = incoming;
        auto selector = input.parse_until_before(comma_delimiter, [&](Parser& region) -> Result<Selector> {
            std::optional<Combinator> leading;
            if (relative) {
                ParserState start = region.state();
                auto token = region.next();
                if (token && (*token)->is_delim('>'))
                    leading = Combinator::Child;
                else if (token && (*token)->is_delim('+'))
                    leading = Combinator::NextSibling;
                else if (token && (*token)->is_delim('~'))
                    leading = Combinator::LaterSibling;
                else
                    region.reset(start);
            }
            // With a leading combinator the anchor added below supplies the left end, so the
            // nesting mode is dropped. Passing Implicit on would turn "> a" into "& a" first and
            // then anchor that with a second "&".
            auto parsed = this->selector(region, inner, leading ? NestingMode::None : nesting);
            if (!parsed)
                return parsed;
            // selector() stops without an error at a token it can't use, so leftovers such as the
            // "!" in "a!" are caught here.
            if (auto end = region.expect_exhausted(); !end)
                return std::unexpected(std::move(end.error()));
            if (!leading)
                return parsed;
            // A leading combinator is anchored at the far left: ":scope > a", or "& > a" in a
            // nested rule.
            Selector anchored = *parsed;
            uint32_t size = parsed->components.size;
            // Components are stored rightmost first, so the far left is the end of the array: in
            // :has(> a) the entry parses to [a] and becomes [a, Child, :scope]. The two extra
            // slots hold the combinator and the anchor.
            SelectorComponent* components = arena_array<SelectorComponent>(arena(), size + 2);
            std::memcpy(static_cast<void*>(components), parsed->components.items, sizeof(SelectorComponent) * size);
            components[size] = SelectorComponent::of(Kind::Combinator);
            components[size].combinator = *leading;
            components[size + 1] = SelectorComponent::of(nesting == NestingMode::Implicit ? Kind::Nesting : Kind::Scope);
            anchored.components = {components, size + 2};
            return anchored;
        });
        if (selector) {
            // Only after_nesting leaves an entry, so that the caller knows "&" was used inside;
            // pseudo-element state stays with the entry that set it.
            if (inner & after_nesting)
                flags |= after_nesting;
            selectors.push(*selector);
        } else if (recovery == ListRecovery::Strict || selector.error().is(CustomParseErrorKind::MaximumNestingDepth)) {
            // Too deep is never forgiven: dropping the entry would hide a sheet built to exhaust us.
            return std::unexpected(std::move(selector.error()));
        }
        input.skip_whitespace();
        auto comma = input.next();
        if (!comma || !(*comma)->is(TokenKind::Comma))
            break;
    }
    return selectors.to_span();
}

enum class CombinatorRead : uint8_t { End, Found };

// Parses one complex selector. Each turn of the outer loop reads a compound (an optional "&", an
// optional type with its namespace, then simple selectors until none is left) and after it a
// combinator; the loop ends when there is no combinator. The input is left at the first token that
// doesn't belong, so callers check for the end themselves. flags comes in with the restrictions of
// the surrounding context and collects what was seen on the way.
Result<Selector> Parse::selector(Parser& input, uint16_t& flags, NestingMode nesting)
{
    // Only looks ahead for "&" and puts the input back, so the main loop reads it again and
    // records it like any other.
    if (nesting == NestingMode::Prefixed) {
        ParserState start = input.state();
        auto token = input.next();
        bool found = token && (*token)->is_delim('&');
        input.reset(start);
        if (!found)
            return fail<Selector>(SelectorErrorKind::NestingPrefixMissing, input.current_location());
    }
    SelectorBuilder builder;
    for (;;) {
        input.skip_whitespace();
        // "&" is read ahead of the type so that "&div" is accepted; later in a compound, as in
        // "div&", simple_selector() takes it.
        if (context.allow_nesting) {
            ParserState start = input.state();
            auto token = input.next_including_whitespace();
            if (token && (*token)->is_delim('&')) {
                flags |= after_nesting;
                builder.push_simple(SelectorComponent::of(Kind::Nesting));
            } else {
                input.reset(start);
            }
        }
        SourceLocation type_location = input.current_location();
        auto name = parse_qualified_name(input, false);
        if (!name)
            return std::unexpected(std::move(name.error()));
        if (auto* qualified = std::get_if<QualifiedName>(&*name)) {
            // The "after" bits can already be set when a compound starts, because the lists in
            // :is() and the like inherit them from the selector around them. A type or "*" isn't
            // allowed there.
            if (flags & after_any_pseudo)
                return fail<Selector>(SelectorErrorKind::TokenNotAllowedInState, type_location);
            switch (qualified->ns) {
            case QualifiedName::Namespace::ExplicitNoNamespace:
                builder.push_simple(SelectorComponent::of(Kind::ExplicitNoNamespace));
                break;
            case QualifiedName::Namespace::ExplicitAnyNamespace:
                builder.push_simple(SelectorComponent::of(Kind::ExplicitAnyNamespace));
                break;
            case QualifiedName::Namespace::Explicit: {
                SelectorComponent ns = SelectorComponent::of(Kind::Namespace);
                ns.text = {qualified->prefix, qualified->prefix};
                builder.push_simple(ns);
                break;
            }
            default:
                break;
            }
            if (qualified->has_local_name) {
                SelectorComponent type = SelectorComponent::of(Kind::LocalName);
                type.text = {qualified->local_name, lowered(arena(), qualified->local_name)};
                builder.push_simple(type);
            } else {
                builder.push_simple(SelectorComponent::of(Kind::ExplicitUniversalType));
            }
        }
        for (;;) {
            auto found = simple_selector(input, flags, builder);
            if (!found)
                return std::unexpected(std::move(found.error()));
            if (!*found)
                break;
        }
        // An empty compound after a combinator, as in "a >", is reported apart from a selector
        // with nothing in it, as between the commas of "a,,b".
        if (builder.compound_is_empty()) {
            return fail<Selector>(builder.has_combinators() ? SelectorErrorKind::CombinatorWithoutSelector
                                                            : SelectorErrorKind::EmptySelectorNotAllowed,
                input.current_location());
        }
        // With one of these bits set the selector must be over. simple_selector() has already
        // taken the pseudo-classes that may still follow, so a token found here, be it a
        // combinator or a name, is an error.
        if (flags & after_any_pseudo) {
            input.skip_whitespace();
            SourceLocation location = input.current_location();
            auto token = input.next();
            if (token)
                return fail<Selector>(SelectorErrorKind::SelectorAfterPseudoElement, location, **token);
            break;
        }
        // A combinator, or the end of this selector.
        bool whitespace = false;
        std::optional<Combinator> combinator;
        // Whitespace is a combinator only if nothing stronger follows: in "a > b" the space is
        // noted and then ">" wins, in "a b" the noted space becomes Descendant, and in "a " the
        // input ends first and no combinator is set.
        for (;;) {
            ParserState start = input.state();
            auto token = input.next_including_whitespace();
            if (!token)
                break;
            const Token& next = **token;
            if (next.is(TokenKind::WhiteSpace)) {
                whitespace = true;
                continue;
            }
            if (next.is_delim('>')) {
                combinator = Combinator::Child;
                // Looks two tokens further for ">>>". If they aren't both ">", the input goes back
                // to just behind the first one, which then stands as Child.
                if (context.deep_combinators) {
                    ParserState after = input.state();
                    auto second = input.next();
                    bool deep = second && (*second)->is_delim('>');
                    if (deep) {
                        auto third = input.next();
                        deep = third && (*third)->is_delim('>');
                    }
                    if (deep)
                        combinator = Combinator::DeepDescendant;
                    else
                        input.reset(after);
                }
                break;
            }
            if (next.is_delim('+')) {
                combinator = Combinator::NextSibling;
                break;
            }
            if (next.is_delim('~')) {
                combinator = Combinator::LaterSibling;
                break;
            }
            if (next.is_delim('/') && context.deep_combinators) {
                auto word = input.next();
                // Needs the word and a closing slash. If either is missing, the input goes back to
                // before the first slash and the selector ends there, leaving the slash for the
                // caller's end check.
                bool deep = word && (*word)->is(TokenKind::Ident) && equals_ignoring_ascii_case((*word)->text, "deep");
                if (deep) {
                    auto slash = input.next();
                    deep = slash && (*slash)->is_delim('/');
                }
                if (deep) {
                    combinator = Combinator::Deep;
                    break;
                }
                input.reset(start);
                whitespace = false;
                break;
            }
            // start was taken on this turn, so the token that isn't a combinator goes back while
            // whitespace read before it stays consumed. That token begins the next compound, or is
            // left to the caller if no whitespace came before it.
            input.reset(start);
            if (whitespace)
                combinator = Combinator::Descendant;
            break;
        }
        if (!combinator)
            break;
        // compound_argument() and :host() set this bit, so ::slotted(a b) and :host(a > b) stop
        // here.
        if (flags & disallow_combinators)
            return fail<Selector>(SelectorErrorKind::TokenNotAllowedInState, input.current_location());
        builder.push_combinator(*combinator);
    }
    // This comes last, since only now is it known whether "&" occurred, also inside :is() and
    // similar arguments that hand after_nesting back. With Implicit, "a" becomes "& a" but ":is(&,
    // a) b" is left alone.
    if (!(flags & after_nesting)) {
        if (nesting == NestingMode::Prefixed || nesting == NestingMode::Contained)
            return fail<Selector>(SelectorErrorKind::NestingSelectorMissing, input.current_location());
        if (nesting == NestingMode::Implicit)
            builder.insert_implicit_nesting();
    }
    // Of the parse flags only these facts are kept with the selector. Custom pseudo-elements count
    // as pseudo-elements here although they have a bit of their own.
    uint8_t selector_flags = 0;
    if (flags & (after_pseudo_element | after_custom_pseudo_element))
        selector_flags |= has_pseudo_element;
    if (flags & after_slotted)
        selector_flags |= has_slotted;
    if (flags & after_part)
        selector_flags |= has_part;
    return builder.build(arena(), selector_flags);
}

// Reads one simple selector and pushes it. True means one was pushed; false means the next token
// can't start one, with the input back where it was; an error means one was started that is
// malformed or not allowed at this point.
Result<bool> Parse::simple_selector(Parser& input, uint16_t& flags, SelectorBuilder& builder)
{
    ParserState start = input.state();
    SourceLocation location = input.current_location();
    auto token = input.next_including_whitespace();
    if (!token) {
        input.reset(start);
        return false;
    }
    Token first = **token;
    const bool after_pseudo = flags & after_any_pseudo;
    switch (first.kind) {
    case TokenKind::IDHash: {
        if (after_pseudo)
            return fail<bool>(SelectorErrorKind::SelectorAfterPseudoElement, location, first);
        SelectorComponent id = SelectorComponent::of(Kind::Id);
        id.ident = local_name(first.text, true);
        builder.push_simple(id);
        return true;
    }
    case TokenKind::SquareBracketBlock: {
        if (after_pseudo)
            return fail<bool>(SelectorErrorKind::SelectorAfterPseudoElement, location, first);
        auto component = input.parse_nested_block([&](Parser& block) { return attribute(block); });
        if (!component)
            return std::unexpected(std::move(component.error()));
        builder.push_simple(*component);
        return true;
    }
    case TokenKind::Colon:
        break;
    case TokenKind::Delim:
        if (first.delim == '.') {
            if (after_pseudo)
                return fail<bool>(SelectorErrorKind::SelectorAfterPseudoElement, location, first);
            SourceLocation name_location = input.current_location();
            // Read with whitespace included, so ". a" finds a whitespace token and fails instead
            // of naming a.
            auto name = input.next_including_whitespace();
            if (!name)
                return std::unexpected(std::move(name.error()));
            if (!(*name)->is(TokenKind::Ident))
                return fail<bool>(SelectorErrorKind::ClassNeedsIdentifier, name_location, **name);
            SelectorComponent class_name = SelectorComponent::of(Kind::Class);
            class_name.ident = local_name((*name)->text, false);
            builder.push_simple(class_name);
            return true;
        }
        if (first.delim == '&' && context.allow_nesting) {
            flags |= after_nesting;
            builder.push_simple(SelectorComponent::of(Kind::Nesting));
            return true;
        }
        input.reset(start);
        return false;
    default:
        input.reset(start);
        return false;
    }

    // After ":".
    SourceLocation name_location = input.current_location();
    auto next = input.next_including_whitespace();
    if (!next)
        return std::unexpected(std::move(next.error()));
    // A second colon marks a pseudo-element. The names are read with whitespace included, so "::
    // before" and ": hover" fail.
    bool double_colon = (*next)->is(TokenKind::Colon);
    if (double_colon) {
        name_location = input.current_location();
        next = input.next_including_whitespace();
        if (!next)
            return std::unexpected(std::move(next.error()));
    }
    Token name = **next;
    if (!name.is(TokenKind::Ident) && !name.is(TokenKind::Function))
        return fail<bool>(SelectorErrorKind::PseudoElementNeedsIdentifier, name_location, name);
    // CSS 2 wrote these four pseudo-elements with one colon, and both spellings go the same way
    // from here. Only a plain identifier qualifies: ":before(" is treated as a functional
    // pseudo-class.
    bool is_element = double_colon
        || (name.is(TokenKind::Ident)
            && (equals_ignoring_ascii_case(name.text, "before") || equals_ignoring_ascii_case(name.text, "after")
                || equals_ignoring_ascii_case(name.text, "first-line")
                || equals_ignoring_ascii_case(name.text, "first-letter")));
    if (!is_element) {
        // A functional name has opened a block, so its argument is parsed inside that block. It
        // gets flags by reference to report "&"; a plain name only reads them.
        Result<SelectorComponent> component = name.is(TokenKind::Function)
            ? input.parse_nested_block([&](Parser& block) { return pseudo_class_function(block, name, flags); })
            : pseudo_class(input, name, name_location, flags);
        if (!component)
            return std::unexpected(std::move(component.error()));
        builder.push_simple(*component);
        return true;
    }

    // disallow_pseudos is set inside arguments such as those of :is() and ::slotted(). The second
    // bit keeps one built-in pseudo-element from following another; custom ones set a different
    // bit and so don't stop the next one here.
    if (flags & (disallow_pseudos | after_pseudo_element))
        return fail<bool>(SelectorErrorKind::TokenNotAllowedInState, name_location);
    if (name.is(TokenKind::Function)
        && (equals_ignoring_ascii_case(name.text, "slotted") || equals_ignoring_ascii_case(name.text, "part"))) {
        if (flags & (after_slotted | after_part))
            return fail<bool>(SelectorErrorKind::TokenNotAllowedInState, name_location);
        if (equals_ignoring_ascii_case(name.text, "slotted")) {
            // The argument is parsed before after_slotted is set, because compound_argument()
            // starts from a copy of flags and would otherwise take the argument to stand behind
            // ::slotted() itself.
            auto inner = input.parse_nested_block([&](Parser& block) { return compound_argument(block, flags); });
            if (!inner)
                return std::unexpected(std::move(inner.error()));
            flags |= after_slotted;
            // The implicit combinator is pushed before the component, so that the component begins
            // a compound of its own: "slot::slotted(a)" is stored as ::slotted(a), SlotAssignment,
            // slot. ::part() below works the same way.
            builder.push_combinator(Combinator::SlotAssignment);
            SelectorComponent slotted = SelectorComponent::of(Kind::Slotted);
            slotted.selector = arena_new(arena(), *inner);
            builder.push_simple(slotted);
            return true;
        }
        auto names = input.parse_nested_block([&](Parser& block) { return part_names(block); });
        if (!names)
            return std::unexpected(std::move(names.error()));
        flags |= after_part;
        builder.push_combinator(Combinator::Part);
        SelectorComponent part = SelectorComponent::of(Kind::Part);
        part.part_names = *names;
        builder.push_simple(part);
        return true;
    }
    auto component = pseudo_element(input, name, name_location, flags);
    if (!component)
        return std::unexpected(std::move(component.error()));
    const PseudoElement& element = *component->pseudo_element;
    // A custom pseudo-element stays in the compound it was written in, without an implicit
    // combinator. The others start their own compound: "a::before" is stored as ::before,
    // PseudoElement, a.
    if (element.is_custom()) {
        flags |= after_custom_pseudo_element;
    } else {
        flags |= after_pseudo_element;
        builder.push_combinator(Combinator::PseudoElement);
    }
    // This bit and the next are added to the general one because pseudo_class() allows a different
    // set of states after a scrollbar part, and :only-child after a view transition part.
    if (element.kind == PseudoElement::Kind::Scrollbar)
        flags |= after_webkit_scrollbar;
    if (element.takes_view_transition_part())
        flags |= after_view_transition;
    builder.push_simple(*component);
    return true;
}

// Parses the inside of [...]: a name, then either the end or an operator, a value and an optional
// case flag. AttributeExists and AttributeInNoNamespace hold their texts inline. A namespace, or
// an upper-case name with an operator, goes into an AttrSelector record instead, as the inline
// payload has room for two texts only.
Result<SelectorComponent> Parse::attribute(Parser& input)
{
    input.skip_whitespace();
    SourceLocation name_location = input.current_location();
    auto qualified = parse_qualified_name(input, true);
    if (!qualified)
        return std::unexpected(std::move(qualified.error()));
    if (auto* none = std::get_if<NoQualifiedName>(&*qualified)) {
        if (!none->seen)
            return std::unexpected(none->end);
        return fail<SelectorComponent>(SelectorErrorKind::MissingQualifiedNameInAttribute, name_location, *none->seen);
    }
    const QualifiedName& name = std::get<QualifiedName>(*qualified);
    AttrSelector record;
    bool has_namespace = false;
    switch (name.ns) {
    case QualifiedName::Namespace::ExplicitAnyNamespace:
        record.namespace_kind = NamespaceConstraintKind::Any;
        has_namespace = true;
        break;
    case QualifiedName::Namespace::Explicit:
        record.namespace_kind = NamespaceConstraintKind::Specific;
        record.namespace_prefix = name.prefix;
        record.namespace_url = name.prefix;
        has_namespace = true;
        break;
    // [|a] comes here along with [a]: both mean an attribute in no namespace, so no constraint is
    // recorded.
    default:
        break;
    }
    record.local_name = name.local_name;
    record.lower_local_name = lowered(arena(), name.local_name);

    input.skip_whitespace();
    SourceLocation operator_location = input.current_location();
    auto token = input.next();
    if (!token) {
        if (has_namespace) {
            SelectorComponent other = SelectorComponent::of(Kind::AttributeOther);
            other.attribute = arena_new(arena(), record);
            return other;
        }
        SelectorComponent exists = SelectorComponent::of(Kind::AttributeExists);
        exists.text = {record.local_name, record.lower_local_name};
        return exists;
    }
    AttrOperator op;
    switch ((*token)->kind) {
    case TokenKind::Delim:
        if (!(*token)->is_delim('='))
            return fail<SelectorComponent>(SelectorErrorKind::UnexpectedTokenInAttribute, operator_location, **token);
        op = AttrOperator::Equal;
        break;
    case TokenKind::IncludeMatch: op = AttrOperator::Includes; break;
    case TokenKind::DashMatch: op = AttrOperator::DashMatch; break;
    case TokenKind::PrefixMatch: op = AttrOperator::Prefix; break;
    case TokenKind::SubstringMatch: op = AttrOperator::Substring; break;
    case TokenKind::SuffixMatch: op = AttrOperator::Suffix; break;
    default:
        return fail<SelectorComponent>(SelectorErrorKind::UnexpectedTokenInAttribute, operator_location, **token);
    }
    input.skip_whitespace();
    SourceLocation value_location = input.current_location();
    auto value_token = input.next();
    if (!value_token)
        return std::unexpected(std::move(value_token.error()));
    if (!(*value_token)->is(TokenKind::Ident) && !(*value_token)->is(TokenKind::QuotedString))
        return fail<SelectorComponent>(SelectorErrorKind::BadAttributeValue, value_location, **value_token);
    std::string_view value = (*value_token)->text;
    bool never_matches = false;
    // Marks values that can't match anything. A list of words has no empty word and no word with
    // whitespace in it, so [class~=""] and [class~="a b"] can't match; by the Selectors standard
    // an empty value matches nothing with ^=, *= and $= either. "=" and "|=" can match an empty
    // value.
    switch (op) {
    case AttrOperator::Includes:
        never_matches = value.empty() || value.find_first_of(" \t\n\r\f") != std::string_view::npos;
        break;
    case AttrOperator::Prefix:
    case AttrOperator::Substring:
    case AttrOperator::Suffix:
        never_matches = value.empty();
        break;
    default:
        break;
    }
    AttrCaseSensitivity sensitivity = AttrCaseSensitivity::CaseSensitive;
    {
        input.skip_whitespace();
        SourceLocation flag_location = input.current_location();
        auto flag = input.next();
        if (flag) {
            const Token& f = **flag;
            if (f.is(TokenKind::Ident) && equals_ignoring_ascii_case(f.text, "i"))
                sensitivity = AttrCaseSensitivity::AsciiCaseInsensitive;
            else if (f.is(TokenKind::Ident) && equals_ignoring_ascii_case(f.text, "s"))
                sensitivity = AttrCaseSensitivity::ExplicitCaseSensitive;
            else
                return std::unexpected(Parser::unexpected_token_error(f, flag_location));
        }
    }
    // The HTML rule applies only when no flag was written: [type=a] gets it, while [type=a s]
    // stays ExplicitCaseSensitive and [type=a i] AsciiCaseInsensitive. The lowercase name is
    // looked up, so [TYPE=a] gets it as well.
    if (sensitivity == AttrCaseSensitivity::CaseSensitive && !has_namespace
        && is_html_case_insensitive_attribute(record.lower_local_name))
        sensitivity = AttrCaseSensitivity::AsciiCaseInsensitiveIfInHtmlElementInHtmlDocument;
    if (auto end = input.expect_exhausted(); !end)
        return std::unexpected(std::move(end.error()));
    if (has_namespace || has_upper_ascii(record.local_name)) {
        record.has_operation = true;
        record.op = op;
        record.case_sensitivity = sensitivity;
        record.value = value;
        record.never_matches = never_matches;
        SelectorComponent other = SelectorComponent::of(Kind::AttributeOther);
        other.attribute = arena_new(arena(), record);
        return other;
    }
    SelectorComponent component = SelectorComponent::of(Kind::AttributeInNoNamespace);
    component.text = {record.local_name, value};
    component.op = op;
    component.case_sensitivity = sensitivity;
    component.never_matches = never_matches;
    return component;
}

SelectorComponent nth_component(NthKind kind, bool is_function, int32_t a, int32_t b)
{
    SelectorComponent component = SelectorComponent::of(Kind::Nth);
    component.nested.nth = {kind, is_function, a, b};
    return component;
}

// Handles a pseudo-class written without parentheses: first the structural names, which have
// component kinds of their own, then the table of known names, and last a Custom one holding the
// name as written. The checks at the end decide whether it may stand at this place.
Result<SelectorComponent> Parse::pseudo_class(Parser& input, const Token& name, SourceLocation location, uint16_t flags)
{
    if (flags & (after_slotted | after_non_stateful_pseudo_element))
        return fail<SelectorComponent>(SelectorErrorKind::TokenNotAllowedInState, location);
    std::string_view text = name.text;
    // With an "after" bit set the structural names aren't looked up; they go on like other names
    // and are judged by the checks below. The one exception is :only-child after a view transition
    // part.
    if (!(flags & after_any_pseudo)) {
        struct Structural {
            std::string_view name;
            Kind kind;
            NthKind nth;
        };
        static constexpr Structural structural[] = {
            {"first-child", Kind::Nth, NthKind::Child},
            {"last-child", Kind::Nth, NthKind::LastChild},
            {"only-child", Kind::Nth, NthKind::OnlyChild},
            {"root", Kind::Root, NthKind::Child},
            {"empty", Kind::Empty, NthKind::Child},
            {"scope", Kind::Scope, NthKind::Child},
            {"host", Kind::Host, NthKind::Child},
            {"first-of-type", Kind::Nth, NthKind::OfType},
            {"last-of-type", Kind::Nth, NthKind::LastOfType},
            {"only-of-type", Kind::Nth, NthKind::OnlyOfType},
        };
        for (const Structural& row : structural) {
            if (!equals_ignoring_ascii_case(text, row.name))
                continue;
            if (row.kind == Kind::Nth)
                return nth_component(row.nth, false, 0, 1);
            return SelectorComponent::of(row.kind);
        }
    } else if ((flags & after_view_transition) && equals_ignoring_ascii_case(text, "only-child")) {
        return nth_component(NthKind::OnlyChild, false, 0, 1);
    }
    PseudoClass pseudo;
    if (auto known = find_pseudo_class(text)) {
        pseudo = *known;
    } else if ((context.css_modules && equals_ignoring_ascii_case(text, "local"))
        || equals_ignoring_ascii_case(text, "global")) {
        SelectorError error {SelectorErrorKind::CssModuleClassUnsupported, {}, text};
        return std::unexpected(ParseError {ParseErrorKind::of(error), location});
    } else {
        if (!text.empty() && text[0] == '_')
            context.warn(location, text);
        pseudo.kind = PseudoClass::Kind::Custom;
        pseudo.name = text;
    }
    const bool is_scrollbar_state = pseudo.kind == PseudoClass::Kind::Scrollbar;
    // The scrollbar case is tested first because a scrollbar part sets after_pseudo_element as
    // well, and the last branch would then refuse :enabled and :disabled. With no built-in
    // pseudo-element before it, a pseudo-class passes unless it is a scrollbar state. After the
    // other built-in pseudo-elements only user actions pass, so ::before:hover is accepted and
    // ::before:checked is not.
    if (flags & after_webkit_scrollbar) {
        bool allowed = is_scrollbar_state || pseudo.kind == PseudoClass::Kind::Hover
            || pseudo.kind == PseudoClass::Kind::Active || pseudo.kind == PseudoClass::Kind::Enabled
            || pseudo.kind == PseudoClass::Kind::Disabled;
        if (!allowed)
            return fail<SelectorComponent>(SelectorErrorKind::PseudoClassAfterScrollbar, location);
    } else if (!(flags & after_pseudo_element)) {
        if (is_scrollbar_state)
            return fail<SelectorComponent>(SelectorErrorKind::ScrollbarStateBeforeScrollbar, location);
    } else if (!pseudo.is_user_action()) {
        return fail<SelectorComponent>(SelectorErrorKind::PseudoClassAfterPseudoElement, location);
    }
    SelectorComponent component = SelectorComponent::of(Kind::PseudoClass);
    component.pseudo_class = arena_new(arena(), pseudo);
    return component;
}

// The whole block as tokens; nested blocks are entered, so the parser's depth limit bounds them.
Result<ArenaSpan<Token>> Parse::argument_tokens(Parser& input)
{
    ScratchList<Token, 16> tokens(arena());
    for (;;) {
        auto token = input.next_including_whitespace();
        if (!token)
            break;
        Token copy = **token;
        // What can't be printed back as it was read fails, as a declaration's value would.
        BlockType closes;
        if (copy.is(TokenKind::BadString) || copy.is(TokenKind::BadUrl) || copy.closes_block(closes))
            return std::unexpected(Parser::unexpected_token_error(copy, input.current_location()));
        tokens.push(copy);
        BlockType type;
        if (copy.opens_block(type)) {
            auto inner = input.parse_nested_block([&](Parser& block) { return argument_tokens(block); });
            if (!inner)
                return std::unexpected(std::move(inner.error()));
            for (const Token& nested : *inner)
                tokens.push(nested);
            // The nested block's contents don't include its closing token, so one is made to match
            // the opening one. The argument "x [y]" thus comes out flat as x, whitespace, "[", y,
            // "]".
            TokenKind closing = type == BlockType::Parenthesis ? TokenKind::CloseParenthesis
                : type == BlockType::SquareBracket             ? TokenKind::CloseSquareBracket
                                                               : TokenKind::CloseCurlyBracket;
            tokens.push(Token::make(closing));
        }
    }
    return tokens.to_span();
}

Result<ArenaSpan<std::string_view>> Parse::languages(Parser& input)
{
    ScratchList<std::string_view, 4> out(arena());
    for (;;) {
        // Each item must be exactly one identifier or string, so an empty item fails: both :lang()
        // and :lang(en,) are errors.
        auto item = input.parse_until_before(comma_delimiter, [&](Parser& region) -> Result<std::string_view> {
            region.skip_whitespace();
            SourceLocation location = region.current_location();
            auto token = region.next();
            if (!token)
                return std::unexpected(std::move(token.error()));
            if (!(*token)->is(TokenKind::Ident) && !(*token)->is(TokenKind::QuotedString))
                return std::unexpected(Parser::unexpected_token_error(**token, location));
            std::string_view text = (*token)->text;
            if (auto end = region.expect_exhausted(); !end)
                return std::unexpected(std::move(end.error()));
            return text;
        });
        if (!item)
            return std::unexpected(std::move(item.error()));
        out.push(*item);
        auto comma = input.next();
        if (!comma || !(*comma)->is(TokenKind::Comma))
            break;
    }
    return out.to_span();
}

// Parses An+B and, where with_selectors allows it, an "of" list as in :nth-child(2n+1 of .a, .b).
// If no "of" follows, the input goes back and the component stays a plain Nth; what is left in the
// block is then refused by finish() in the caller.
Result<SelectorComponent> Parse::nth(Parser& input, NthKind kind, uint16_t flags, bool with_selectors)
{
    auto value = parse_nth(input);
    if (!value)
        return std::unexpected(std::move(value.error()));
    SelectorComponent component = nth_component(kind, true, value->a, value->b);
    if (!with_selectors)
        return component;
    ParserState start = input.state();
    auto of = input.next();
    if (!of || !(*of)->is(TokenKind::Ident) || !equals_ignoring_ascii_case((*of)->text, "of")) {
        input.reset(start);
        return component;
    }
    uint16_t inner = flags | skip_default_namespace | disallow_pseudos;
    auto selectors = list(input, inner, ListRecovery::Forgiving, NestingMode::None, false);
    if (!selectors)
        return std::unexpected(std::move(selectors.error()));
    component.kind = Kind::NthOf;
    component.nested.list = *selectors;
    return component;
}

// Parses the argument of ::slotted(): one compound without combinators or pseudo-elements that
// fills the block. The work is done on a copy of flags, and only the sight of "&" is passed back,
// so neither the added restrictions nor the argument's own state touch the selector around it.
Result<Selector> Parse::compound_argument(Parser& input, uint16_t& flags)
{
    uint16_t inner = flags | disallow_pseudos | disallow_combinators;
    auto selector = this->selector(input, inner, NestingMode::None);
    if (!selector)
        return selector;
    if (inner & after_nesting)
        flags |= after_nesting;
    if (auto end = input.expect_exhausted(); !end)
        return std::unexpected(std::move(end.error()));
    return selector;
}

Result<ArenaSpan<std::string_view>> Parse::part_names(Parser& input)
{
    ScratchList<std::string_view, 4> names(arena());
    // At least one name is required, so ::part() fails; after that, names are taken until the
    // block ends, as in ::part(tab active).
    auto first = input.expect_ident();
    if (!first)
        return std::unexpected(std::move(first.error()));
    names.push(*first);
    while (!input.is_exhausted()) {
        auto name = input.expect_ident();
        if (!name)
            return std::unexpected(std::move(name.error()));
        names.push(*name);
    }
    return names.to_span();
}

// Handles a pseudo-class with an argument, from inside its block. Names are tried in groups: the
// selector lists, :has(), then, past a check of the position, :host(), the nth forms, :lang() and
// :dir(), the CSS module forms, and last an unknown name, which is no error: its argument is kept
// as tokens.
Result<SelectorComponent> Parse::pseudo_class_function(Parser& input, const Token& name, uint16_t& flags)
{
    std::string_view text = name.text;
    SourceLocation location = input.current_location();
    // The common ending: it passes an error through and otherwise requires the block to be used
    // up, so that :dir(ltr x) fails.
    auto finish = [&](Result<SelectorComponent> component) -> Result<SelectorComponent> {
        if (!component)
            return component;
        if (auto end = input.expect_exhausted(); !end)
            return std::unexpected(std::move(end.error()));
        return component;
    };
    struct ListRow {
        std::string_view name;
        Kind kind;
        ListRecovery recovery;
        VendorPrefix prefix;
    };
    static constexpr ListRow list_rows[] = {
        {"is", Kind::Is, ListRecovery::Forgiving, VendorPrefix::none},
        {"where", Kind::Where, ListRecovery::Forgiving, VendorPrefix::none},
        {"not", Kind::Negation, ListRecovery::Strict, VendorPrefix::none},
        {"-webkit-any", Kind::Any, ListRecovery::Forgiving, VendorPrefix::webkit},
        {"-moz-any", Kind::Any, ListRecovery::Forgiving, VendorPrefix::moz},
    };
    for (const ListRow& row : list_rows) {
        if (!equals_ignoring_ascii_case(text, row.name))
            continue;
        // The entries inherit the position bits, so what couldn't follow a pseudo-element directly
        // is refused inside the list too. The added bit refuses pseudo-elements within it.
        uint16_t inner = flags | skip_default_namespace | disallow_pseudos;
        auto selectors = list(input, inner, row.recovery, NestingMode::None, false);
        if (!selectors)
            return std::unexpected(std::move(selectors.error()));
        SelectorComponent component = SelectorComponent::of(row.kind);
        component.nested.list = *selectors;
        component.prefix = row.prefix;
        auto done = finish(component);
        // Lets the enclosing selector() know that "&" occurred in the argument, which satisfies
        // the Contained mode and stops Implicit from adding another.
        if (done && (inner & after_nesting))
            flags |= after_nesting;
        return done;
    }
    if (equals_ignoring_ascii_case(text, "has")) {
        uint16_t inner = flags;
        // The last argument makes the list relative, so its entries may open with a combinator;
        // one that doesn't is stored as it was parsed.
        auto selectors = list(input, inner, ListRecovery::Forgiving, NestingMode::None, true);
        if (!selectors)
            return std::unexpected(std::move(selectors.error()));
        SelectorComponent component = SelectorComponent::of(Kind::Has);
        component.nested.list = *selectors;
        auto done = finish(component);
        if (done && (inner & after_nesting))
            flags |= after_nesting;
        return done;
    }
    // The list forms above have returned by now and aren't held back by these bits. The forms
    // below, unknown functions included, are.
    if (flags & after_any_pseudo)
        return fail<SelectorComponent>(SelectorErrorKind::TokenNotAllowedInState, location);
    if (equals_ignoring_ascii_case(text, "host")) {
        uint16_t inner = flags | disallow_pseudos | disallow_combinators;
        auto selector = this->selector(input, inner, NestingMode::None);
        if (!selector)
            return std::unexpected(std::move(selector.error()));
        SelectorComponent component = SelectorComponent::of(Kind::Host);
        component.selector = arena_new(arena(), *selector);
        auto done = finish(component);
        if (done && (inner & after_nesting))
            flags |= after_nesting;
        return done;
    }
    struct NthRow {
        std::string_view name;
        NthKind kind;
        bool with_selectors;
    };
    static constexpr NthRow nth_rows[] = {
        {"nth-child", NthKind::Child, true},
        {"nth-last-child", NthKind::LastChild, true},
        {"nth-of-type", NthKind::OfType, false},
        {"nth-last-of-type", NthKind::LastOfType, false},
        {"nth-col", NthKind::Col, false},
        {"nth-last-col", NthKind::LastCol, false},
    };
    for (const NthRow& row : nth_rows) {
        if (equals_ignoring_ascii_case(text, row.name))
            return finish(nth(input, row.kind, flags, row.with_selectors));
    }
    PseudoClass pseudo;
    if (equals_ignoring_ascii_case(text, "lang")) {
        auto list = languages(input);
        if (!list)
            return std::unexpected(std::move(list.error()));
        pseudo.kind = PseudoClass::Kind::Lang;
        pseudo.languages = *list;
    } else if (equals_ignoring_ascii_case(text, "dir")) {
        SourceLocation ident_location = input.current_location();
        auto ident = input.expect_ident();
        if (!ident)
            return std::unexpected(std::move(ident.error()));
        pseudo.kind = PseudoClass::Kind::Dir;
        if (equals_ignoring_ascii_case(*ident, "ltr")) {
            pseudo.direction = Direction::Ltr;
        } else if (equals_ignoring_ascii_case(*ident, "rtl")) {
            pseudo.direction = Direction::Rtl;
        } else {
            return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *ident), ident_location));
        }
    } else if (context.css_modules
        && (equals_ignoring_ascii_case(text, "local") || equals_ignoring_ascii_case(text, "global"))) {
        uint16_t inner = 0;
        bool local = equals_ignoring_ascii_case(text, "local");
        // The names inside :global() stay as written.
        SelectorParser global_context = context;
        // A copy is changed and not the caller's options. css_modules is true in this branch, so
        // :local() keeps it on and :global() turns it off for everything nested in its argument.
        // The copy must live until the inner parse is done, as Parse only refers to it.
        global_context.css_modules = local;
        auto selector = Parse {global_context}.selector(input, inner, NestingMode::None);
        if (!selector)
            return std::unexpected(std::move(selector.error()));
        pseudo.kind = local ? PseudoClass::Kind::Local : PseudoClass::Kind::Global;
        pseudo.selector = arena_new(arena(), *selector);
    } else {
        if (text.empty() || text[0] != '-')
            context.warn(location, text);
        auto arguments = argument_tokens(input);
        if (!arguments)
            return std::unexpected(std::move(arguments.error()));
        pseudo.kind = PseudoClass::Kind::CustomFunction;
        pseudo.name = text;
        pseudo.arguments = *arguments;
    }
    SelectorComponent component = SelectorComponent::of(Kind::PseudoClass);
    component.pseudo_class = arena_new(arena(), pseudo);
    return finish(component);
}

Result<ViewTransitionPartName> parse_part_name(Parser& input)
{
    // The default is All, so "*" returns it unchanged. A dot needs an identifier directly behind
    // it and gives a Class; a bare identifier gives a Name. The three forms are thus *, .card and
    // card.
    ViewTransitionPartName out;
    ParserState start = input.state();
    auto token = input.next();
    if (!token)
        return std::unexpected(std::move(token.error()));
    if ((*token)->is_delim('*'))
        return out;
    if ((*token)->is_delim('.')) {
        auto name = input.next_including_whitespace();
        if (!name)
            return std::unexpected(std::move(name.error()));
        if (!(*name)->is(TokenKind::Ident))
            return std::unexpected(Parser::unexpected_token_error(**name, start.source_location()));
        out.kind = ViewTransitionPartName::Kind::Class;
        out.name = (*name)->text;
        return out;
    }
    if ((*token)->is(TokenKind::Ident)) {
        out.kind = ViewTransitionPartName::Kind::Name;
        out.name = (*token)->text;
        return out;
    }
    return std::unexpected(Parser::unexpected_token_error(**token, start.source_location()));
}

// Builds a pseudo-element other than ::slotted() and ::part(), which simple_selector() takes
// before calling this. An identifier is looked up in the table or kept as Custom; a function
// parses its argument in the block it opened. Setting flags and pushing the combinator are left to
// the caller, which decides by the element returned.
Result<SelectorComponent> Parse::pseudo_element(Parser& input, const Token& name, SourceLocation location, uint16_t flags)
{
    PseudoElement element;
    if (name.is(TokenKind::Ident)) {
        if (auto known = find_pseudo_element(name.text)) {
            element = *known;
        } else {
            if (name.text.empty() || name.text[0] != '-')
                context.warn(location, name.text);
            element.kind = PseudoElement::Kind::Custom;
            element.name = name.text;
        }
    } else {
        // Functional pseudo-element names are matched byte for byte.
        std::string_view text = name.text;
        auto inner = input.parse_nested_block([&](Parser& block) -> Result<PseudoElement> {
            PseudoElement out;
            if (text == "cue" || text == "cue-region") {
                uint16_t inner_flags = 0;
                auto selector = this->selector(block, inner_flags, NestingMode::None);
                if (!selector)
                    return std::unexpected(std::move(selector.error()));
                out.kind = text == "cue" ? PseudoElement::Kind::CueFunction : PseudoElement::Kind::CueRegionFunction;
                out.selector = arena_new(arena(), *selector);
            } else if (text == "view-transition-group" || text == "view-transition-image-pair"
                || text == "view-transition-old" || text == "view-transition-new") {
                auto part = parse_part_name(block);
                if (!part)
                    return std::unexpected(std::move(part.error()));
                out.kind = text == "view-transition-group" ? PseudoElement::Kind::ViewTransitionGroup
                    : text == "view-transition-image-pair" ? PseudoElement::Kind::ViewTransitionImagePair
                    : text == "view-transition-old"        ? PseudoElement::Kind::ViewTransitionOld
                                                           : PseudoElement::Kind::ViewTransitionNew;
                out.part_name = *part;
            } else {
                if (text.empty() || text[0] != '-')
                    context.warn(location, text);
                auto arguments = argument_tokens(block);
                if (!arguments)
                    return std::unexpected(std::move(arguments.error()));
                out.kind = PseudoElement::Kind::CustomFunction;
                out.name = text;
                out.arguments = *arguments;
            }
            // One check serves all the forms above: whatever follows the argument they read, as in
            // ::view-transition-group(a b), is an error.
            if (auto end = block.expect_exhausted(); !end)
                return std::unexpected(std::move(end.error()));
            return out;
        });
        if (!inner)
            return std::unexpected(std::move(inner.error()));
        element = *inner;
    }
    SelectorComponent component = SelectorComponent::of(Kind::PseudoElement);
    component.pseudo_element = arena_new(arena(), element);
    return component;
}

}

// Parses a list whose entries may not open with a combinator. flags is both input and output: bits
// set beforehand restrict each entry, and after_nesting is added if an accepted entry used "&".
Result<SelectorList> parse_selector_list(
    const SelectorParser& context, Parser& input, uint16_t& flags, ListRecovery recovery, NestingMode nesting)
{
    return Parse {context}.list(input, flags, recovery, nesting, false);
}

// The same with leading combinators accepted: "> a" is anchored to "&" in Implicit mode and to
// :scope in the others.
Result<SelectorList> parse_relative_selector_list(
    const SelectorParser& context, Parser& input, uint16_t& flags, ListRecovery recovery, NestingMode nesting)
{
    return Parse {context}.list(input, flags, recovery, nesting, true);
}

// Parses one selector and stops in front of the first token it can't use, a comma included, so the
// caller must check what is left; the list forms do that for each entry.
Result<Selector> parse_selector(const SelectorParser& context, Parser& input, uint16_t& flags, NestingMode nesting)
{
    return Parse {context}.selector(input, flags, nesting);
}

// For input that holds a relative list and nothing else. Bad entries are dropped, so the result
// can be empty without an error; nesting that is too deep still fails.
Result<SelectorList> parse_relative_selector_list_entirely(const SelectorParser& context, Parser& input)
{
    uint16_t flags = 0;
    auto list = parse_relative_selector_list(context, input, flags, ListRecovery::Forgiving, NestingMode::None);
    if (!list)
        return list;
    if (auto end = input.expect_exhausted(); !end)
        return std::unexpected(std::move(end.error()));
    return list;
}

// Tokenizes the given text with the context's arena and requires all of it to be one strict list,
// so a single bad entry fails the whole text. Nesting mode None means that "&" is neither demanded
// nor inserted.
Result<SelectorList> parse_selector_text(const SelectorParser& context, std::string_view text)
{
    ParserInput input(text, context.arena);
    Parser parser(input);
    uint16_t flags = 0;
    auto list = parse_selector_list(context, parser, flags, ListRecovery::Strict, NestingMode::None);
    if (!list)
        return list;
    if (auto end = parser.expect_exhausted(); !end)
        return std::unexpected(std::move(end.error()));
    return list;
}

}
