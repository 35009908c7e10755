// Arbitrary bytes through every reader of the style-sheet core: the tokenizer (tokens must cover
// the input without gaps), the rule-list and block-body readers over nested blocks, the math
// functions of each value type printed back, colours (printed for several targets, converted, and
// printed again from their own output), the keyframe selectors, the An+B notation, selector
// lists (printed, parsed again and printed the same, lowered for targets, copied and compared) and
// whole sheets through the rule parsers, the property handlers and the printer, and as CSS modules. Nothing
// may crash, leak or run super-linearly (the per-input timeout), and the nesting depth must be back
// at 0 after each reader. tests/css/fuzz/run.sh builds and runs it; see there for the commands.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/arena.h"
#include "css/calc/calc_parser.h"
#include "css/calc/calc_printer.h"
#include "css/color/css_color.h"
#include "css/rule_list_reader.h"
#include "css/rules/keyframe_selector.h"
#include "css/rules/style_sheet.h"
#include "css/selectors/an_plus_b.h"
#include "css/selectors/selector_compare.h"
#include "css/selectors/selector_parser.h"
#include "css/selectors/selector_printer.h"
#include "css/selectors/selector_targets.h"
#include "css/values/calc_values.h"

namespace {

using namespace kiv;
using namespace kiv::css;

// Names the failed condition before the abort, so a finding says which property broke.
#define require(condition) require_at(condition, #condition, __LINE__)
void require_at(bool condition, const char* text, int line)
{
    if (!condition) {
        std::fprintf(stderr, "css_fuzz.cpp:%d: %s\n", line, text);
        std::abort();
    }
}

struct Handler {
    using Item = int;
    using Prelude = int;
    using AtPrelude = int;
    bool allows_declarations() const { return true; }
    bool allows_qualified_rules() const { return true; }
    static Result<int> consume(Parser& parser)
    {
        while (parser.next_including_whitespace_and_comments()) {
        }
        return 0;
    }
    Result<int> body(Parser& parser)
    {
        RuleBodyReader reader(parser, *this);
        while (reader.next()) {
        }
        return 0;
    }
    Result<int> parse_qualified_prelude(Parser& parser, const ParserState&)
    {
        // Keyframe selectors and nth arguments stand in for the real preludes.
        (void)KeyframeSelector::parse_list(parser);
        return consume(parser);
    }
    Result<int> parse_qualified_block(int, const ParserState&, Parser& parser) { return body(parser); }
    Result<int> parse_at_rule_prelude(std::string_view, Parser& parser, const ParserState&)
    {
        if (auto nth = parse_nth(parser)) {
            std::string out;
            StringSink sink(out);
            Printer printer(sink);
            require(bool(write_an_plus_b(*nth, printer)));
        }
        return consume(parser);
    }
    Result<int> rule_without_block(int, const ParserState&) { return 0; }
    Result<int> parse_at_rule_block(int, const ParserState&, Parser& parser) { return body(parser); }
    Result<int> parse_declaration(std::string_view, Parser& parser, const ParserState&)
    {
        auto value = parser.parse_until_before(curly_bracket_block_delimiter, [](Parser& region) {
            return CalcParser<LengthPercentage>::parse_sum(region);
        });
        (void)value;
        return consume(parser);
    }
};

template <class V>
void calc_round_trip(std::string_view text)
{
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    while (!parser.tokenizer().at_end()) {
        size_t before = parser.position();
        if (auto tree = CalcParser<V>::parse_with(parser)) {
            std::string out;
            StringSink sink(out);
            Printer printer(sink);
            require(bool(print_calc(*tree, printer)));
        }
        require(input.nesting_depth == 0);
        if (parser.position() == before && !parser.next_including_whitespace_and_comments())
            break;
    }
}

std::string print_selectors(SelectorList list, bool minify)
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink, minify);
    require(bool(serialize_selector_list(list, printer, {}, nullptr)));
    return out;
}

void selector_round_trip(std::string_view text)
{
    Arena arena;
    SelectorParser context {arena.allocator(), true, true, false};
    auto list = parse_selector_text(context, text);
    if (!list)
        return;
    SelectorList copy = clone_selector_list(*list, arena.allocator());
    require(selector_lists_equal(*list, copy));
    for (bool minify : {false, true}) {
        // What we print parses again, and from there printing is stable. (The first print may
        // differ from the input's tokens: it closes what the input left open at its end.)
        std::string printed = print_selectors(*list, minify);
        auto again = parse_selector_text(context, printed);
        if (!again)
            std::fprintf(stderr, "printed: [%s]\nfails:   %s\n", printed.c_str(), again.error().message().c_str());
        require(bool(again));
        std::string reprinted = print_selectors(*again, minify);
        auto third = parse_selector_text(context, reprinted);
        require(bool(third));
        if (print_selectors(*third, minify) != reprinted)
            std::fprintf(stderr, "printed: [%s]\nagain:   [%s]\n", reprinted.c_str(), print_selectors(*third, minify).c_str());
        require(print_selectors(*third, minify) == reprinted);
    }
    Targets targets;
    targets.include = feature_flags::nesting | feature_flags::not_selector_list | feature_flags::dir_selector
        | feature_flags::lang_selector_list | feature_flags::is_selector | feature_flags::vendor_prefixes;
    (void)downlevel_selectors(copy, targets, arena.allocator());
    (void)is_compatible(copy, targets);
    (void)selector_list_prefix(copy);
    (void)print_selectors(copy, true);
}

std::string print_color(const CssColor& color, bool minify, const Targets& targets)
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink, minify);
    require(bool(color.to_css(printer, targets)));
    return out;
}

void color_round_trip(std::string_view text)
{
    Targets old_browsers;
    old_browsers.browsers = Browsers {};
    (*old_browsers.browsers)[Browser::ie] = browser_version(11);
    (*old_browsers.browsers)[Browser::safari] = browser_version(14);
    Arena arena;
    ParserInput input(text, arena.allocator());
    Parser parser(input);
    while (!parser.tokenizer().at_end()) {
        size_t before = parser.position();
        if (auto color = CssColor::parse(parser)) {
            std::string printed = print_color(*color, false, {});
            auto again = CssColor::parse_text(printed);
            require(again && print_color(*again, false, {}) == printed);
            (void)print_color(*color, true, old_browsers);
            (void)color->to_oklch();
            (void)color->to_hwb();
            CssColor copy = *color;
            require(copy == *color || print_color(copy, false, {}) == printed);
            ColorFallbacks fallbacks = copy.take_fallbacks(old_browsers);
            for (uint8_t i = 0; i < fallbacks.count; i++)
                (void)print_color(fallbacks.colors[i], true, old_browsers);
        }
        require(input.nesting_depth == 0);
        if (parser.position() == before && !parser.next_including_whitespace_and_comments())
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        Arena arena;
        Tokenizer tokenizer(text, arena.allocator());
        Token token;
        size_t start = 0;
        while (tokenizer.next_token(token)) {
            require(tokenizer.position() > start);
            start = tokenizer.position();
        }
        require(start == text.size());
    }
    {
        Arena arena;
        ParserInput input(text, arena.allocator());
        Parser parser(input);
        Handler handler;
        RuleListReader reader(parser, handler, true);
        while (reader.next()) {
        }
        require(parser.tokenizer().at_end());
        require(input.nesting_depth == 0);
    }
    // Whole sheets, with and without recovery, printed both ways; what prints must read again.
    for (bool recover : {false, true}) {
        SheetParseOptions options;
        options.error_recovery = recover;
        auto sheet = StyleSheet::parse(std::string(text), options);
        if (!sheet)
            continue;
        for (bool minify : {false, true}) {
            auto out = (*sheet)->to_css(minify);
            if (out)
                (void)StyleSheet::parse(std::move(*out), options);
        }
        // The property handlers, with no targets and for browsers old enough to need every
        // prefix, fallback and physical side; what they write prints both ways.
        for (bool old_browsers : {false, true}) {
            auto handled = StyleSheet::parse(std::string(text), options);
            if (!handled)
                continue;
            Targets targets;
            if (old_browsers) {
                Browsers browsers;
                browsers[Browser::chrome] = browser_version(25);
                browsers[Browser::safari] = browser_version(4);
                browsers[Browser::firefox] = browser_version(3, 6);
                browsers[Browser::ie] = browser_version(10);
                targets.browsers = browsers;
            }
            (*handled)->minify(targets);
            for (bool minify : {false, true}) {
                auto out = (*handled)->to_css(minify, targets);
                if (out)
                    (void)StyleSheet::parse(std::move(*out), options);
            }
        }
    }
    // CSS modules, with custom properties local and not: names renamed in token lists and typed
    // values (grid lines and areas, read again after the renaming), var() from other files.
    for (bool dashed : {false, true}) {
        CssModuleOptions names;
        names.path_for_hash = "a.module.css";
        names.dashed_idents = dashed;
        SheetParseOptions options;
        options.error_recovery = true;
        auto sheet = StyleSheet::parse_module(std::string(text), std::move(names), options);
        if (!sheet)
            continue;
        (*sheet)->minify({});
        for (bool minify : {false, true})
            (void)(*sheet)->to_css(minify);
    }
    selector_round_trip(text);
    calc_round_trip<CSSNumber>(text);
    calc_round_trip<Percentage>(text);
    calc_round_trip<Angle>(text);
    calc_round_trip<Time>(text);
    calc_round_trip<Length>(text);
    calc_round_trip<LengthPercentage>(text);
    calc_round_trip<AnglePercentage>(text);
    color_round_trip(text);
    return 0;
}
