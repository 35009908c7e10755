// The font handler and the font values it reads, component by component from the tokens.

#include "css/handlers/font_handler.h"

#include <cctype>
#include <string>

#include "css/ascii_case.h"
#include "css/calc/calc_tree.h"
#include "css/handlers/declaration_value.h"

namespace kiv::css {

namespace {

// Font declarations are read into seven parts, indexed by these enumerators, and held until flush.
// handle_property stores a longhand as one part and a `font` shorthand as all seven, along with
// the original declaration when it can still be repeated unchanged. flush writes one `font` when
// all parts are known and separate longhands otherwise, preferring the original over a printed
// copy. The same indexes number the bits of m_flushed, which records what has been written so that
// system-ui fallbacks are not added to a later family. Values that cannot be read are written as
// they stand, after a flush.
enum Part { family, size, style, weight, stretch, line_height, variant_caps };
using K = PropertyKind;
// Must follow the order of Part. variant_caps has to stay last, because handle_property loops to
// part_count - 1 in order to leave it out.
constexpr PropertyKind part_keys[FontHandler::part_count] = {K::font_family, K::font_size, K::font_style, K::font_weight,
    K::font_stretch, K::line_height, K::font_variant_caps};

constexpr std::string_view generic_families[] = {"serif", "sans-serif", "cursive", "fantasy", "monospace", "system-ui",
    "emoji", "math", "fangsong", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded"};
// One of these as a lone unquoted name makes the whole family list unreadable, so the declaration
// stays as written. As one word among several it is accepted.
constexpr std::string_view reserved_names[] = {"initial", "inherit", "unset", "revert", "revert-layer", "default"};
constexpr std::string_view stretch_keywords[] = {"ultra-condensed", "extra-condensed", "condensed", "semi-condensed",
    "normal", "semi-expanded", "expanded", "extra-expanded", "ultra-expanded"};
constexpr std::string_view size_keywords[] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large",
    "xxx-large", "larger", "smaller"};
constexpr std::string_view system_ui_fallbacks[] = {"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto",
    "Noto Sans", "Ubuntu", "Cantarell", "Helvetica Neue"};

template <size_t n>
bool is_one_of(std::string_view word, const std::string_view (&names)[n])
{
    for (std::string_view name : names) {
        if (equals_ignoring_ascii_case(word, name))
            return true;
    }
    return false;
}

bool is_ident(const Token& token, std::string_view word)
{
    return token.is(TokenKind::Ident) && equals_ignoring_ascii_case(token.text, word);
}

// The value's top-level components: single tokens, or a function or block with its contents.
struct Components {
    // The spans point into the value's own token array, so that value must outlive this object.
    TokenSpan items[64];
    size_t count = 0;
    // Set when a 65th component is found. The items are then incomplete, so callers must test this
    // before trusting count.
    bool overflow = false;

    explicit Components(const TokenList& value)
    {
        const Token* tokens = value.tokens.items;
        size_t length = value.tokens.size();
        for (size_t i = 0; i < length;) {
            const Token& token = tokens[i];
            if (token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment)) {
                i++;
                continue;
            }
            // A function or block is stepped over as a unit, so the spaces and commas within it do
            // not split it.
            size_t end = component_end(value.tokens, i);
            // Tested after white space is skipped, so exactly 64 components followed by a space
            // still fit.
            if (count == 64) {
                overflow = true;
                return;
            }
            items[count++] = TokenSpan {tokens + i, uint32_t(end - i)};
            i = end;
        }
    }
};

TokenList tokens_of_span(TokenSpan span, Allocator arena) { return tokens_of_text(value_text(TokenList {span}), arena); }

bool is_plain_ident_text(std::string_view word)
{
    // A hyphen may lead, but not two, and not alone. The next character must be a letter, an
    // underscore or non-ASCII, so the word `2` in a name such as `Font 2` fails and the name keeps
    // its quotes.
    if (word.empty() || word.starts_with("--"))
        return false;
    size_t start = word[0] == '-' ? 1 : 0;
    if (start == word.size())
        return false;
    // unsigned char keeps bytes from 0x80 up positive, as std::isalpha requires.
    unsigned char first = word[start];
    if (!(std::isalpha(first) || first == '_' || first >= 0x80))
        return false;
    for (unsigned char c : word) {
        if (!(std::isalnum(c) || c == '-' || c == '_' || c >= 0x80))
            return false;
    }
    return true;
}

// One family as printed: a quoted name loses its quotes when its words read back as the same
// name; a generic family, or a CSS-wide keyword, keeps them.
void append_family_name(std::string& text, std::string_view name, bool quoted)
{
    bool plain = true;
    if (quoted) {
        size_t words = 0;
        size_t begin = 0;
        // The <= lets a space at the end yield one more, empty word. Empty words are not plain, so
        // a name with doubled or trailing spaces keeps its quotes; unquoted, those spaces would be
        // lost on reading.
        while (begin <= name.size()) {
            size_t space = name.find(' ', begin);
            std::string_view word = name.substr(begin, space == std::string_view::npos ? std::string_view::npos : space - begin);
            if (!is_plain_ident_text(word))
                plain = false;
            words++;
            if (space == std::string_view::npos)
                break;
            begin = space + 1;
        }
        // The clash with keywords exists only for a name of one word, since a keyword followed by
        // other words is an ordinary name.
        if (words == 1 && (is_one_of(name, generic_families) || is_one_of(name, reserved_names)))
            plain = false;
    }
    if (plain) {
        text += name;
        return;
    }
    text += '"';
    for (char c : name) {
        // A quote or backslash inside the string would end or alter it when read back, so both are
        // escaped.
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    text += '"';
}

// The name is a view, either of a token's text or of a string in read_family's words array, and is
// valid no longer than those.
struct FamilyEntry {
    std::string_view name;
    bool quoted = false;
    bool generic = false;
};

// font-family: names (quoted, or words) and generic families, comma-separated; the list is
// printed with repeated entries dropped and, when asked, the system-ui fallbacks after system-ui.
// `changed` (when given) tells whether a repeat was dropped or fallbacks were added.
std::optional<TokenList> read_family(TokenSpan span, Allocator arena, bool add_system_ui_fallbacks, bool* changed = nullptr)
{
    bool dropped = false;
    FamilyEntry entries[64];
    size_t count = 0;
    // A fixed array, because the entries hold views of these strings. In a growing container a
    // reallocation could move short strings and leave the views dangling.
    std::string words[64];
    size_t i = 0;
    auto skip_space = [&] {
        while (i < span.size() && (span[i].is(TokenKind::WhiteSpace) || span[i].is(TokenKind::Comment)))
            i++;
    };
    while (true) {
        skip_space();
        // A name is expected here, so an empty list or a comma at the end is refused, and so is a
        // 65th family.
        if (i >= span.size() || count == 64)
            return std::nullopt;
        FamilyEntry entry;
        if (span[i].is(TokenKind::QuotedString)) {
            entry = {span[i].text, true, false};
            i++;
        } else if (span[i].is(TokenKind::Ident)) {
            std::string& joined = words[count];
            joined.clear();
            size_t word_count = 0;
            // Words are joined by single spaces whatever stood between them, so a name split by
            // several spaces or a comment gets the same key as its plain spelling.
            while (i < span.size() && span[i].is(TokenKind::Ident)) {
                if (word_count++)
                    joined += ' ';
                joined += span[i].text;
                i++;
                skip_space();
            }
            bool generic = word_count == 1 && is_one_of(joined, generic_families);
            if (word_count == 1 && is_one_of(joined, reserved_names))
                return std::nullopt;
            // Generic names are lowercased so that repeats match in `add`, which compares exactly,
            // and so that the test for system-ui below also finds `System-UI`.
            if (generic) {
                for (char& c : joined)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
            }
            entry = {joined, false, generic};
        } else {
            return std::nullopt;
        }
        entries[count++] = entry;
        skip_space();
        if (i >= span.size())
            break;
        // Two names without a comma between them, such as a quoted one followed by a word, make
        // the list unreadable.
        if (!span[i].is(TokenKind::Comma))
            return std::nullopt;
        i++;
    }
    std::string& text = print_scratch();
    text.clear();
    // Room for 64 families and the 8 fallbacks. Adding to system_ui_fallbacks means raising this
    // size and the bound of 72 below.
    std::string_view seen[64 + 8];
    size_t seen_count = 0;
    auto add = [&](std::string_view name, bool quoted, bool generic) {
        std::string_view key = name;
        // The first occurrence wins. The comparison is exact and ignores quoting, so `Arial` and
        // the quoted form count as one name, while `arial` is kept as another.
        for (size_t s = 0; s < seen_count; s++) {
            if (seen[s] == key) {
                dropped = true;
                return;
            }
        }
        // Generic families and names share one space of keys only when printed alike.
        (void)generic;
        if (seen_count < 72)
            seen[seen_count++] = key;
        if (!text.empty())
            text += ',';
        append_family_name(text, name, quoted && !generic);
    };
    bool fallbacks_added = false;
    for (size_t e = 0; e < count; e++) {
        add(entries[e].name, entries[e].quoted, entries[e].generic);
        // Only the first generic system-ui brings in fallbacks; a quoted one is a font name. For
        // `system-ui, Roboto, serif` they go directly behind system-ui, Roboto among them, so the
        // listed Roboto is then dropped as a repeat and serif stays last.
        if (add_system_ui_fallbacks && !fallbacks_added && entries[e].generic && entries[e].name == "system-ui") {
            fallbacks_added = true;
            for (std::string_view fallback : system_ui_fallbacks)
                add(fallback, true, false);
        }
    }
    // Reached only on success. After a refusal the caller's flag keeps its old value, so callers
    // set it beforehand.
    if (changed)
        *changed = dropped || fallbacks_added;
    return with_optional_spaces(tokens_of_text(text, arena), false, arena);
}

bool is_length_like(const Token& token)
{
    // Without a unit only 0 passes, so the 12 in `font: bold 12 serif` is not a size and the
    // shorthand is refused.
    return token.is(TokenKind::Dimension) || token.is(TokenKind::Percentage) || (token.is(TokenKind::Number) && token.value == 0);
}

bool is_math_function(const Token& token)
{
    // The function's name decides; its arguments are not looked at.
    return token.is(TokenKind::Function) && math_function_from_name(token.text).has_value();
}

// Looking at the first token is enough, since a component is either one token or a function or
// block that begins with its opening token.
bool is_size(TokenSpan component)
{
    const Token& token = component[0];
    return is_length_like(token) || is_math_function(token) || (token.is(TokenKind::Ident) && is_one_of(token.text, size_keywords));
}

bool is_line_height(TokenSpan component)
{
    const Token& token = component[0];
    // Unlike a size, a line height may be a plain number such as 1.5.
    return token.is_numeric() || is_math_function(token) || is_ident(token, "normal");
}

// When read_font succeeds, every part is filled, so callers may dereference them without a test.
struct FontShorthand {
    std::optional<TokenList> parts[FontHandler::part_count];
};

// [ style || variant-caps || weight || stretch ]? size [ / line-height ]? family
std::optional<FontShorthand> read_font(const TokenList& value, Allocator arena, bool add_system_ui_fallbacks)
{
    Components components(value);
    // The shortest valid form has two components, a size and a family.
    if (components.overflow || components.count < 2)
        return std::nullopt;
    FontShorthand out;
    size_t i = 0;
    // For `italic bold 12px/1.5 Arial, serif`, the loop takes italic and bold and stops at 12px,
    // which is the size. The slash then brings in 1.5 as line height, and the rest from Arial on
    // is the family list.
    for (; i < components.count && i < 4; i++) {
        TokenSpan component = components.items[i];
        const Token& token = component[0];
        // `normal` does not say which part it means. It uses up one of the four places, and the
        // part gets its value from the final loop.
        if (is_ident(token, "normal"))
            continue;
        if (!out.parts[style] && (is_ident(token, "italic") || is_ident(token, "oblique"))) {
            size_t end = i + 1;
            if (is_ident(token, "oblique") && end < components.count && components.items[end][0].is(TokenKind::Dimension)
                && is_size(components.items[end]) == false)
                end++;
            const Token* last = components.items[end - 1].items + components.items[end - 1].count;
            out.parts[style] = tokens_of_span(TokenSpan {component.items, uint32_t(last - component.items)}, arena);
            i = end - 1;
            continue;
        }
        if (!out.parts[variant_caps] && is_ident(token, "small-caps")) {
            out.parts[variant_caps] = tokens_of_span(component, arena);
            continue;
        }
        // Numbers from 1 to 1000 are weights here. A second weight does not match again, ends the
        // loop and then fails as a size.
        if (!out.parts[weight]
            && (is_ident(token, "bold") || is_ident(token, "bolder") || is_ident(token, "lighter")
                || (token.is(TokenKind::Number) && token.value >= 1 && token.value <= 1000))) {
            out.parts[weight] = tokens_of_span(component, arena);
            continue;
        }
        if (!out.parts[stretch] && token.is(TokenKind::Ident) && is_one_of(token.text, stretch_keywords)) {
            out.parts[stretch] = tokens_of_span(component, arena);
            continue;
        }
        break;
    }
    if (i >= components.count || !is_size(components.items[i]))
        return std::nullopt;
    out.parts[size] = tokens_of_span(components.items[i++], arena);
    if (i < components.count && components.items[i][0].is_delim('/')) {
        // After a slash a line height is required, so a slash at the end or before a family name
        // is refused.
        if (++i >= components.count || !is_line_height(components.items[i]))
            return std::nullopt;
        out.parts[line_height] = tokens_of_span(components.items[i++], arena);
    }
    if (i >= components.count)
        return std::nullopt;
    // The family list is taken from the raw tokens up to the end of the value, as read_family does
    // its own splitting at commas and spaces.
    const Token* family_start = components.items[i].items;
    const Token* family_end = value.tokens.items + value.tokens.size();
    auto families = read_family(TokenSpan {family_start, uint32_t(family_end - family_start)}, arena, add_system_ui_fallbacks);
    if (!families)
        return std::nullopt;
    out.parts[family] = families;
    // The shorthand resets what it leaves out, so those parts become `normal` and replace earlier
    // longhands.
    for (int part : {style, weight, stretch, line_height, variant_caps}) {
        if (!out.parts[part])
            out.parts[part] = tokens_of_text("normal", arena);
    }
    return out;
}

// android, chrome, edge, firefox, ie, ios_saf, opera, safari, samsung
constexpr BrowserThresholds system_ui_family = {browser_version(131), browser_version(56), browser_version(79),
    browser_version(92), 0, browser_version(11), browser_version(43), browser_version(11), browser_version(6, 2)};
constexpr uint32_t system_ui_fallback_flag = 1u << 16;

bool is_normal(const TokenList& value) { return value.tokens.size() == 1 && is_ident(value.tokens[0], "normal"); }

// font-stretch: normal in its shortest spelling is 100%.
bool is_normal_stretch(const TokenList& value)
{
    // A percentage token holds a fraction, so 1 means 100%.
    return is_normal(value)
        || (value.tokens.size() == 1 && value.tokens[0].is(TokenKind::Percentage) && value.tokens[0].value == 1);
}

// Requires every part to be present, as they are dereferenced without a test; flush checks this
// before the call.
TokenList font_tokens(std::optional<TokenList> (&parts)[FontHandler::part_count], Allocator arena)
{
    std::string& text = print_scratch();
    text.clear();
    auto append = [&](const TokenList& value) {
        if (!text.empty())
            text += ' ';
        text += value_text(value);
    };
    // Parts at their default are left out, since read_font fills them in again. These four must
    // come before the size, where the shorthand expects them.
    for (int part : {style, variant_caps, weight, stretch}) {
        if (part == stretch ? !is_normal_stretch(*parts[part]) : !is_normal(*parts[part]))
            append(*parts[part]);
    }
    append(*parts[size]);
    // The line height has no place of its own and must be attached to the size: 12px and 1.5 give
    // `12px/1.5`.
    if (!is_normal(*parts[line_height])) {
        text += '/';
        text += value_text(*parts[line_height]);
    }
    append(*parts[family]);
    return with_optional_spaces(tokens_of_text(text, arena), true, arena);
}

}

void FontHandler::replace(int part, const TokenList& value, DeclarationList& out, PropertyHandlerContext& context)
{
    // If the new value has units that some target does not support, the old value is written first
    // and stays in the output as a fallback. Otherwise the new value simply replaces it.
    if (m_parts[part] && !(*m_parts[part] == value) && context.has_browsers() && !units_are_compatible(value, context.targets))
        flush(out, context);
    m_parts[part] = value;
    // Keeps the original declaration, so that flush can repeat it instead of printing the tokens.
    m_sources[part] = context.source && context.source->property ? std::optional<Declaration>(*context.source) : std::nullopt;
    // A changed part makes the stored `font` declaration out of date.
    m_shorthand_source.reset();
    // Must come after the flush above, which clears it.
    m_has_any = true;
}

bool FontHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    int part = -1;
    // `font` matches no entry and leaves part at -1, which the next test tells apart from a
    // foreign property.
    for (int i = 0; i < part_count; i++) {
        if (part_keys[i] == name.kind)
            part = i;
    }
    if ((part < 0 && name.kind != K::font) || name.prefix != VendorPrefix::none)
        return false;
    std::optional<TokenList> value;
    std::optional<FontShorthand> shorthand;
    bool family_changed = false;
    if (!has_variable_reference(declaration.value)) {
        if (name.kind == K::font) {
            // Fallbacks are not asked for here; flush adds them once it is known that this family
            // is the one to be written.
            shorthand = read_font(declaration.value, context.arena, false);
        } else if (part == family) {
            bool changed = false;
            value = read_family(declaration.value.tokens, context.arena, false, &changed);
            family_changed = changed;
        } else {
            Components components(declaration.value);
            bool single = !components.overflow && components.count == 1;
            // font-style may have two components, `oblique` and an angle. The other longhands need
            // exactly one, and of those only size and line height are checked further.
            bool oblique = part == style && components.count == 2 && is_ident(components.items[0][0], "oblique");
            if ((single && (part != size || is_size(components.items[0])) && (part != line_height || is_line_height(components.items[0])))
                || oblique)
                value = tokens_of_span(declaration.value.tokens, context.arena);
        }
    }
    if (!value && !shorthand) {
        // Kept as written; what it overrides is written before it.
        flush(out, context);
        // 0x7f sets the bits of all seven parts, because `font` covers them all. A longhand sets
        // its own bit.
        m_flushed |= name.kind == K::font ? 0x7f : uint8_t(1u << part);
        out.push_back(context.as_written(declaration));
        return true;
    }
    if (shorthand) {
        // Run for the flush that replace may trigger: the old size must go out before a shorthand
        // with units that some target lacks.
        for (int i = 0; i < part_count - 1; i++)
            replace(i, *shorthand->parts[i], out, context);
        // Stores the parts once more, because a flush in the loop above empties those already
        // replaced. variant_caps gets its value here as well.
        for (int i = 0; i < part_count; i++) {
            m_parts[i] = shorthand->parts[i];
            m_sources[i].reset();
        }
        // Has to follow the calls to replace, since each of them resets it.
        m_shorthand_source = context.source && context.source->property ? std::optional<Declaration>(*context.source) : std::nullopt;
        m_has_any = true;
        return true;
    }
    // Stored without the unit check and without its source, so flush prints it from the tokens.
    if (part == variant_caps) {
        m_parts[part] = value;
        m_sources[part].reset();
        m_shorthand_source.reset();
        m_has_any = true;
        return true;
    }
    replace(part, *value, out, context);
    // The original text still contains the repeated name, while the stored list does not, so it
    // must not be written in its place.
    if (part == family && family_changed)
        m_sources[family].reset();
    return true;
}

void FontHandler::flush(DeclarationList& out, PropertyHandlerContext& context)
{
    if (!m_has_any)
        return;
    m_has_any = false;
    std::optional<TokenList> parts[part_count];
    // Parts and sources are moved out, so the handler is ready for new values at once. m_flushed
    // is not cleared, which carries the record over to later flushes.
    for (int i = 0; i < part_count; i++)
        parts[i] = std::exchange(m_parts[i], std::nullopt);
    std::optional<Declaration> sources[part_count];
    for (int i = 0; i < part_count; i++)
        sources[i] = std::exchange(m_sources[i], std::nullopt);
    auto shorthand_source = std::exchange(m_shorthand_source, std::nullopt);
    bool important = context.is_important;
    // Fallbacks are added only while no family has been written so far. An include of the flag
    // forces them, an exclude prevents them, and otherwise the browser versions decide.
    if (parts[family] && !(m_flushed & (1u << family))) {
        const Targets& targets = context.targets;
        bool fallbacks = (targets.include & system_ui_fallback_flag)
            || (!(targets.exclude & system_ui_fallback_flag) && targets.browsers && any_target_below(*targets.browsers, system_ui_family));
        if (fallbacks) {
            bool changed = false;
            if (auto with_fallbacks = read_family(parts[family]->tokens, context.arena, true, &changed)) {
                parts[family] = with_fallbacks;
                // The originals lack the fallbacks, so they can no longer be used. If the list
                // came back unchanged, they are still good and are repeated below.
                if (changed) {
                    sources[family].reset();
                    shorthand_source.reset();
                }
            }
        }
    }
    bool all = true;
    for (auto& part : parts)
        all = all && part.has_value();
    if (all) {
        // The `font` shorthand can express `normal` and `small-caps` and no other caps value. For
        // `all-small-caps`, the part is set to normal for the shorthand and the real value is kept
        // aside in caps.
        bool caps_in_shorthand = is_normal(*parts[variant_caps]) || is_ident(parts[variant_caps]->tokens[0], "small-caps");
        std::optional<TokenList> caps = parts[variant_caps];
        if (!caps_in_shorthand)
            parts[variant_caps] = tokens_of_text("normal", context.arena);
        if (shorthand_source && caps_in_shorthand)
            out.push_back(*shorthand_source);
        else
            out.push_back(make_declaration("font", font_tokens(parts, context.arena), important));
        m_flushed |= 0x7f;
        // Must follow `font`, which would otherwise reset font-variant-caps to normal.
        if (!caps_in_shorthand)
            out.push_back(make_declaration("font-variant-caps", *caps, important));
        return;
    }
    // At least one part is unknown here. A shorthand would reset that part and override an earlier
    // value, so the known parts are written one by one.
    for (int part : {family, size, style, variant_caps, weight, stretch, line_height}) {
        if (!parts[part])
            continue;
        if (sources[part])
            out.push_back(*sources[part]);
        else
            out.push_back(make_declaration(property_kind_name(part_keys[part]), *parts[part], important));
        m_flushed |= uint8_t(1u << part);
    }
}

}
