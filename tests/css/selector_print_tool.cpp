// Selectors from the command line, for the differential test against lightningcss:
//   css_selector_print FILE
//   css_selector_print --bench FILE     the whole file as one list: seconds to parse, and to print
//                                       it minified, on stderr
// FILE holds one case a line: a selector, optionally a tab and targets ("chrome 80, safari 13"),
// optionally a tab and "parent: " with the selectors of an enclosing rule the case is nested in.
// Each case prints one JSON line: {"normal": rule, "minified": rule} where a rule is what a style
// rule with that selector and "color: red" prints (one copy per vendor prefix the selector needs
// for the targets; nested in the parent, "&" lowered against it), or {"error": message}.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/arena.h"
#include "css/selectors/selector_parser.h"
#include "css/selectors/selector_printer.h"
#include "css/selectors/selector_targets.h"

namespace {

using namespace kiv::css;

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// "chrome 80, safari 13.1" into browser versions.
Browsers parse_browsers(const std::string& text)
{
    static constexpr const char* names[] = {"android", "chrome", "edge", "firefox", "ie", "ios_saf", "opera", "safari", "samsung"};
    Browsers out;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        std::stringstream words(item);
        std::string name;
        std::string version;
        words >> name >> version;
        unsigned major = 0;
        unsigned minor = 0;
        std::sscanf(version.c_str(), "%u.%u", &major, &minor);
        for (size_t i = 0; i < browser_count; i++) {
            if (name == names[i])
                out.versions[i] = browser_version(major, minor);
        }
    }
    return out;
}

std::string print_rule(SelectorList list, const Targets& targets, bool minify, kiv::Arena& arena, const StyleContext* parent)
{
    std::string out;
    StringSink sink(out);
    Printer printer(sink, minify);
    VendorPrefix prefixes = VendorPrefix::none;
    if (targets.browsers)
        prefixes = downlevel_selectors(list, targets, arena.allocator());
    if (prefixes == VendorPrefix::empty)
        prefixes = VendorPrefix::none;
    // The prefixed copies first, the plain one last, as a rule printer writes them.
    static constexpr VendorPrefix order[] = {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none};
    bool first = true;
    for (VendorPrefix prefix : order) {
        if (!contains(prefixes, prefix))
            continue;
        if (!first && !minify)
            (void)printer.write_str("\n");
        first = false;
        SelectorPrintOptions options;
        options.prefix_override = prefixes == VendorPrefix::none ? VendorPrefix::empty : prefix;
        options.lower_nesting = should_lower_nesting(targets);
        (void)serialize_selector_list(list, printer, options, options.lower_nesting ? parent : nullptr);
        (void)printer.write_str(minify ? "{color:red}" : " {\n  color: red;\n}\n");
    }
    return out;
}

}

int bench(const char* path)
{
    std::ifstream file(path);
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();
    kiv::Arena arena;
    SelectorParser context {arena.allocator(), true, false, false};
    auto start = std::chrono::steady_clock::now();
    auto list = parse_selector_text(context, text);
    auto parsed = std::chrono::steady_clock::now();
    if (!list) {
        std::fprintf(stderr, "%s\n", list.error().message().c_str());
        return 1;
    }
    std::string out;
    out.reserve(text.size());
    StringSink sink(out);
    Printer printer(sink, true);
    (void)serialize_selector_list(*list, printer, {}, nullptr);
    auto printed = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%zu bytes, %u selectors: parse %.3f s, print %.3f s, %zu bytes out\n", text.size(), list->size,
        std::chrono::duration<double>(parsed - start).count(), std::chrono::duration<double>(printed - parsed).count(),
        out.size());
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--bench"))
        return bench(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: css_selector_print FILE\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    std::string line;
    while (std::getline(file, line)) {
        std::string fields[3];
        size_t count = 0;
        for (size_t start = 0; count < 3;) {
            size_t tab = line.find('\t', start);
            fields[count++] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        const std::string& selector = fields[0];
        const std::string& browsers = fields[1];
        std::string parent_text = fields[2].starts_with("parent: ") ? fields[2].substr(8) : "";
        kiv::Arena arena;
        SelectorParser context {arena.allocator(), true, false, false};
        // A nested rule's selectors are relative, with "& " in front when they name no "&".
        auto parse = [&]() -> Result<SelectorList> {
            if (parent_text.empty())
                return parse_selector_text(context, selector);
            ParserInput input(selector, arena.allocator());
            Parser parser(input);
            uint16_t flags = 0;
            auto list = parse_relative_selector_list(context, parser, flags, ListRecovery::Strict, NestingMode::Implicit);
            if (list) {
                if (auto end = parser.expect_exhausted(); !end)
                    return std::unexpected(end.error());
            }
            return list;
        };
        auto list = parse();
        if (!list) {
            std::printf("{\"error\":%s}\n", json_string(list.error().message()).c_str());
            continue;
        }
        StyleContext parent;
        if (!parent_text.empty())
            parent.selectors = *parse_selector_text(context, parent_text);
        Targets targets;
        if (!browsers.empty())
            targets.browsers = parse_browsers(browsers);
        const StyleContext* nesting = parent_text.empty() ? nullptr : &parent;
        std::string normal = print_rule(*list, targets, false, arena, nesting);
        // Lowering rewrites the list in place, so the minified form starts from a fresh parse.
        std::string minified = print_rule(*parse(), targets, true, arena, nesting);
        std::printf("{\"normal\":%s,\"minified\":%s}\n", json_string(normal).c_str(), json_string(minified).c_str());
    }
    return 0;
}
