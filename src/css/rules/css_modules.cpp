// CSS-module names and the composes declarations.

#include "css/rules/css_modules.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "base/base64.h"
#include "base/wyhash.h"
#include "css/ascii_case.h"
#include "css/properties/property.h"
#include "css/rules/rule.h"
#include "css/rules/rule_walk.h"

namespace kiv::css {

// The text is hashed with a fixed seed, cut to the low 32 bits and written in URL-safe base64, so
// equal text gives an equal name part. With guard_digit a result that begins with 0 to 9 gets a
// leading "_", because a CSS identifier may not begin with a digit; the guarded form is then one
// character longer.
std::string css_hash(std::string_view text, bool guard_digit)
{
    const uint32_t hash = static_cast<uint32_t>(Wyhash::one_shot(0, text));
    // The bytes are taken low first by shifting, so their order does not depend on how the machine
    // stores an integer.
    const char bytes[4] = {char(hash), char(hash >> 8), char(hash >> 16), char(hash >> 24)};
    char encoded[8];
    // Four bytes are 32 bits, which unpadded base64 writes as 6 characters of up to 6 bits each,
    // so the buffer of 8 is enough.
    std::string_view written = base64::encode(base64::url_safe_no_pad, std::span<char>(encoded), std::string_view(bytes, 4));
    std::string out;
    if (guard_digit && !written.empty() && written[0] >= '0' && written[0] <= '9')
        out += '_';
    out += written;
    return out;
}

// Splits the pattern once into parts that apply can replay for each name. "[hash]_[local]" becomes
// a hash part, the literal "_" and a local part. There is no failure: a bracketed word that is not
// one of the three placeholders, such as "[foo]", stays literal text.
CssModulePattern CssModulePattern::parse(std::string_view text)
{
    CssModulePattern pattern;
    static constexpr std::pair<std::string_view, Segment> placeholders[] = {
        {"[name]", Segment::name}, {"[local]", Segment::local}, {"[hash]", Segment::hash}};
    size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (const auto& [placeholder, kind] : placeholders) {
            if (text.substr(i).starts_with(placeholder)) {
                pattern.parts.push_back({kind, {}});
                i += placeholder.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        // Neighbouring literal characters gather in one part; a new one begins only at the start
        // or after a placeholder, so "ab[name]c" gives three parts and not four.
        if (pattern.parts.empty() || pattern.parts.back().kind != Segment::literal)
            pattern.parts.push_back({Segment::literal, {}});
        pattern.parts.back().text += text[i++];
    }
    return pattern;
}

// Appends to `out` without clearing it. localize_dashed_idents relies on this to put "--" in front
// of the generated text.
void CssModulePattern::apply(std::string& out, std::string_view hash, std::string_view file_name, std::string_view local) const
{
    for (const Part& part : parts) {
        switch (part.kind) {
        case Segment::literal: out += part.text; break;
        case Segment::name: out += file_name; break;
        case Segment::local: out += local; break;
        case Segment::hash: out += hash; break;
        }
    }
}

// The hash is computed from m_options, since the parameter has been moved from by then; m_options
// must therefore be declared before m_hash in the class. The digit guard is wanted only when the
// hash opens the printed name, as elsewhere another character stands before it.
CssModuleNames::CssModuleNames(CssModuleOptions options)
    : m_options(std::move(options))
    , m_hash(css_hash(m_options.path_for_hash, m_options.pattern.starts_with_hash()))
{
}

// Gives a name its index in m_names, making the entry and its printed form on first sight only. A
// later call with the same name returns the same index and leaves is_id as the first call set it,
// so a class, an id and a keyframes name that are spelled alike share one entry and one printed
// name.
uint32_t CssModuleNames::record(std::string_view name, bool is_id)
{
    // The size before the append is the index that the new entry will get, so the map and m_names
    // must grow together.
    auto [it, inserted] = m_by_name.try_emplace(name, uint32_t(m_names.size()));
    if (inserted) {
        LocalName& local = m_names.emplace_back();
        local.name = name;
        local.is_id = is_id;
        m_options.pattern.apply(local.printed, m_hash, m_options.file_name, name);
    }
    return it->second;
}

// Looks a name up without recording it; nullptr when it has not been recorded.
const LocalName* CssModuleNames::find(std::string_view name) const
{
    auto it = m_by_name.find(name);
    return it == m_by_name.end() ? nullptr : &m_names[it->second];
}

namespace {

// The one class a selector list names when it is exactly ".name".
const SelectorComponent* single_class(const SelectorPrelude& prelude)
{
    // ".a, .b" fails on the list size and ".a:hover" or ".a.b" on the number of components, so
    // these all give nullptr.
    if (prelude.list.size != 1 || prelude.list[0].components.size != 1)
        return nullptr;
    const SelectorComponent& component = prelude.list[0].components[0];
    // The identifier must be a reference, because the callers use its symbol as an index into
    // m_names.
    return component.kind == SelectorComponent::Kind::Class && component.ident.is_ref ? &component : nullptr;
}

// "a b", "a from global", "a b from './x.css'", comma-separated groups of them.
bool parse_composes(const TokenList& value, RuleLocation location, std::vector<ComposesEntry>& out)
{
    // A small state machine: names are collected until "from", then one source is expected, then
    // only a comma or the end. Each finished group is appended to `out` as its comma is reached,
    // so a false result can still leave the groups before the bad one there.
    ComposesEntry entry;
    entry.location = location;
    enum class Expect : uint8_t { names, source, end } expect = Expect::names;
    for (const Token& token : value.tokens) {
        if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment))
            continue;
        if (token.is(TokenKind::Comma)) {
            // A comma needs at least one name before it and no unanswered "from", which rejects ",
            // a" and "a from, b".
            if (entry.names.empty() || expect == Expect::source)
                return false;
            out.push_back(std::move(entry));
            // The entry has been moved from, so it is reset and given its location again before
            // the next group is read.
            entry = {};
            entry.location = location;
            expect = Expect::names;
            continue;
        }
        switch (expect) {
        case Expect::names:
            if (!token.is(TokenKind::Ident))
                return false;
            // "from" is the separator only after a name. In "from from global" the first word is a
            // class called from and the second introduces the source.
            if (equals_ignoring_ascii_case(token.text, "from") && !entry.names.empty()) {
                expect = Expect::source;
                continue;
            }
            entry.names.push_back(token.text);
            continue;
        case Expect::source:
            if (token.is(TokenKind::Ident) && equals_ignoring_ascii_case(token.text, "global")) {
                entry.from = ComposesEntry::From::global;
            } else if (token.is(TokenKind::QuotedString)) {
                entry.from = ComposesEntry::From::file;
                entry.specifier = token.text;
            } else {
                return false;
            }
            expect = Expect::end;
            continue;
        // After a source only a comma may follow, and that was handled above, so "a from global b"
        // is invalid.
        case Expect::end:
            return false;
        }
    }
    // The last group has no comma to close it and gets the same check here, which rejects an empty
    // value, a trailing comma and a dangling "from".
    if (entry.names.empty() || expect == Expect::source)
        return false;
    out.push_back(std::move(entry));
    return true;
}

bool is_composes(const Declaration& declaration) { return equals_ignoring_ascii_case(declaration.name, "composes"); }

// Returns the span itself when it has no composes declaration, and otherwise a filtered copy in
// the arena; the original items are never changed.
DeclarationSpan without_composes(const DeclarationSpan& span, Allocator arena)
{
    size_t kept = 0;
    for (const Declaration& declaration : span)
        kept += !is_composes(declaration);
    if (kept == span.size())
        return span;
    // At least one item's worth is requested, so a block that held nothing but composes does not
    // ask for zero bytes.
    auto* items = static_cast<Declaration*>(arena.alloc(sizeof(Declaration) * (kept ? kept : 1)));
    size_t at = 0;
    for (const Declaration& declaration : span) {
        // The arena gives raw memory, so each kept declaration is constructed in place rather than
        // assigned.
        if (!is_composes(declaration))
            new (&items[at++]) Declaration(declaration);
    }
    return {items, uint32_t(kept)};
}

}

// The properties a rule that selects the class alone declares, composes aside.
static void record_declared(LocalName& name, const StyleRule& rule, const RuleLocation& at)
{
    // Visiting the important group first does not affect declared_at, which is the location of the
    // rule and not of a declaration.
    for (const DeclarationSpan* group : {&rule.declarations.important, &rule.declarations.normal}) {
        for (const Declaration& declaration : *group) {
            if (is_composes(declaration))
                continue;
            // The first rule that declares something fixes declared_at; later rules for the same
            // class add properties but leave the location alone.
            if (!name.declares_anything) {
                name.declares_anything = true;
                name.declared_at = at;
            }
            // Custom properties have no kind of their own to mark in the bit set, so they are kept
            // by name, each one once, in the order they are first met.
            if (declaration.is_custom_property()) {
                if (std::find(name.declared_custom.begin(), name.declared_custom.end(), declaration.name) == name.declared_custom.end())
                    name.declared_custom.push_back(declaration.name);
                continue;
            }
            PropertyId id = PropertyId::from_string(declaration.name);
            // A name that resolves to the custom kind here is not a known property. Setting its
            // bit would make two unrelated unknown properties look like the same one.
            if (id.kind != PropertyKind::custom)
                name.declared.set(size_t(id.kind));
        }
    }
}

// Lists what both classes declare: known properties in the order of their kinds, then custom ones
// in the order of the composing class. If one declares color and --a and the other color, margin
// and --a, the result is "color", "--a". `out` is cleared first, so a caller can reuse one vector.
void conflicting_properties(const LocalName& composing, const LocalName& composed, std::vector<std::string_view>& out)
{
    out.clear();
    std::bitset<property_kind_count> shared = composing.declared & composed.declared;
    for (size_t kind = 0; kind < property_kind_count; kind++) {
        if (shared.test(kind))
            out.push_back(property_kind_name(PropertyKind(kind)));
    }
    for (std::string_view name : composing.declared_custom) {
        if (std::find(composed.declared_custom.begin(), composed.declared_custom.end(), name) != composed.declared_custom.end())
            out.push_back(name);
    }
}

// Moves the composes declarations out of the rules and into the entries of their classes, and
// notes which classes can be composed and what they declare. The symbols in the selectors index
// m_names directly, so the classes must have been recorded before this runs.
void CssModuleNames::take_composes(CssRuleList& rules, Allocator arena, std::vector<CssModuleError>& errors)
{
    auto take = [&](StyleRule& rule, bool nested, const RuleLocation& at) {
        const SelectorComponent* alone = single_class(rule.selectors);
        // Only a rule that is not nested counts towards the declared properties, while a nested
        // rule with a lone class still marks that class as composable below.
        if (alone && !nested)
            record_declared(m_names[alone->ident.symbol], rule, at);
        if (alone)
            m_names[alone->ident.symbol].composable = true;
        bool has_composes = false;
        // Both groups are searched, so a composes written with !important is taken like any other.
        for (const DeclarationSpan* group : {&rule.declarations.normal, &rule.declarations.important}) {
            for (const Declaration& declaration : *group) {
                if (!is_composes(declaration))
                    continue;
                has_composes = true;
                // The checks go from the rule's position to its selector to the value, and each
                // stops the later ones, so one declaration reports at most one error.
                if (nested) {
                    errors.push_back({"\"composes\" is not allowed in nested rules", declaration.location});
                    continue;
                }
                if (!alone) {
                    errors.push_back({"\"composes\" only works with a rule whose selector is one class name", declaration.location});
                    continue;
                }
                // Entries are appended to the class, so several composes declarations, in one rule
                // or in many, add up.
                if (!parse_composes(declaration.value, declaration.location, m_names[alone->ident.symbol].composes))
                    errors.push_back({"Invalid \"composes\" value", declaration.location});
            }
        }
        // The declarations are removed even when they were reported as errors, so composes does
        // not stay behind in the rule.
        if (has_composes) {
            rule.declarations.normal = without_composes(rule.declarations.normal, arena);
            rule.declarations.important = without_composes(rule.declarations.important, arena);
        }
    };
    // The style inside a nesting rule is passed as nested whatever the flag says, so a composes in
    // it is an error.
    for_each_rule(rules, [&](CssRule& rule, bool in_style) {
        if (auto* style = std::get_if<StyleRule>(&rule.value))
            take(*style, in_style, rule.location);
        else if (auto* nesting = std::get_if<NestingRule>(&rule.value))
            take(nesting->style, true, rule.location);
    });
}

namespace {

// Gives the text the arena's lifetime, for views that must outlast the string they were built in.
// An empty text still requests one byte, and no terminator is written.
std::string_view copy_to_arena(Allocator arena, std::string_view text)
{
    char* bytes = static_cast<char*>(arena.alloc(text.size() ? text.size() : 1, 0));
    std::copy(text.begin(), text.end(), bytes);
    return std::string_view(bytes, text.size());
}

// The default for rename_name below: it does nothing, for the passes that change a declaration's
// value but not its own name.
struct KeepName {
    void operator()(Declaration&) const { }
};

// A typed value holds no tokens: its printed form is read as tokens for the renaming, and the
// renamed tokens are read as the typed value again.
TokenList tokens_of(const Declaration& declaration, Allocator arena)
{
    // Without a typed property the stored tokens are already the value. They are also the fallback
    // when printing or reading back fails.
    if (!declaration.property || !declaration.property->is_typed())
        return declaration.value;
    std::string text;
    StringSink sink(text);
    Printer printer(sink, false);
    if (!declaration.property->to_css(printer))
        return declaration.value;
    // Tokens refer to the text they were read from, so it is copied to the arena first; `text`
    // itself is gone when this function returns.
    ParserInput input(copy_to_arena(arena, text), arena);
    Parser parser(input);
    auto tokens = TokenList::parse(parser);
    return tokens ? std::move(*tokens) : declaration.value;
}

// Brings the property back in line with the renamed tokens. The old typed value still holds the
// old names, so when the tokens cannot be printed or parsed the property is dropped and the tokens
// alone stand for the declaration.
void typed_again(Declaration& declaration, Allocator arena)
{
    if (!declaration.property)
        return;
    std::string text;
    StringSink sink(text);
    Printer printer(sink, false);
    if (!declaration.value.to_css(printer)) {
        declaration.property = nullptr;
        return;
    }
    ParserInput input(copy_to_arena(arena, text), arena);
    Parser parser(input);
    auto typed = Declaration::parse(declaration.name, parser, declaration.location);
    // The parse sees only the name and the value, and its result replaces the whole declaration,
    // so the important flag is carried across by hand.
    bool important = declaration.important;
    if (typed) {
        declaration = *typed;
        declaration.important = important;
    } else {
        declaration.property = nullptr;
    }
}

// Every style rule's declarations for which `names_local(declaration)` holds get their tokens
// copied with `rename(tokens)` applied, and `rename_name(copy)`; a block that has none stays shared.
template <class NamesLocal, class Rename, class RenameName = KeepName>
void rewrite_declarations(CssRuleList& rules, Allocator arena, NamesLocal&& names_local, Rename&& rename,
    RenameName&& rename_name = {})
{
    std::vector<Token> scratch;
    auto rewrite = [&](DeclarationSpan& span) {
        // Looks for the first declaration to change before anything is allocated; when there is
        // none the span is left as it is.
        size_t first = 0;
        while (first < span.size() && !names_local(span[first]))
            first++;
        if (first == span.size())
            return;
        auto* items = static_cast<Declaration*>(arena.alloc(sizeof(Declaration) * span.size()));
        for (size_t i = 0; i < span.size(); i++) {
            new (&items[i]) Declaration(span[i]);
            // Declarations before `first` are known not to match, which saves asking names_local
            // again; for keyframes that question can mean printing and tokenizing the value.
            if (i < first || !names_local(span[i]))
                continue;
            TokenList tokens = tokens_of(span[i], arena);
            scratch.assign(tokens.tokens.begin(), tokens.tokens.end());
            // The callback's signature picks the call. One that also takes the declaration can act
            // on the property's name, and one that takes the vector rather than a span can remove
            // tokens as well as change them.
            if constexpr (std::is_invocable_v<Rename&, std::vector<Token>&, const Declaration&>)
                rename(scratch, span[i]);
            else
                rename(scratch);
            // The size is read after the renaming, so tokens that the callback erased are left out
            // of the copy.
            items[i].value = TokenList::copy(arena, scratch.data(), scratch.size());
            typed_again(items[i], arena);
            // The declaration's own name comes last: typed_again parses the value under the old
            // name and may replace the whole declaration.
            rename_name(items[i]);
        }
        span = {items, span.count};
    };
    for_each_style_rule(rules, [&](StyleRule& rule, bool) {
        rewrite(rule.declarations.normal);
        rewrite(rule.declarations.important);
    });
}

bool is_named(const Declaration& declaration, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (equals_ignoring_ascii_case(declaration.name, name))
            return true;
    return false;
}

}

// Works in two passes, first every @keyframes rule and then the declarations, so an animation that
// stands before its keyframes is still renamed. Only names this list defines are touched; in
// "animation: spin 1s", spin stays as written when no @keyframes spin was found.
void CssModuleNames::localize_keyframes(CssRuleList& rules, Allocator arena)
{
    std::unordered_map<std::string_view, std::string_view> printed;
    for_each_rule(rules, [&](CssRule& rule, bool) {
        auto* keyframes = std::get_if<KeyframesRule>(&rule.value);
        if (!keyframes || keyframes->name.empty())
            return;
        const uint32_t symbol = record(keyframes->name, false);
        m_names[symbol].is_keyframes = true;
        // Each distinct name is copied to the arena once, and repeated @keyframes rules and all
        // references to them share that copy.
        auto [it, added] = printed.try_emplace(m_names[symbol].name, std::string_view());
        if (added)
            it->second = copy_to_arena(arena, m_names[symbol].printed);
        keyframes->name = it->second;
    });
    if (printed.empty())
        return;
    auto names_local_keyframes = [&](const Declaration& declaration) {
        // The property name is checked first because it is cheap, while tokens_of may have to
        // print and parse a typed value.
        if (!is_named(declaration, {"animation", "animation-name"}))
            return false;
        // The shorthand typed at parse time is looked at as the tokens it prints.
        const TokenList tokens = tokens_of(declaration, arena);
        for (const Token& token : tokens.tokens) {
            if ((token.is(TokenKind::Ident) || token.is(TokenKind::QuotedString)) && printed.contains(token.text))
                return true;
        }
        return false;
    };
    rewrite_declarations(rules, arena, names_local_keyframes, [&](std::span<Token> tokens) {
        for (Token& token : tokens) {
            if (!token.is(TokenKind::Ident) && !token.is(TokenKind::QuotedString))
                continue;
            if (auto it = printed.find(token.text); it != printed.end()) {
                // A reference may be written as a string, as in animation-name: "spin". It becomes
                // an identifier, the form in which the new name is printed.
                token.kind = TokenKind::Ident;
                token.text = it->second;
            }
        }
    });
}

// The flag is added to whatever the entry already is, so a container named like a class shares
// that class's printed name. The result is an arena copy, which the rules can hold independently
// of m_names.
std::string_view CssModuleNames::local_custom_ident(std::string_view name, Allocator arena)
{
    const uint32_t symbol = record(name, false);
    m_names[symbol].is_custom_ident = true;
    return copy_to_arena(arena, m_names[symbol].printed);
}

// Unlike keyframes, these names need no definition in the list: every word that is not one of the
// keywords is recorded and renamed.
void CssModuleNames::localize_custom_idents(CssRuleList& rules, Allocator arena)
{
    auto local = [&](std::string_view name) { return local_custom_ident(name, arena); };
    // The keywords these properties take are not names.
    auto is_name = [](const Token& token) {
        if (!token.is(TokenKind::Ident))
            return false;
        for (std::string_view keyword : {"none", "auto", "initial", "inherit", "unset", "revert", "revert-layer", "normal",
                 "size", "inline-size", "scroll-state"})
            if (equals_ignoring_ascii_case(token.text, keyword))
                return false;
        return true;
    };
    for_each_rule(rules, [&](CssRule& rule, bool) {
        if (auto* container = std::get_if<ContainerRule>(&rule.value); container && !container->name.empty())
            container->name = local(container->name);
    });
    auto names_local = [](const Declaration& declaration) {
        // Only declarations without a parsed property are considered, those whose value is held as
        // plain tokens.
        return !declaration.property && is_named(declaration, {"container-name", "container", "view-transition-name"});
    };
    rewrite_declarations(rules, arena, names_local, [&](std::span<Token> tokens) {
        // In the container shorthand the names stand before the "/" and the container type.
        for (Token& token : tokens) {
            // In "container: card / inline-size" card is renamed and everything from the slash on
            // is left alone.
            if (token.is_delim('/'))
                break;
            if (is_name(token))
                token.text = local(token.text);
        }
    });
}

// With the pattern "[local]_[hash]" and the hash abc, "main" prints as main_abc and "main-start"
// as main_abc-start, which is the line the renamed area creates. Applying the pattern to the whole
// name would give main-start_abc, which no area makes.
std::string_view CssModuleNames::local_grid_name(std::string_view name, Allocator arena)
{
    // An area's name also names its lines: "main" gives "main-start" and "main-end". Unless the
    // pattern ends with the name, such a line is the area's generated name and the suffix, so the
    // lines written by name still meet the ones the area makes.
    bool ends_with_local = !m_options.pattern.parts.empty() && m_options.pattern.parts.back().kind == CssModulePattern::Segment::local;
    if (!ends_with_local) {
        for (std::string_view suffix : {"-start", "-end"}) {
            // A name that is nothing but the suffix has no area in front of it and is treated as
            // an ordinary name.
            if (name.size() <= suffix.size() || !name.ends_with(suffix))
                continue;
            // The area's name is resolved before the size of m_names is read below, because this
            // call may itself append an entry and shift the next free index. It also handles
            // stacked suffixes, one per call.
            std::string printed(local_grid_name(name.substr(0, name.size() - suffix.size()), arena));
            printed += suffix;
            auto [it, inserted] = m_by_name.try_emplace(name, uint32_t(m_names.size()));
            if (inserted) {
                LocalName& entry = m_names.emplace_back();
                entry.name = name;
                entry.is_custom_ident = true;
                entry.printed = printed;
            }
            return copy_to_arena(arena, printed);
        }
    }
    return local_custom_ident(name, arena);
}

void CssModuleNames::localize_grid_names(CssRuleList& rules, Allocator arena)
{
    auto names_local = [](const Declaration& declaration) {
        return is_named(declaration, {"grid-template-areas", "grid-template", "grid", "grid-template-columns",
            "grid-template-rows", "grid-area", "grid-row", "grid-column", "grid-row-start", "grid-row-end",
            "grid-column-start", "grid-column-end"});
    };
    auto is_name_char = [](unsigned char c) {
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters, which may stand in a name, so
        // such a name is not split in the middle.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80;
    };
    std::string areas;
    // The cells of a grid-template-areas string: runs of name characters are area names.
    auto rename_areas = [&](std::string_view text) {
        areas.clear();
        // Spaces and the dots of empty cells are copied through and each run of name characters is
        // replaced whole. With main printing as main_abc, "main . main" becomes "main_abc .
        // main_abc".
        for (size_t i = 0; i < text.size();) {
            if (!is_name_char(text[i])) {
                areas += text[i++];
                continue;
            }
            size_t end = i;
            while (end < text.size() && is_name_char(text[end]))
                end++;
            areas += local_grid_name(text.substr(i, end - i), arena);
            i = end;
        }
        return copy_to_arena(arena, areas);
    };
    // Line placement keywords and the CSS-wide ones are not names.
    auto is_line_name = [](const Token& token) {
        if (!token.is(TokenKind::Ident))
            return false;
        for (std::string_view keyword : {"auto", "span", "initial", "inherit", "unset", "revert", "revert-layer"})
            if (equals_ignoring_ascii_case(token.text, keyword))
                return false;
        return true;
    };
    rewrite_declarations(rules, arena, names_local, [&](std::vector<Token>& tokens, const Declaration& declaration) {
        // Strings hold areas and square brackets line names; in the placement properties every
        // name-like word at the top is one.
        bool placement = is_named(declaration, {"grid-area", "grid-row", "grid-column", "grid-row-start", "grid-row-end",
            "grid-column-start", "grid-column-end"});
        // `depth` counts every open block and `brackets` only the square ones. A string is read as
        // areas only outside all blocks, and a word as a line name when a square bracket is open
        // around it.
        size_t depth = 0, brackets = 0;
        for (Token& token : tokens) {
            if (token.is(TokenKind::QuotedString) && depth == 0) {
                token.text = rename_areas(token.text);
            } else if (token.is(TokenKind::SquareBracketBlock)) {
                brackets++;
                depth++;
            } else if (token.is(TokenKind::CloseSquareBracket) && depth > 0) {
                // The subtraction is conditional because the counter is unsigned and would wrap
                // around from zero.
                brackets -= brackets > 0;
                depth--;
            } else if (token.is(TokenKind::Function) || token.is(TokenKind::ParenthesisBlock) || token.is(TokenKind::CurlyBracketBlock)) {
                depth++;
            } else if ((token.is(TokenKind::CloseParenthesis) || token.is(TokenKind::CloseCurlyBracket)) && depth > 0) {
                depth--;
            } else if (token.is(TokenKind::Ident) && brackets > 0) {
                token.text = local_grid_name(token.text, arena);
            } else if (depth == 0 && placement && is_line_name(token)) {
                // In the template properties a word at the top level is a track size such as auto
                // or min-content, so only the placement properties are renamed here.
                token.text = local_grid_name(token.text, arena);
            }
        }
    });
}

const std::string& CssModuleNames::reference(std::string_view name, std::string_view specifier)
{
    std::string key = m_hash;
    key += '_';
    key += name;
    key += '_';
    key += specifier;
    // No digit guard is needed, since "--" already stands in front of the hash.
    std::string generated = "--" + css_hash(key, false);
    for (DashedReference& known : m_references) {
        if (known.generated == generated)
            return known.generated;
    }
    m_references.push_back({std::move(generated), name.substr(2), specifier});
    return m_references.back().generated;
}

void CssModuleNames::localize_dashed_idents(CssRuleList& rules, Allocator arena)
{
    if (!m_options.dashed_idents)
        return;
    // A bare "--" does not count as a name; at least one character must follow the dashes.
    auto is_dashed = [](std::string_view name) { return name.size() > 2 && name[0] == '-' && name[1] == '-'; };
    // record is not used here, as it would apply the pattern to the dashes too. With
    // "[hash]_[local]" and the hash abc, --x must print as --abc_x and not as abc_--x.
    auto local = [&](std::string_view name) {
        auto [it, inserted] = m_by_name.try_emplace(name, uint32_t(m_names.size()));
        if (inserted) {
            LocalName& entry = m_names.emplace_back();
            entry.name = name;
            entry.is_dashed = true;
            entry.printed = "--";
            m_options.pattern.apply(entry.printed, m_hash, m_options.file_name, name.substr(2));
        }
        return copy_to_arena(arena, m_names[it->second].printed);
    };
    for_each_rule(rules, [&](CssRule& rule, bool) {
        if (auto* property = std::get_if<PropertyRule>(&rule.value); property && is_dashed(property->name))
            property->name = local(property->name);
        else if (auto* palette = std::get_if<FontPaletteValuesRule>(&rule.value); palette && is_dashed(palette->name))
            palette->name = local(palette->name);
    });
    // A custom property always qualifies because its own name has to change, even when its value
    // mentions no dashed name.
    auto names_local = [&](const Declaration& declaration) {
        if (declaration.is_custom_property())
            return true;
        for (const Token& token : declaration.value.tokens) {
            if (token.is(TokenKind::Ident) && is_dashed(token.text))
                return true;
        }
        return false;
    };
    // var(--x from "./file") names a custom property of another file: it prints under a name made
    // from this file's hash, the name and the path, which the references map gives back for the
    // bundler to point at that file's generated name. var(--x from global) names --x as it is.
    auto next_token = [](const std::vector<Token>& tokens, size_t i) {
        while (i < tokens.size() && tokens[i].is(TokenKind::WhiteSpace))
            i++;
        return i;
    };
    auto rename = [&](std::vector<Token>& tokens) {
        for (size_t i = 0; i < tokens.size(); i++) {
            // This reference stays valid through the erase below, which removes only tokens after
            // it.
            Token& token = tokens[i];
            if (!token.is(TokenKind::Ident) || !is_dashed(token.text))
                continue;
            size_t from = next_token(tokens, i + 1);
            bool in_var = i > 0 && tokens[i - 1].is(TokenKind::Function) && equals_ignoring_ascii_case(tokens[i - 1].text, "var");
            if (in_var && from < tokens.size() && tokens[from].is(TokenKind::Ident) && equals_ignoring_ascii_case(tokens[from].text, "from")) {
                size_t origin = next_token(tokens, from + 1);
                bool global = origin < tokens.size() && tokens[origin].is(TokenKind::Ident) && equals_ignoring_ascii_case(tokens[origin].text, "global");
                bool file = origin < tokens.size() && tokens[origin].is(TokenKind::QuotedString);
                if (global || file) {
                    // For a file the name is replaced by the reference; for global it keeps its
                    // spelling. Neither goes through `local`, so neither is recorded as a name of
                    // this file.
                    if (file)
                        token.text = copy_to_arena(arena, reference(token.text, tokens[origin].text));
                    // Everything after the name up to and including the source goes, and a
                    // fallback stays: var(--x from "./a.css", 1px) keeps only the generated name
                    // and ", 1px".
                    tokens.erase(tokens.begin() + ptrdiff_t(i + 1), tokens.begin() + ptrdiff_t(origin + 1));
                    continue;
                }
            }
            // Reached also when "from" is followed by something other than a string or global; the
            // name is then treated as local and the rest of the tokens stay.
            token.text = local(token.text);
        }
    };
    auto rename_name = [&](Declaration& declaration) {
        if (declaration.is_custom_property())
            declaration.name = local(declaration.name);
    };
    rewrite_declarations(rules, arena, names_local, rename, rename_name);
}

namespace {

// The counter styles every browser predefines and the other keywords of list-style: not names.
constexpr std::string_view predefined_counter_words[] = {"none", "inside", "outside", "initial", "inherit", "unset",
    "revert", "revert-layer", "disc", "circle", "square", "decimal", "decimal-leading-zero", "lower-roman",
    "upper-roman", "lower-greek", "lower-alpha", "lower-latin", "upper-alpha", "upper-latin", "armenian", "georgian",
    "lower-armenian", "upper-armenian", "cjk-decimal", "cjk-earthly-branch", "cjk-heavenly-stem", "cjk-ideographic",
    "disclosure-open", "disclosure-closed", "ethiopic-numeric", "hebrew", "hiragana", "hiragana-iroha", "katakana",
    "katakana-iroha", "japanese-formal", "japanese-informal", "korean-hangul-formal", "korean-hanja-formal",
    "korean-hanja-informal", "simp-chinese-formal", "simp-chinese-informal", "trad-chinese-formal",
    "trad-chinese-informal", "tamil", "arabic-indic", "bengali", "cambodian", "khmer", "devanagari", "gujarati",
    "gurmukhi", "kannada", "lao", "malayalam", "mongolian", "myanmar", "oriya", "persian", "thai", "tibetan", "telugu",
    // the systems of @counter-style
    "cyclic", "numeric", "alphabetic", "symbolic", "additive", "fixed", "extends"};

// Any identifier outside the word list counts, whether or not a @counter-style defines it.
bool is_counter_style_name(const Token& token)
{
    if (!token.is(TokenKind::Ident))
        return false;
    for (std::string_view word : predefined_counter_words) {
        if (equals_ignoring_ascii_case(token.text, word))
            return false;
    }
    return true;
}

// The names at the top level of the tokens (not inside symbols(), url() or a string).
template <class Rename>
void rename_top_level_names(std::span<Token> tokens, Rename&& rename)
{
    // In "url(a.png) stars inside" only stars is renamed: the function's content lies at depth 1
    // and inside is in the word list. A closing token with nothing open is ignored, so the depth
    // cannot fall below zero.
    size_t depth = 0;
    for (Token& token : tokens) {
        if (token.is(TokenKind::Function) || token.is(TokenKind::ParenthesisBlock) || token.is(TokenKind::SquareBracketBlock))
            depth++;
        else if ((token.is(TokenKind::CloseParenthesis) || token.is(TokenKind::CloseSquareBracket)) && depth > 0)
            depth--;
        else if (depth == 0 && is_counter_style_name(token))
            token.text = rename(token.text);
    }
}

}

// Renames the rules' own names, the names in their system and fallback descriptors, and the list
// styles that use them. All go through local_custom_ident, so a name gets the same printed form
// wherever it is met, and the order of the steps does not matter.
void CssModuleNames::localize_counter_styles(CssRuleList& rules, Allocator arena)
{
    auto local = [&](std::string_view name) { return local_custom_ident(name, arena); };
    std::vector<Token> scratch;
    auto rewrite_descriptors = [&](DeclarationSpan& span) {
        auto* items = static_cast<Declaration*>(arena.alloc(sizeof(Declaration) * span.size()));
        for (size_t i = 0; i < span.size(); i++) {
            new (&items[i]) Declaration(span[i]);
            // These two descriptors can name another counter style: in "system: extends stars"
            // extends is a listed word and stays, while stars is renamed. Other descriptors are
            // copied unchanged.
            if (span[i].property || !is_named(span[i], {"system", "fallback"}))
                continue;
            TokenList tokens = tokens_of(span[i], arena);
            scratch.assign(tokens.tokens.begin(), tokens.tokens.end());
            rename_top_level_names(scratch, local);
            // No typed_again is needed here, as the declarations that reach this line have no
            // parsed property to bring up to date.
            items[i].value = TokenList::copy(arena, scratch.data(), scratch.size());
        }
        span = {items, span.count};
    };
    for_each_rule(rules, [&](CssRule& rule, bool) {
        auto* counter_style = std::get_if<CounterStyleRule>(&rule.value);
        if (!counter_style)
            return;
        if (!counter_style->name.empty())
            counter_style->name = local(counter_style->name);
        rewrite_descriptors(counter_style->declarations.normal);
        rewrite_descriptors(counter_style->declarations.important);
    });
    auto names_local = [](const Declaration& declaration) {
        if (declaration.property || !is_named(declaration, {"list-style-type", "list-style"}))
            return false;
        // This looks at every depth, while the renaming touches only the top level. A value with a
        // name only inside a function is therefore copied but keeps its words.
        for (const Token& token : declaration.value.tokens) {
            if (is_counter_style_name(token))
                return true;
        }
        return false;
    };
    rewrite_declarations(rules, arena, names_local, [&](std::span<Token> tokens) { rename_top_level_names(tokens, local); });
}

}
