// Font families, styles, stretches and the font shorthand.

#include "css/properties/font_values.h"

#include <cstring>

#include "base/panic.h"
#include "css/ascii_case.h"
#include "css/properties/arena_list.h"
#include "css/properties/keyword_sets.h"
#include "css/serialize.h"
#include "css/values/value_printers.h"

namespace kiv::css {

namespace {

// Names that a bare identifier would read as something else than a family name.
constexpr std::string_view generic_families[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui",
    "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded", "math", "emoji", "fangsong"};
constexpr std::string_view reserved_names[] = {"initial", "inherit", "unset", "default", "revert", "revert-layer"};

// Returns the table's own lower-case spelling, so "SERIF" is stored as "serif" and the view does
// not depend on the source text.
std::optional<std::string_view> generic_name(std::string_view name)
{
    for (std::string_view generic : generic_families)
        if (equals_ignoring_ascii_case(name, generic))
            return generic;
    return std::nullopt;
}

// FontFamily::parse calls this after generic_name has missed, so there it catches the second list.
// FontFamily::to_css needs both: the string "serif" keeps its quotes, or it would read back as the
// generic keyword.
bool is_reserved(std::string_view name)
{
    if (generic_name(name))
        return true;
    for (std::string_view reserved : reserved_names)
        if (equals_ignoring_ascii_case(name, reserved))
            return true;
    return false;
}

// Counts the bytes a printer writes, for choosing between two spellings.
class CountingSink : public TextSink {
public:
    bool write(std::string_view text) override
    {
        size += text.size();
        return true;
    }
    size_t size = 0;
};

// Splits at every space and escapes each word as its own identifier. A leading, trailing or
// doubled space would yield an empty word, so to_css rules these out first.
PrintStatus print_name_as_identifiers(std::string_view name, Printer& printer)
{
    size_t start = 0;
    for (;;) {
        size_t space = name.find(' ', start);
        std::string_view word = name.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        if (auto status = serialize_identifier(word, printer); !status)
            return status;
        if (space == std::string_view::npos)
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
        start = space + 1;
    }
}

}

// Reads a string, a generic keyword or a run of identifiers, in that order. Quoted text skips the
// keyword checks, so "inherit" in quotes is a family name. After a generic keyword nothing more is
// read: in "serif x" the x is left for the caller.
Result<FontFamily> FontFamily::parse(Parser& parser)
{
    ParserState start = parser.state();
    if (auto text = parser.expect_string())
        return FontFamily {false, *text};
    parser.reset(start);
    auto first = parser.expect_ident();
    if (!first)
        return std::unexpected(first.error());
    if (auto generic = generic_name(*first)) {
        // A generic keyword stands alone; "serif x" is no family.
        return FontFamily {true, *generic};
    }
    if (is_reserved(*first))
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    // More identifiers join the first with single spaces.
    std::string_view name = *first;
    // Kept between calls, hence the clear here and the copy into the arena below: a view of this
    // buffer would change with the next joined name.
    thread_local std::string joined;
    joined.clear();
    for (;;) {
        ParserState before = parser.state();
        auto next = parser.expect_ident();
        if (!next) {
            parser.reset(before);
            break;
        }
        // The first word enters the buffer only once a second follows, so an empty buffer after
        // the loop means a single word, which needs no copy.
        if (joined.empty())
            joined.assign(name);
        joined.push_back(' ');
        joined.append(*next);
    }
    if (!joined.empty()) {
        auto* memory = static_cast<char*>(parser.tokenizer().arena().alloc(joined.size(), 0));
        if (!memory)
            out_of_memory();
        std::memcpy(memory, joined.data(), joined.size());
        name = std::string_view(memory, joined.size());
    }
    return FontFamily {false, name};
}

PrintStatus FontFamily::to_css(Printer& printer) const
{
    if (generic)
        return printer.write_str(name);
    // Reading joins identifiers with single spaces, so bare words cannot carry a leading, trailing
    // or doubled space; such names go out as strings.
    if (!name.empty() && !is_reserved(name) && name.find("  ") == std::string_view::npos && name.front() != ' '
        && name.back() != ' ') {
        CountingSink counter;
        Printer probe(counter, printer.minify);
        // The 2 stands for the quotes. "Open Sans" takes 9 bytes bare against 11 quoted and goes
        // bare; "A&&B" needs two backslashes, 6 against 6, and the tie goes to the string.
        // Measuring through a separate Printer leaves the real one's column and output untouched.
        if (print_name_as_identifiers(name, probe) && counter.size < name.size() + 2)
            return print_name_as_identifiers(name, printer);
    }
    return serialize_string(name, printer);
}



Result<FontStyle> FontStyle::parse(Parser& parser)
{
    ParserState start = parser.state();
    auto ident = parser.expect_ident();
    if (ident) {
        FontStyle out;
        if (equals_ignoring_ascii_case(*ident, "normal"))
            return out;
        if (equals_ignoring_ascii_case(*ident, "italic")) {
            out.kind = Kind::Italic;
            return out;
        }
        if (equals_ignoring_ascii_case(*ident, "oblique")) {
            out.kind = Kind::Oblique;
            // The angle is optional and try_parse rewinds on a mismatch, so in "oblique bold 12px"
            // the word bold is still there for the weight.
            if (auto angle = parser.try_parse([](Parser& p) { return Angle::parse(p); }))
                out.angle = *angle;
            return out;
        }
    }
    // Both a non-identifier and an unknown word end up here; rewinding makes the error name that
    // token instead of the one after it.
    parser.reset(start);
    return std::unexpected(parser.new_error_for_next_token());
}

PrintStatus FontStyle::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Normal: return printer.write_str("normal");
    case Kind::Italic: return printer.write_str("italic");
    case Kind::Oblique:
        if (auto status = printer.write_str("oblique"); !status)
            return status;
        // 14deg is the default angle.
        if (angle.to_degrees() == 14)
            return {};
        if (auto status = printer.write_char(' '); !status)
            return status;
        return angle.to_css(printer);
    }
    return {};
}

namespace {

// The percentage is a fraction: .75f is 75%.
struct StretchKeyword {
    std::string_view name;
    float percentage;
};

constexpr StretchKeyword stretch_keywords[] = {{"normal", 1}, {"ultra-condensed", .5f}, {"extra-condensed", .625f},
    {"condensed", .75f}, {"semi-condensed", .875f}, {"semi-expanded", 1.125f}, {"expanded", 1.25f},
    {"extra-expanded", 1.5f}, {"ultra-expanded", 2}};

}

// A keyword is stored with its percentage, so the two spellings differ only in the flag:
// "condensed" gives {true, .75} and 75% gives {false, .75}.
Result<FontStretch> FontStretch::parse(Parser& parser)
{
    ParserState start = parser.state();
    if (auto ident = parser.expect_ident()) {
        for (const auto& keyword : stretch_keywords)
            if (equals_ignoring_ascii_case(*ident, keyword.name))
                return FontStretch {true, keyword.percentage};
        parser.reset(start);
        return std::unexpected(parser.new_error_for_next_token());
    }
    parser.reset(start);
    auto percentage = Percentage::parse(parser);
    if (!percentage)
        return std::unexpected(percentage.error());
    // Zero is accepted; only negative values are refused.
    if (percentage->value < 0)
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    return FontStretch {false, percentage->value};
}

PrintStatus FontStretch::to_css(Printer& printer) const
{
    // Exact float comparison works because a keyword's value was copied from this table, where no
    // two are equal. Minified output takes the percentage, such as 75% for condensed.
    if (keyword && !printer.minify)
        for (const auto& candidate : stretch_keywords)
            if (candidate.percentage == percentage)
                return printer.write_str(candidate.name);
    return Percentage {percentage}.to_css(printer);
}

// Reads the optional leading parts, then the required size, a line height if a slash follows, and
// the families. Parts that do not appear keep their defaults in out. A leading part that does not
// match is simply passed over, while an error from the size onward fails the whole value.
Result<Font> Font::parse(Parser& parser)
{
    Font out;
    bool have_style = false, have_caps = false, have_weight = false, have_stretch = false;
    // Up to four of style, small-caps, weight and stretch, in any order; "normal" sets none.
    for (int i = 0; i < 4; i++) {
        // Tested before the style, which also accepts normal. Otherwise "normal italic 12px" would
        // fill the style slot with normal and italic would find no reader.
        if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("normal"); }))
            continue;
        if (!have_style)
            if (auto style = parser.try_parse(FontStyle::parse)) {
                out.style = *style;
                have_style = true;
                continue;
            }
        if (!have_caps)
            if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("small-caps"); })) {
                out.variant_caps.index = 1;
                have_caps = true;
                continue;
            }
        if (!have_weight) {
            ParserState start = parser.state();
            // A number here is a weight, not the size that follows.
            if (auto weight = FontWeight::parse(parser)) {
                out.weight = *weight;
                have_weight = true;
                continue;
            }
            parser.reset(start);
        }
        // Only keywords count here, so FontStretch::parse is not used: in "80% serif" the
        // percentage is the font size.
        if (!have_stretch)
            if (auto stretch = parser.try_parse([](Parser& p) -> Result<FontStretch> {
                    auto ident = p.expect_ident();
                    if (!ident)
                        return std::unexpected(ident.error());
                    for (const auto& keyword : stretch_keywords)
                        if (equals_ignoring_ascii_case(*ident, keyword.name))
                            return FontStretch {true, keyword.percentage};
                    return std::unexpected(p.new_custom_error(CustomParseErrorKind::InvalidValue));
                })) {
                out.stretch = *stretch;
                have_stretch = true;
                continue;
            }
        break;
    }
    auto size = FontSize::parse(parser);
    if (!size)
        return std::unexpected(size.error());
    out.size = std::move(*size);
    // Once the slash is read there is no way back: a bad line height fails the whole shorthand.
    if (parser.try_parse([](Parser& p) { return p.expect_delim('/'); })) {
        auto line_height = LineHeight::parse(parser);
        if (!line_height)
            return std::unexpected(line_height.error());
        out.line_height = std::move(*line_height);
    }
    if (!parser.is_exhausted()) {
        auto family = FontFamilyList::parse(parser);
        if (!family)
            return std::unexpected(family.error());
        out.family = *family;
    }
    return out;
}

PrintStatus Font::to_css(Printer& printer) const
{
    // Adds a space after each optional part, even when minified. None is left dangling, since the
    // size always follows.
    auto part = [&](auto&& print) -> PrintStatus {
        if (auto status = print(); !status)
            return status;
        return printer.write_char(' ');
    };
    if (style.kind != FontStyle::Kind::Normal)
        if (auto status = part([&] { return style.to_css(printer); }); !status)
            return status;
    if (variant_caps.index != 0)
        if (auto status = part([&] { return printer.write_str("small-caps"); }); !status)
            return status;
    // Only the keyword form is dropped. A weight of 400 without the keyword flag is still printed.
    bool weight_normal = weight.kind == FontWeight::Kind::Absolute && weight.keyword && weight.weight == 400;
    if (!weight_normal)
        if (auto status = part([&] { return weight.to_css(printer); }); !status)
            return status;
    if (!(stretch.keyword && stretch.percentage == 1))
        if (auto status = part([&] { return stretch.to_css(printer); }); !status)
            return status;
    if (auto status = size.to_css(printer); !status)
        return status;
    if (line_height.kind != LineHeight::Kind::Normal) {
        if (auto status = printer.delim('/', true); !status)
            return status;
        if (auto status = line_height.to_css(printer); !status)
            return status;
    }
    if (family.count == 0)
        return {};
    // Needs write_char rather than whitespace: when minified, the size and the family would
    // otherwise run together as "12pxserif".
    if (auto status = printer.write_char(' '); !status)
        return status;
    return family.to_css(printer);
}

}
