// @font-face src and the @font-palette-values descriptors.

#include "css/rules/font_face.h"

#include <string>
#include <string_view>
#include <vector>

#include "css/ascii_case.h"
#include "css/color/css_color.h"
#include "css/parser.h"
#include "css/printer.h"
#include "css/properties/font_values.h"
#include "css/rules/token_list.h"
#include "css/selectors/arena_list.h"
#include "css/serialize.h"

namespace kiv::css {

namespace {

// Rewrites the descriptors of @font-face and @font-palette-values rules into their shortest
// values. A value usually goes through text: it is printed, read again as its type, printed in
// short form, and that text is tokenized into the arena. The spans hold const declarations, so
// changes go into an arena array that replaces the span at the end. For @font-face the sources
// come first, then the weight, style and stretch ranges, which get a second, laid-out list beside
// the minified one. A value that does not read leaves its descriptor alone, except that a palette
// rule drops some descriptors entirely.
constexpr std::string_view technologies[] = {"features-opentype", "features-aat", "features-graphite", "color-colrv0",
    "color-colrv1", "color-svg", "color-sbix", "color-cbdt", "variations", "palettes", "incremental"};

// The tokens of the text, read in the arena, appended to `out`.
void append_tokens(std::string_view text, Allocator arena, std::vector<Token>& out)
{
    // Callers pass local strings that die before the tokens do, so the text is copied into the
    // arena first. Text that does not read appends nothing.
    ParserInput input(arena_text(arena, text), arena);
    Parser parser(input);
    if (auto read = TokenList::parse(parser))
        out.insert(out.end(), read->tokens.begin(), read->tokens.end());
}

// The space only unminified output prints.
Token optional_space() { return Token::make(TokenKind::WhiteSpace, {}); }

// One source: local(<family>), or a url with an optional format() and tech().
Status read_source(Parser& parser, Allocator arena, std::vector<Token>& out)
{
    parser.skip_whitespace();
    // Tried under try_parse, so when the source is not local() the parser is back at its start and
    // the url can be read from there.
    if (parser.try_parse([](Parser& p) { return p.expect_function_matching("local"); })) {
        auto family = parser.parse_nested_block([](Parser& block) { return block.parse_entirely(FontFamily::parse); });
        if (!family)
            return std::unexpected(std::move(family.error()));
        // The family is printed by its own printer into this string, after the opening text, so a
        // local name gets the same short spelling as any family name. The result is then tokenized
        // like other text.
        std::string text = "local(";
        StringSink sink(text);
        Printer printer(sink, true);
        (void)family->to_css(printer);
        text += ')';
        append_tokens(text, arena, out);
        return {};
    }
    // The url keeps its own tokens, so a bundle still finds and rewrites it.
    const size_t from = parser.position();
    if (auto url = parser.expect_url(); !url)
        return std::unexpected(std::move(url.error()));
    // `from` was taken after the white space was skipped, so the slice starts at the url itself
    // and ends where expect_url stopped, leaving out a following format() or tech().
    append_tokens(parser.tokenizer().slice_from(from), arena, out);
    parser.skip_whitespace();
    if (parser.try_parse([](Parser& p) { return p.expect_function_matching("format"); })) {
        auto format = parser.parse_nested_block([](Parser& block) {
            return block.parse_entirely([](Parser& p) -> Result<std::string_view> {
                // A quoted string or a bare identifier is accepted, and both are written back as a
                // string: format(woff2) becomes format("woff2").
                if (auto text = p.try_parse([](Parser& q) { return q.expect_string(); }))
                    return *text;
                return p.expect_ident();
            });
        });
        if (!format)
            return std::unexpected(std::move(format.error()));
        std::string text = "format(";
        StringSink sink(text);
        Printer printer(sink, true);
        (void)serialize_string(*format, printer);
        text += ')';
        out.push_back(optional_space());
        append_tokens(text, arena, out);
        parser.skip_whitespace();
    }
    if (parser.try_parse([](Parser& p) { return p.expect_function_matching("tech"); })) {
        std::vector<std::string> names;
        auto techs = parser.parse_nested_block([&](Parser& block) {
            return block.parse_comma_separated([&](Parser& item) -> Result<int> {
                auto name = item.expect_ident();
                if (!name)
                    return std::unexpected(std::move(name.error()));
                // The table's spelling is stored instead of the written one, so tech(Color-COLRv1)
                // comes out as color-colrv1. A name outside the table fails the source, and with
                // it the whole src value.
                for (std::string_view tech : technologies) {
                    if (equals_ignoring_ascii_case(*name, tech)) {
                        names.emplace_back(tech);
                        return 0;
                    }
                }
                return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *name), item.current_location()));
            });
        });
        if (!techs)
            return std::unexpected(std::move(techs.error()));
        // These tokens are built directly, with no text in between, because the names are already
        // in their final spelling.
        out.push_back(optional_space());
        out.push_back(Token::make(TokenKind::Function, "tech"));
        for (size_t i = 0; i < names.size(); i++) {
            if (i) {
                out.push_back(Token::make(TokenKind::Comma, ","));
                out.push_back(optional_space());
            }
            // `names` is local to this block, so each name is copied into the arena before a token
            // refers to it.
            out.push_back(Token::make(TokenKind::Ident, arena_text(arena, names[i])));
        }
        out.push_back(Token::make(TokenKind::CloseParenthesis, ")"));
    }
    return {};
}

// The sources of a src value, or nothing when it does not read as one.
std::optional<TokenList> read_sources(const TokenList& value, Allocator arena)
{
    std::string text;
    {
        StringSink sink(text);
        Printer printer(sink, true);
        // A value that cannot be printed is treated like one that does not read: the caller keeps
        // the descriptor's tokens.
        if (!value.to_css(printer))
            return std::nullopt;
    }
    ParserInput input(arena_text(arena, text), arena);
    Parser parser(input);
    std::vector<Token> out;
    auto sources = parser.parse_entirely([&](Parser& whole) {
        return whole.parse_comma_separated([&](Parser& item) -> Result<int> {
            // All sources share `out`, so it is empty just before the first one, and later ones
            // put a comma in front of themselves.
            if (!out.empty()) {
                out.push_back(Token::make(TokenKind::Comma, ","));
                out.push_back(optional_space());
            }
            if (auto read = read_source(item, arena, out); !read)
                return std::unexpected(std::move(read.error()));
            return 0;
        });
    });
    // `out` may already hold sources read before the failure; they are thrown away, so a src value
    // is replaced whole or not at all.
    if (!sources || out.empty())
        return std::nullopt;
    return TokenList::copy(arena, out.data(), out.size());
}

}

// Replaces the tokens of each src descriptor that read_sources accepts. A rule may hold several
// src descriptors, and each is judged by itself: one that does not read stays as it is while the
// others change.
static void normalize_sources(FontFaceRule& rule, Allocator arena)
{
    DeclarationSpan& list = rule.descriptors;
    Declaration* items = nullptr;
    for (uint32_t i = 0; i < list.count; i++) {
        const Declaration& descriptor = list[i];
        // A descriptor with `property` set holds no tokens, so there would be nothing to read.
        if (descriptor.property || !equals_ignoring_ascii_case(descriptor.name, "src"))
            continue;
        auto sources = read_sources(descriptor.value, arena);
        if (!sources)
            continue;
        // The copy is made at the first change and covers the whole list, so index i means the
        // same descriptor in both arrays. Without a change the arena is not touched and the span
        // stays as it was.
        if (!items) {
            items = arena_array<Declaration>(arena, list.count);
            std::copy(list.begin(), list.end(), items);
        }
        items[i].value = *sources;
    }
    if (items)
        list.items = items;
}

namespace {

// A descriptor's value as minified text: the descriptor reader may have typed it as a property,
// so the whole declaration is printed and its "name:" left out.
std::string value_text(const Declaration& descriptor, bool minify = true)
{
    std::string text;
    StringSink sink(text);
    Printer printer(sink, minify);
    // A failed print gives an empty string, which the callers' typed readers then have to judge.
    if (!descriptor.to_css(printer))
        return {};
    // Cuts after the first colon, the one that ends the name: "font-weight:400" gives "400".
    // Colons further on, inside the value, stay.
    size_t colon = text.find(':');
    return colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

// An index of a palette or of a colour in it.
Result<int32_t> read_palette_index(Parser& parser)
{
    auto index = parser.expect_integer();
    // Both ends are included: 0 and 65535 pass, -1 and 65536 fail. A failed integer read is passed
    // on unchanged below.
    if (index && (*index < 0 || *index > 65535))
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    return index;
}

// The shortest text of a typed palette descriptor; nothing when the value does not read as its
// type (then it is kept as written, as browsers would drop it alone). `drop` is set for a value
// that makes the descriptor invalid.
std::optional<std::string> palette_descriptor(std::string_view name, std::string_view text, Allocator arena, bool& drop)
{
    ParserInput input(arena_text(arena, text), arena);
    Parser parser(input);
    std::string out;
    StringSink sink(out);
    Printer printer(sink, true);
    if (equals_ignoring_ascii_case(name, "font-family")) {
        // One family name; a generic family or a list is no palette's font.
        auto family = parser.parse_entirely(FontFamily::parse);
        // A list such as "A, B" fails because parse_entirely wants one family to use up the text;
        // a single generic family reads well and is refused by the second test.
        if (!family || family->generic) {
            drop = true;
            return std::nullopt;
        }
        (void)family->to_css(printer);
        return out;
    }
    if (equals_ignoring_ascii_case(name, "base-palette")) {
        auto read = parser.parse_entirely([](Parser& p) -> Result<std::string> {
            // A failed index rewinds, so the keyword is read from the same place. For -1 both
            // attempts fail, and the descriptor is kept as written, since `drop` stays false.
            if (auto index = p.try_parse(read_palette_index))
                return std::to_string(*index);
            SourceLocation location = p.current_location();
            auto keyword = p.expect_ident();
            if (!keyword)
                return std::unexpected(std::move(keyword.error()));
            for (std::string_view known : {"light", "dark"}) {
                if (equals_ignoring_ascii_case(*keyword, known))
                    return std::string(known);
            }
            return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *keyword), location));
        });
        return read ? std::optional(*read) : std::nullopt;
    }
    if (equals_ignoring_ascii_case(name, "override-colors")) {
        bool first = true;
        auto read = parser.parse_entirely([&](Parser& whole) {
            return whole.parse_comma_separated([&](Parser& item) -> Result<int> {
                auto index = read_palette_index(item);
                if (!index)
                    return std::unexpected(std::move(index.error()));
                auto color = CssColor::parse(item);
                if (!color)
                    return std::unexpected(std::move(color.error()));
                // The palette's colours are fixed; currentcolor has no value there.
                if (color->is(CssColor::Kind::CurrentColor))
                    return std::unexpected(item.new_custom_error(CustomParseErrorKind::InvalidValue));
                // std::exchange hands back the old flag and clears it, so the first pair gets no
                // separator and later ones do: "0 red, 1 blue".
                if (!std::exchange(first, false))
                    out += ", ";
                out += std::to_string(*index);
                out += ' ';
                (void)color->to_css(printer, {});
                return 0;
            });
        });
        // On an error `out` can hold the pairs read before it, so it is only used when the whole
        // list was read.
        return read ? std::optional(out) : std::nullopt;
    }
    // Reached by names other than the three above, which have no place in a palette rule.
    drop = true;
    return std::nullopt;
}

}

namespace {

// Each of the pair printed; the second left out when it prints as the first.
template <class Value>
std::string range_text(const Value& start, const Value& end, bool minify)
{
    // The two ends are compared as printed text, not as values: "400 400" collapses to "400",
    // while "100 900" stays a pair. Since printing depends on `minify`, each mode decides for
    // itself.
    std::string first, second;
    {
        StringSink sink(first);
        Printer printer(sink, minify);
        (void)start.to_css(printer);
    }
    {
        StringSink sink(second);
        Printer printer(sink, minify);
        (void)end.to_css(printer);
    }
    return first == second ? first : first + ' ' + second;
}

// One value of a range, then optionally a second (the range's end; the first when left out).
template <class Value>
Result<std::string> read_range(Parser& parser, bool minify)
{
    return parser.parse_entirely([minify](Parser& whole) -> Result<std::string> {
        auto start = Value::parse(whole);
        if (!start)
            return std::unexpected(std::move(start.error()));
        // A missing second value makes the end equal the start, which range_text then prints once.
        // A third value is left over and makes parse_entirely fail.
        Value end = *start;
        if (!whole.is_exhausted()) {
            auto second = Value::parse(whole);
            if (!second)
                return std::unexpected(std::move(second.error()));
            end = *second;
        }
        return range_text(*start, end, minify);
    });
}

// normal, italic, or oblique with a range of angles (14deg when none is written).
Result<std::string> read_style_range(Parser& parser, bool minify)
{
    return parser.parse_entirely([minify](Parser& whole) -> Result<std::string> {
        auto style = FontStyle::parse(whole);
        if (!style)
            return std::unexpected(std::move(style.error()));
        // Normal, italic and a lone oblique are printed as a single style. Anything left after
        // "italic" is not read here, so parse_entirely refuses it.
        if (style->kind != FontStyle::Kind::Oblique || whole.is_exhausted())
            return range_text(*style, *style, minify);
        auto end = Angle::parse(whole);
        if (!end)
            return std::unexpected(std::move(end.error()));
        std::string text = range_text(style->angle, *end, minify);
        // No space means that both angles printed alike, so the style's own printer writes the
        // single angle. With "oblique 10deg 20deg" the text is "10deg 20deg" and gets the keyword
        // back in front.
        if (text.find(' ') == std::string::npos)
            return range_text(*style, *style, minify);
        return "oblique " + text;
    });
}

}

// font-weight, font-style and font-stretch hold ranges here; the known names print in lower case.
void normalize_font_face(FontFaceRule& rule, Allocator arena)
{
    // Must run before the copies below are made, so that both the minified and the laid-out list
    // carry the rewritten sources.
    normalize_sources(rule, arena);
    static constexpr std::string_view known[] = {"src", "font-family", "font-weight", "font-style", "font-stretch", "unicode-range"};
    DeclarationSpan& list = rule.descriptors;
    Declaration* items = nullptr;
    Declaration* laid = nullptr;
    for (uint32_t i = 0; i < list.count; i++) {
        const Declaration& descriptor = list[i];
        std::string_view name;
        for (std::string_view candidate : known) {
            if (equals_ignoring_ascii_case(descriptor.name, candidate))
                name = candidate;
        }
        if (name.empty())
            continue;
        std::optional<std::string> typed, laid_out;
        if (name == "font-weight" || name == "font-style" || name == "font-stretch") {
            // The value is printed and read once per mode, because the laid-out list must not be
            // derived from text that was already shortened.
            for (bool minify : {true, false}) {
                // Laid out, a property reader's value keeps its keywords.
                std::string text = value_text(descriptor, minify);
                ParserInput input(arena_text(arena, text), arena);
                Parser parser(input);
                auto read = name == "font-weight" ? read_range<FontWeight>(parser, minify)
                    : name == "font-stretch"      ? read_range<FontStretch>(parser, minify)
                                                  : read_style_range(parser, minify);
                if (read)
                    (minify ? typed : laid_out) = std::move(*read);
            }
        }
        // Nothing changes when the value has no typed form and the name is already in lower case.
        // "Font-Family" still goes on, to have just its name replaced.
        if (!typed && name == descriptor.name)
            continue;
        // Both arrays are created together at the first change and keep the list's indexes, so
        // unchanged descriptors are the same in each.
        if (!items) {
            items = arena_array<Declaration>(arena, list.count);
            std::copy(list.begin(), list.end(), items);
            laid = arena_array<Declaration>(arena, list.count);
            std::copy(list.begin(), list.end(), laid);
        }
        // The name now points to a string literal of the table above, which outlives the arena.
        items[i].name = laid[i].name = name;
        if (typed) {
            std::vector<Token> tokens;
            append_tokens(*typed, arena, tokens);
            items[i].value = TokenList::copy(arena, tokens.data(), tokens.size());
            // A declaration holds either a property or tokens, so the property is cleared in both
            // copies once they get tokens.
            items[i].property = laid[i].property = nullptr;
            tokens.clear();
            // When only the minified reading succeeded, its text also serves the laid-out list.
            append_tokens(laid_out.value_or(*typed), arena, tokens);
            laid[i].value = TokenList::copy(arena, tokens.data(), tokens.size());
        }
    }
    // Without a change `laid_out` is not set, and the rule's descriptors are the only list.
    if (items) {
        list.items = items;
        rule.laid_out = DeclarationSpan {laid, list.count};
    }
}

// Filters and rewrites the list in one pass. The new array has room for every descriptor, and
// `kept` packs the surviving ones at its front in source order.
void normalize_font_palette_values(FontPaletteValuesRule& rule, Allocator arena)
{
    DeclarationSpan& list = rule.descriptors;
    Declaration* items = arena_array<Declaration>(arena, list.count);
    uint32_t kept = 0;
    for (const Declaration& descriptor : list) {
        bool drop = false;
        std::string text = value_text(descriptor);
        auto typed = palette_descriptor(descriptor.name, text, arena, drop);
        if (drop)
            continue;
        // A slot is taken only after the drop test, so dropped descriptors leave no gap. A kept
        // descriptor without a typed form is copied over with its property or tokens intact.
        Declaration& out = items[kept++];
        out = descriptor;
        if (typed) {
            std::vector<Token> tokens;
            append_tokens(*typed, arena, tokens);
            out.value = TokenList::copy(arena, tokens.data(), tokens.size());
            out.property = nullptr;
        }
    }
    // Pointer and count change together, after the loop has finished walking the old span.
    list.items = items;
    list.count = kept;
}

}
