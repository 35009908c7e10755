// @property's syntax and initial value.

#include "css/rules/property_rule.h"

#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "css/ascii_case.h"
#include "css/color/css_color.h"
#include "css/parser.h"
#include "css/printer.h"
#include "css/properties/image_values.h"
#include "css/properties/transform_values.h"
#include "css/properties/values.h"
#include "css/rules/token_list.h"
#include "css/serialize.h"
#include "css/selectors/arena_list.h"
#include "css/values/calc_values.h"

namespace kiv::css {

namespace {

// Checks an @property rule and rewrites its syntax and initial value in shorter spellings. The
// syntax string is split into components, which are then tried in order against the printed
// initial value; the first that reads the whole value decides how it is written. One function
// handles the list multipliers and leaves single items to another, which appends each item's
// printed form to a shared output string. Results are built in local strings, so text the rule
// keeps has to go into the arena first. Component names are views into the syntax token's text and
// must not outlive it.
enum class DataType : uint8_t {
    Length, Number, Percentage, LengthPercentage, Color, Integer, Angle, Time, CustomIdent,
    Resolution, String, Url, Image, TransformFunction, TransformList,
};

// One alternative of the syntax. At most one of `universal` and `literal` is set; `type` counts
// only when neither is, and otherwise just keeps its default.
struct Component {
    bool universal = false;
    bool literal = false;
    DataType type = DataType::Length;
    // The type name without its angle brackets, or the literal word itself; empty for "*".
    std::string_view name;
    char multiplier = 0; // '+', '#' or none
};

// Matched with exact case, so "<Length>" is refused. A new entry also needs a case in read_item,
// or values of that type end in its closing error.
constexpr std::pair<std::string_view, DataType> data_types[] = {
    {"length", DataType::Length}, {"number", DataType::Number}, {"percentage", DataType::Percentage},
    {"length-percentage", DataType::LengthPercentage}, {"color", DataType::Color}, {"integer", DataType::Integer},
    {"angle", DataType::Angle}, {"time", DataType::Time}, {"custom-ident", DataType::CustomIdent},
    {"resolution", DataType::Resolution}, {"string", DataType::String}, {"url", DataType::Url},
    {"image", DataType::Image}, {"transform-function", DataType::TransformFunction},
    {"transform-list", DataType::TransformList},
};

// Bytes from 0x80 up pass, so UTF-8 names are accepted without decoding. The cast matters because
// plain char may be signed, which would make those bytes negative. A backslash is refused, so
// names written with escapes are too.
bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

// Words that can be neither a literal in the syntax nor a <custom-ident> value, in any letter
// case.
bool is_css_wide(std::string_view name)
{
    for (std::string_view keyword : {"initial", "inherit", "unset", "revert", "revert-layer", "default"}) {
        if (equals_ignoring_ascii_case(name, keyword))
            return true;
    }
    return false;
}

// "<length> | foo+ | <color>#", or "*".
std::optional<std::vector<Component>> parse_syntax(std::string_view text)
{
    auto trim = [](std::string_view part) {
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t' || part.front() == '\n'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t' || part.back() == '\n'))
            part.remove_suffix(1);
        return part;
    };
    text = trim(text);
    std::vector<Component> out;
    // "*" counts only as the entire string. In "* | foo" it reaches the literal branch below and
    // is refused as a name character, so a universal component is always alone in its list.
    if (text == "*") {
        out.push_back(Component {.universal = true});
        return out;
    }
    while (true) {
        // With no bar left, `bar` is npos and substr takes the rest of the text. An empty part
        // fails the whole syntax, which covers an empty string as well as "foo |" and "foo ||
        // bar".
        size_t bar = text.find('|');
        std::string_view part = trim(text.substr(0, bar));
        if (part.empty())
            return std::nullopt;
        Component component;
        // The multiplier comes off before the brackets are looked at: "<color>#" stores '#' and
        // leaves "<color>", whose name is "color". It must touch its component, as the part is not
        // trimmed again: "<color> #" leaves a trailing space, fails the bracket test and is
        // refused at '<'.
        if (part.back() == '+' || part.back() == '#') {
            component.multiplier = part.back();
            part.remove_suffix(1);
        }
        if (part.size() > 2 && part.front() == '<' && part.back() == '>') {
            component.name = part.substr(1, part.size() - 2);
            bool known = false;
            for (auto& [name, type] : data_types) {
                if (component.name == name) {
                    component.type = type;
                    known = true;
                }
            }
            // <transform-list> takes no multiplier; it is a list already.
            if (!known || (component.type == DataType::TransformList && component.multiplier))
                return std::nullopt;
        } else {
            for (char c : part) {
                if (!is_name_char(c))
                    return std::nullopt;
            }
            if (is_css_wide(part) || (part[0] >= '0' && part[0] <= '9'))
                return std::nullopt;
            component.literal = true;
            component.name = part;
        }
        out.push_back(component);
        if (bar == std::string_view::npos)
            return out;
        text = text.substr(bar + 1);
    }
}

// A url() as written: its tokens stay, so the bundler still finds and rewrites the reference.
Status read_url(Parser& parser, std::string& out)
{
    // Taken before the url is consumed, so the slice below covers the source text from here to the
    // parser's new position.
    const size_t from = parser.position();
    if (auto url = parser.expect_url(); !url)
        return std::unexpected(std::move(url.error()));
    // `out` is touched only once the url has parsed, so a caller can try this and fall back
    // without removing leftovers.
    out += parser.tokenizer().slice_from(from);
    return {};
}

// One item of the type, printed into `out`.
Status read_item(const Component& component, Parser& parser, std::string& out, bool minify)
{
    // The printer writes through the sink to the end of `out`, after any items and separators
    // already there. Some branches append to `out` directly instead.
    StringSink sink(out);
    Printer printer(sink, minify);
    // Returns a Status so that both arms of the conditionals below convert to the same type.
    auto print = [&](const auto& value) -> Status {
        (void)value.to_css(printer);
        return {};
    };
    if (component.literal) {
        auto name = parser.expect_ident();
        if (!name)
            return std::unexpected(std::move(name.error()));
        // Literals compare with exact case: a syntax of "foo" does not accept "Foo".
        if (*name != component.name)
            return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *name), parser.current_location()));
        out += component.name;
        return {};
    }
    switch (component.type) {
    case DataType::Length: {
        auto value = Length::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::Number: {
        auto value = CSSNumber::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::Percentage: {
        auto value = Percentage::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::LengthPercentage: {
        auto value = LengthPercentage::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::Color: {
        auto value = CssColor::parse(parser);
        if (!value)
            return std::unexpected(std::move(value.error()));
        (void)value->to_css(printer, {});
        return {};
    }
    case DataType::Integer: {
        auto value = CSSInteger::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::Angle: {
        auto value = Angle::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::Time: {
        auto value = Time::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::CustomIdent: {
        auto name = parser.expect_ident();
        if (!name)
            return std::unexpected(std::move(name.error()));
        // "inherit" and its like parse as plain identifiers, so they have to be turned away by
        // hand.
        if (is_css_wide(*name))
            return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *name), parser.current_location()));
        (void)serialize_identifier(*name, printer);
        return {};
    }
    case DataType::Resolution: {
        // A plain dimension (no calc(), as browsers read it); dppx is written "x", the printer
        // turns it back for targets that lack "x".
        SourceLocation location = parser.current_location();
        // The location was read before this call, because afterwards the parser stands past the
        // token an error should point at.
        auto token = parser.next();
        if (!token)
            return std::unexpected(std::move(token.error()));
        if ((*token)->is(TokenKind::Dimension)) {
            std::string_view unit = (*token)->text;
            // Units match in any case and come out in one spelling: "2DPPX" and "2X" both print as
            // "2x". Another unit leaves `written` empty and falls through to the error, as does a
            // number without a unit.
            std::string_view written = equals_ignoring_ascii_case(unit, "dpi") ? "dpi"
                : equals_ignoring_ascii_case(unit, "dpcm")                      ? "dpcm"
                : (equals_ignoring_ascii_case(unit, "dppx") || equals_ignoring_ascii_case(unit, "x")) ? "x"
                                                                                                     : "";
            if (!written.empty()) {
                (void)serialize_dimension((*token)->value, written, printer);
                return {};
            }
        }
        return std::unexpected(Parser::unexpected_token_error(**token, location));
    }
    case DataType::String: {
        auto text = parser.expect_string();
        if (!text)
            return std::unexpected(std::move(text.error()));
        (void)serialize_string(*text, printer);
        return {};
    }
    case DataType::Url:
        return read_url(parser, out);
    case DataType::Image: {
        // url() first: Image holds the gradients, image-set() and none.
        if (parser.try_parse([&](Parser& p) { return read_url(p, out); }))
            return {};
        auto value = Image::parse(parser);
        if (!value)
            return std::unexpected(std::move(value.error()));
        (void)value->to_css(printer, {});
        return {};
    }
    case DataType::TransformFunction: {
        auto value = Transform::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    case DataType::TransformList: {
        auto value = TransformList::parse(parser);
        return value ? print(*value) : std::unexpected(std::move(value.error()));
    }
    }
    return std::unexpected(parser.new_error_for_next_token());
}

// The value read by one component of the syntax: its printed form, or the first error.
Result<std::string> read_value(const Component& component, std::string_view text, Allocator arena, bool minify)
{
    // In the arena: an error's token points into the text after this returns.
    ParserInput input(arena_text(arena, text), arena);
    Parser parser(input);
    std::string out;
    // The reading must use up the text: with no multiplier, "10px 20px" fails for <length> because
    // the second length is left over.
    Status status = parser.parse_entirely([&](Parser& whole) -> Status {
        whole.skip_whitespace();
        if (component.multiplier == '#') {
            bool first = true;
            auto items = whole.parse_comma_separated([&](Parser& item) -> Result<int> {
                // `first` is true only for the first item, so separators fall between items: "a,
                // b" under <custom-ident># gives "a,b" minified and "a, b" otherwise.
                if (!std::exchange(first, false))
                    out += minify ? "," : ", ";
                if (auto read = read_item(component, item, out, minify); !read)
                    return std::unexpected(std::move(read.error()));
                return 0;
            });
            if (!items)
                return std::unexpected(std::move(items.error()));
            return {};
        }
        if (auto read = read_item(component, whole, out, minify); !read)
            return read;
        // One item has been read already, so '+' needs at least one. Whitespace is skipped before
        // the end test so that trailing space does not count as a missing item. If a later item
        // fails, the partly filled `out` is dropped with the error.
        while (component.multiplier == '+') {
            whole.skip_whitespace();
            if (whole.is_exhausted())
                break;
            out += ' ';
            if (auto read = read_item(component, whole, out, minify); !read)
                return read;
        }
        return {};
    });
    if (!status)
        return std::unexpected(std::move(status.error()));
    return out;
}

// Turns printed text back into tokens. Callers pass short-lived strings, so the text is placed in
// the arena before it is parsed. Text that does not parse gives an empty list.
TokenList tokens_of(std::string_view text, Allocator arena)
{
    ParserInput input(arena_text(arena, text), arena);
    Parser parser(input);
    return TokenList::parse(parser).value_or(TokenList {});
}

// The last match wins, and the important list is searched second, so an important descriptor beats
// a normal one wherever it stands. The pointer refers to the block's own array, and
// check_property_rule later compares addresses against it.
const Declaration* find(const DeclarationBlock& block, std::string_view name)
{
    const Declaration* found = nullptr;
    for (const DeclarationSpan* list : {&block.normal, &block.important}) {
        for (const Declaration& declaration : *list) {
            if (equals_ignoring_ascii_case(declaration.name, name))
                found = &declaration;
        }
    }
    return found;
}

}

// Requires syntax and inherits, and also initial-value unless the syntax is "*". The rule is
// modified only after the last check that can fail, or once the initial value has been read, so an
// error leaves it as it was.
Status check_property_rule(PropertyRule& rule, Allocator arena, SourceLocation location)
{
    auto fail = [&](CustomParseErrorKind kind) -> Status { return std::unexpected(ParseError {ParseErrorKind::of(kind), location}); };
    const Declaration* syntax = find(rule.descriptors, "syntax");
    const Declaration* inherits = find(rule.descriptors, "inherits");
    const Declaration* initial = find(rule.descriptors, "initial-value");
    if (!syntax || !inherits)
        return fail(CustomParseErrorKind::AtRuleBodyInvalid);
    // The value must be a single string token; an unquoted syntax or one with further tokens is
    // refused.
    if (syntax->value.tokens.size() != 1 || !syntax->value.tokens[0].is(TokenKind::QuotedString))
        return fail(CustomParseErrorKind::InvalidValue);
    auto components = parse_syntax(syntax->value.tokens[0].text);
    if (!components)
        return fail(CustomParseErrorKind::InvalidValue);
    const auto& inherit_tokens = inherits->value.tokens;
    if (inherit_tokens.size() != 1 || !inherit_tokens[0].is(TokenKind::Ident)
        || !(equals_ignoring_ascii_case(inherit_tokens[0].text, "true") || equals_ignoring_ascii_case(inherit_tokens[0].text, "false")))
        return fail(CustomParseErrorKind::InvalidValue);
    // Looking at the first component is enough: parse_syntax never returns an empty list, and "*"
    // never shares one.
    const bool universal = (*components)[0].universal;
    if (!initial && !universal)
        return fail(CustomParseErrorKind::AtRuleBodyInvalid);

    // The shortest spellings: the syntax's components joined by "|", the value as read.
    std::string canonical, laid_out;
    for (size_t i = 0; i < components->size(); i++) {
        const Component& component = (*components)[i];
        if (i) {
            canonical += '|';
            laid_out += " | ";
        }
        // Marks where this component starts, past the bar, so `laid_out` can take the same text
        // with its own separator. "<length>|foo+" is thus built alongside "<length> | foo+".
        const size_t start = canonical.size();
        if (component.universal)
            canonical += '*';
        else if (component.literal)
            canonical += component.name;
        else
            canonical += "<" + std::string(component.name) + ">";
        if (component.multiplier)
            canonical += component.multiplier;
        laid_out += std::string_view(canonical).substr(start);
    }
    std::optional<std::string> value;
    // Under "*" there is no type to read the value by, so `value` stays empty and the
    // initial-value tokens are kept unchanged.
    if (initial && !universal) {
        std::string text;
        {
            StringSink sink(text);
            Printer printer(sink, true);
            (void)initial->value.to_css(printer);
        }
        std::optional<ParseError> first_error;
        // Order decides between alternatives that both fit: under "<custom-ident> | <color>",
        // "red" is read as an identifier. Under "<length> | <percentage>", "10%" fails the first,
        // whose error is kept, and is taken by the second.
        for (const Component& component : *components) {
            auto read = read_value(component, text, arena, true);
            if (read) {
                value = std::move(*read);
                // Read once more to print it laid out; it read once, so it reads again.
                if (auto spaced = read_value(component, text, arena, false))
                    rule.laid_out_initial = tokens_of(*spaced, arena);
                // Tells the printer that an "x" unit may occur in this value and might need
                // turning back.
                rule.x_resolution = component.type == DataType::Resolution && !component.literal;
                break;
            }
            if (!first_error)
                first_error = read.error();
        }
        if (!value) {
            // Set whenever `value` is not: there is at least one component, and each one that
            // failed had the chance to fill it. With several alternatives, the error reported is
            // the one from the first.
            ParseError error = *first_error;
            // The error's own position counts within the reprinted text, not the style sheet, so
            // the rule's location replaces it.
            error.location = location;
            return std::unexpected(error);
        }
    }
    // `laid_out` ends with this function, while the token built on its text stays in the rule.
    Token laid_out_quoted = Token::make(TokenKind::QuotedString, arena_text(arena, laid_out));
    rule.laid_out_syntax = TokenList::copy(arena, &laid_out_quoted, 1);
    // Written back into copies of the two descriptors, in the sheet's arena.
    for (DeclarationSpan* list : {&rule.descriptors.normal, &rule.descriptors.important}) {
        if (list->empty())
            continue;
        Declaration* items = arena_array<Declaration>(arena, list->count);
        // All declarations are copied, in order, and only the two chosen ones get a new value. An
        // earlier duplicate of either descriptor keeps its old tokens.
        for (uint32_t i = 0; i < list->count; i++) {
            items[i] = (*list)[i];
            // Compares addresses, not names, so the list must still point at its old array here.
            // That is why `items` is swapped in only after the loop.
            if (&(*list)[i] == syntax) {
                Token quoted = Token::make(TokenKind::QuotedString, arena_text(arena, canonical));
                items[i].value = TokenList::copy(arena, &quoted, 1);
            } else if (&(*list)[i] == initial && value) {
                items[i].value = tokens_of(*value, arena);
            }
        }
        list->items = items;
    }
    return {};
}

}
