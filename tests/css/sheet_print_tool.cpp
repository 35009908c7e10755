// The style-sheet round trip from the command line, for the differential tests and the bench:
//   css_sheet_print [--minify] [--recover] [--no-handlers] [--repeat N] [--targets chrome=60,safari=11.1] FILE
//       prints FILE parsed and printed (for the browsers given, when given)
//   css_sheet_print --lines FILE                                  one sheet per line: prints the
//       unminified and the minified output of each as JSON strings, or "ERR <message>"
//   --module PATTERN [--dashed-idents]   parses as a CSS module of a.module.css; with --lines a
//       third line per sheet gives {"exports": {name: printed}, "references": {generated: [name, file]}}
//   --warnings   prints the parse's warnings (and a module's errors) to stderr
// The declaration handlers run unless --no-handlers is given. With --repeat, the sheet is parsed and printed N times and the seconds taken go to stderr;
// --warm-up parses and prints it once more before the clock starts, as the bench does for the tools it is compared with.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "css/rules/style_sheet.h"

namespace {

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

kiv::css::Targets targets;
bool handlers = true;
const char* module_pattern = nullptr;
bool dashed_idents = false;
bool print_warnings = false;
// The module names of the last sheet --lines printed, as the third line.
std::string module_line;

// "chrome=60,safari=11.1": the browsers and their major.minor versions.
bool parse_targets(std::string_view text)
{
    static constexpr std::pair<std::string_view, kiv::css::Browser> names[] = {
        {"android", kiv::css::Browser::android}, {"chrome", kiv::css::Browser::chrome}, {"edge", kiv::css::Browser::edge},
        {"firefox", kiv::css::Browser::firefox}, {"ie", kiv::css::Browser::ie}, {"ios_saf", kiv::css::Browser::ios_saf},
        {"opera", kiv::css::Browser::opera}, {"safari", kiv::css::Browser::safari}, {"samsung", kiv::css::Browser::samsung},
    };
    kiv::css::Browsers browsers;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            return false;
        std::string_view name = item.substr(0, equals);
        unsigned major = 0, minor = 0;
        if (std::sscanf(std::string(item.substr(equals + 1)).c_str(), "%u.%u", &major, &minor) < 1)
            return false;
        bool known = false;
        for (auto& [browser_name, browser] : names) {
            if (browser_name == name) {
                browsers[browser] = kiv::css::browser_version(major, minor);
                known = true;
            }
        }
        if (!known)
            return false;
    }
    targets.browsers = browsers;
    return true;
}

std::string round_trip(const std::string& text, bool minify, bool recover, bool& ok)
{
    kiv::css::SheetParseOptions options;
    options.error_recovery = recover;
    ok = false;
    module_line = "ERR";
    std::expected<std::unique_ptr<kiv::css::StyleSheet>, kiv::css::SheetError> sheet;
    if (module_pattern) {
        kiv::css::CssModuleOptions module;
        module.pattern = kiv::css::CssModulePattern::parse(module_pattern);
        module.path_for_hash = "a.module.css";
        module.file_name = "a-module";
        module.dashed_idents = dashed_idents;
        sheet = kiv::css::StyleSheet::parse_module(text, std::move(module), options);
    } else {
        sheet = kiv::css::StyleSheet::parse(text, options);
    }
    if (!sheet)
        return sheet.error().message;
    if (const auto* names = (*sheet)->module_names()) {
        std::vector<std::pair<std::string, std::string>> exports;
        for (const auto& local : names->names())
            exports.emplace_back(std::string(local.name), local.printed);
        std::sort(exports.begin(), exports.end());
        module_line = "{\"exports\":{";
        for (size_t i = 0; i < exports.size(); i++)
            module_line += (i ? "," : "") + json_string(exports[i].first) + ":" + json_string(exports[i].second);
        module_line += "},\"references\":{";
        bool first = true;
        for (const auto& reference : names->references()) {
            module_line += (first ? "" : ",") + json_string(reference.generated) + ":[" + json_string(std::string(reference.name)) + ","
                + json_string(std::string(reference.specifier)) + "]";
            first = false;
        }
        module_line += "}}";
    }
    if (print_warnings) {
        for (const auto& warning : (*sheet)->warnings())
            std::fprintf(stderr, "warning %u:%u: %s\n", warning.location.line, warning.location.column, warning.message().c_str());
        for (const auto& error : (*sheet)->module_errors())
            std::fprintf(stderr, "module error: %s\n", error.message.c_str());
    }
    // lightningcss runs its declaration handlers whether or not it minifies the printing.
    if (handlers)
        (*sheet)->minify(targets);
    auto out = (*sheet)->to_css(minify, targets);
    if (!out)
        return out.error().message;
    ok = true;
    return *out;
}

}

int main(int argc, char** argv)
{
    bool minify = false, recover = false, lines = false, warm_up = false;
    long repeat = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--minify"))
            minify = true;
        else if (!std::strcmp(argv[i], "--no-handlers"))
            handlers = false;
        else if (!std::strcmp(argv[i], "--recover"))
            recover = true;
        else if (!std::strcmp(argv[i], "--warnings"))
            print_warnings = true;
        else if (!std::strcmp(argv[i], "--warm-up"))
            warm_up = true;
        else if (!std::strcmp(argv[i], "--lines"))
            lines = true;
        else if (!std::strcmp(argv[i], "--dashed-idents"))
            dashed_idents = true;
        else if (!std::strcmp(argv[i], "--module") && i + 1 < argc)
            module_pattern = argv[++i];
        else if (!std::strcmp(argv[i], "--targets") && i + 1 < argc) {
            if (!parse_targets(argv[++i])) {
                std::fprintf(stderr, "css_sheet_print: bad --targets %s (want name=version,...)\n", argv[i]);
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::atol(argv[++i]);
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: css_sheet_print [--minify] [--recover] [--repeat N] [--warm-up] [--targets LIST] [--lines] FILE\n");
        return 2;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "css_sheet_print: cannot read %s\n", path);
        return 2;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();
    if (lines) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            for (bool each : {false, true}) {
                bool ok;
                std::string out = round_trip(line, each, recover, ok);
                std::printf("%s\n", ok ? json_string(out).c_str() : ("ERR " + out).c_str());
            }
            if (module_pattern)
                std::printf("%s\n", module_line.c_str());
        }
        return 0;
    }
    bool ok = true;
    std::string out;
    if (warm_up)
        out = round_trip(text, minify, recover, ok);
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < (repeat > 0 ? repeat : 1); i++)
        out = round_trip(text, minify, recover, ok);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (repeat > 0)
        std::fprintf(stderr, "%.6f\n", seconds);
    else
        std::fwrite(out.data(), 1, out.size(), stdout);
    if (!ok) {
        std::fprintf(stderr, "css_sheet_print: %s\n", out.c_str());
        return 1;
    }
    return 0;
}
