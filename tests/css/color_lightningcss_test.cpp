// The colour table of color/color_cases.txt printed by our engine and by lightningcss (run under
// node) in a `color` declaration, for each configuration of color/color_configurations.json:
// minified or not, with browser targets that need fallbacks. Known differences are listed with
// their reasons in color/known_differences.txt; a listed case that starts to agree fails too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "css/color/css_color.h"
#include "css/color/raw_value_colors.h"
#include "json_value.h"

namespace kiv::css {
namespace {

// Feeds the same colour values to this engine and to a node script that runs lightningcss, and
// compares the printed text line by line. Both tests read the script's output as configuration
// name, value and expected text separated by tabs, and turn the named configuration into Targets.
// ours_raw() then builds the rules for the raw values, and ours() the declaration values for the
// colour table. Texts may differ by small rounding in their numbers, and for the table a list of
// known differences reverses the expectation. Without node or the addons folder both tests are
// skipped.
std::string read_file(const std::string& path)
{
    // A file that can't be opened gives an empty string, not an error, so callers have to notice
    // it themselves.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string run(const std::string& command)
{
    std::string out;
    // Captures standard output alone. The exit status isn't looked at, so a failed command shows
    // as empty or short output, which the callers check with ASSERT_FALSE.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Equal text, or equal apart from numbers that differ in their last printed digits: both engines
// convert in single precision, but not always in the same order.
bool same_within_rounding(std::string_view a, std::string_view b)
{
    auto is_number_start = [](std::string_view s, size_t i) {
        char c = s[i];
        if (c >= '0' && c <= '9')
            return true;
        // A dot or minus starts a number only when a digit or another dot follows, so the hyphen
        // in display-p3 is compared as text.
        return (c == '.' || c == '-') && i + 1 < s.size() && ((s[i + 1] >= '0' && s[i + 1] <= '9') || s[i + 1] == '.');
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_number_start(a, i) && is_number_start(b, j)) {
            char* end_a;
            char* end_b;
            // strtod needs a terminated string, which a string_view doesn't promise, so the rest
            // of each text is copied.
            std::string rest_a(a.substr(i)), rest_b(b.substr(j));
            double x = std::strtod(rest_a.c_str(), &end_a), y = std::strtod(rest_b.c_str(), &end_b);
            // The tolerance is absolute up to 1 and relative above it: for 200 it is 0.04, so
            // 200.03 passes, while 0.5 against 0.5003 fails.
            if (std::fabs(x - y) > 2e-4 * std::fmax(1.0, std::fabs(x)))
                return false;
            // Each side moves by the length of its own number, so .5 and .50001 stay in step.
            i += end_a - rest_a.c_str();
            j += end_b - rest_b.c_str();
            continue;
        }
        if (a[i] != b[j])
            return false;
        i++;
        j++;
    }
    // Text left over on one side is a difference, even if all before it matched.
    return i == a.size() && j == b.size();
}

Targets targets_of(const testing::Json& config)
{
    Targets targets;
    const testing::Json* browsers = config.get("targets");
    // A configuration without browsers keeps the default Targets.
    if (!browsers)
        return targets;
    // The position is the index into set.versions, so the names must stay in that order and number
    // at least browser_count.
    static const char* names[] = {"android", "chrome", "edge", "firefox", "ie", "ios_saf", "opera", "safari",
        "samsung"};
    Browsers set;
    for (size_t i = 0; i < browser_count; i++)
        if (const testing::Json* version = browsers->get(names[i]))
            set.versions[i] = static_cast<BrowserVersion>(version->number);
    targets.browsers = set;
    return targets;
}

// The declaration values we print: the fallback copies, then the colour; what is no single colour
// is kept as tokens, printed with the colours among them as a raw value is.
std::string ours(std::string_view value, bool minify, const Targets& targets)
{
    auto color = CssColor::parse_text(value);
    if (!color) {
        std::string out;
        StringSink sink(out);
        Printer printer(sink, minify);
        // A raw value is printed once, at its lowest level; the @supports copies are the business
        // of ours_raw().
        EXPECT_TRUE(print_raw_value_colors(value, printer, targets, raw_value_color_levels(value, targets).lowest));
        return out;
    }
    ColorFallbacks fallbacks = color->take_fallbacks(targets);
    std::string out;
    StringSink sink(out);
    Printer printer(sink, minify);
    for (uint8_t i = 0; i < fallbacks.count; i++) {
        EXPECT_TRUE(fallbacks.colors[i].to_css(printer, targets));
        // Fallbacks and the final colour are joined by a bar, so two fallbacks give
        // first|second|colour.
        out += '|';
    }
    EXPECT_TRUE(color->to_css(printer, targets));
    return out;
}

// `.a{--x:value}` minified with its @supports copies, as lightningcss prints a raw value.
std::string ours_raw(std::string_view value, const Targets& targets)
{
    RawValueColorLevels levels = raw_value_color_levels(value, targets);
    std::string out;
    StringSink sink(out);
    Printer printer(sink, true);
    // The lambda appends to the same string the sink writes to, so fixed text and printed colours
    // land in order.
    auto rule = [&](ColorFallbackKind level) {
        out += ".a{--x:";
        EXPECT_TRUE(print_raw_value_colors(value, printer, targets, level));
        out += "}";
    };
    // The lowest level comes first and the wider ones follow, because in CSS a later rule wins
    // where its @supports condition holds.
    rule(levels.lowest);
    if (levels.p3_copy) {
        out += "@supports (color:color(display-p3 0 0 0)){";
        rule(fallback_p3);
        out += "}";
    }
    if (levels.lab_copy) {
        out += "@supports (color:lab(0% 0 0)){";
        rule(fallback_lab);
        out += "}";
    }
    return out;
}

std::string lightningcss_dir()
{
    std::string addons = KIV_NPM_ADDONS_DIR;
    // An empty result makes the tests skip when the folder isn't configured or node isn't on the
    // path.
    if (addons.empty() || run("command -v node").empty())
        return "";
    return addons + "/node_modules";
}

TEST(CssColorLightningcss, RawValuesPrintAsLightningcss)
{
    std::string lightning = lightningcss_dir();
    if (lightning.empty())
        GTEST_SKIP() << "node and the npm addons folder (scripts/setup) are needed";
    std::string dir = std::string(KIV_TEST_DIR) + "/color";
    // The script is run from the test folder, so the case file can be given by its bare name; the
    // last word asks for raw values.
    std::string reference
        = run("cd '" + dir + "' && node lightningcss_colors.js '" + lightning + "' raw_value_cases.txt raw");
    ASSERT_FALSE(reference.empty());
    testing::Json configurations;
    ASSERT_TRUE(testing::Json::parse(read_file(dir + "/color_configurations.json"), configurations));
    std::map<std::string, testing::Json> by_name;
    for (const testing::Json& config : configurations.get("configurations")->items)
        by_name[config.get("name")->string] = config;
    std::istringstream lines(reference);
    size_t compared = 0, agreed = 0;
    for (std::string line; std::getline(lines, line);) {
        // Without a first tab, first + 1 wraps to 0 and the second search fails as well, so one
        // check covers both.
        size_t first = line.find('\t'), second = line.find('\t', first + 1);
        ASSERT_NE(second, std::string::npos) << line;
        std::string name = line.substr(0, first);
        std::string value = line.substr(first + 1, second - first - 1);
        // The rest of the line is the expected text, so a tab within it would do no harm.
        std::string expected = line.substr(second + 1);
        std::string actual = ours_raw(value, targets_of(by_name[name]));
        bool same = actual == expected || same_within_rounding(actual, expected);
        compared++;
        agreed += same;
        EXPECT_TRUE(same) << name << " " << value << "\n  lightningcss: " << expected << "\n  ours:         " << actual;
    }
    std::printf("raw values: %zu cases, %zu agree\n", compared, agreed);
}

TEST(CssColorLightningcss, TablePrintsAsLightningcss)
{
    std::string lightning = lightningcss_dir();
    if (lightning.empty())
        GTEST_SKIP() << "node and the npm addons folder (scripts/setup) are needed";
    std::string dir = std::string(KIV_TEST_DIR) + "/color";
    std::string reference = run("cd '" + dir + "' && node lightningcss_colors.js '" + lightning + "' color_cases.txt");
    ASSERT_FALSE(reference.empty());

    testing::Json configurations;
    ASSERT_TRUE(testing::Json::parse(read_file(dir + "/color_configurations.json"), configurations));
    std::map<std::string, testing::Json> by_name;
    for (const testing::Json& config : configurations.get("configurations")->items)
        by_name[config.get("name")->string] = config;

    std::set<std::string> known;
    std::istringstream known_lines(read_file(dir + "/known_differences.txt"));
    for (std::string line; std::getline(known_lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t first = line.find('\t'), second = line.find('\t', first + 1);
        // The key is name and value up to the second tab; the reason after it is for readers.
        known.insert(line.substr(0, second));
    }

    std::istringstream lines(reference);
    size_t compared = 0, agreed = 0, exactly = 0;
    std::set<std::string> seen_known;
    for (std::string line; std::getline(lines, line);) {
        size_t first = line.find('\t'), second = line.find('\t', first + 1);
        ASSERT_NE(second, std::string::npos) << line;
        std::string name = line.substr(0, first);
        std::string value = line.substr(first + 1, second - first - 1);
        std::string expected = line.substr(second + 1);
        const testing::Json& config = by_name[name];
        // A configuration that doesn't mention minify is printed normally.
        bool minify = config.get("minify") && config.get("minify")->boolean;
        std::string actual = ours(value, minify, targets_of(config));
        bool exact = actual == expected;
        bool same = exact || same_within_rounding(actual, expected);
        compared++;
        if (exact)
            exactly++;
        // Must be built just like the entries of the list above, or a known case would not be
        // recognised.
        std::string key = name + "\t" + value;
        if (known.count(key)) {
            seen_known.insert(key);
            // A listed case is expected to differ, so an improvement fails here until its entry is
            // removed.
            EXPECT_FALSE(same) << "now agrees, drop it from known_differences.txt: " << key;
            continue;
        }
        if (same)
            agreed++;
        EXPECT_TRUE(same) << name << " " << value << "\n  lightningcss: " << expected << "\n  ours:         " << actual;
    }
    // Entries that matched no line of the table are reported, so a renamed or dropped case can't
    // leave a stale one behind.
    for (const std::string& key : known)
        EXPECT_TRUE(seen_known.count(key)) << "listed but not in the table: " << key;
    std::printf("colour table: %zu cases, %zu agree (%zu to the digit), %zu known differences\n", compared, agreed,
        exactly, known.size());
}

}
}
