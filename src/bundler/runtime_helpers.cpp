#include "bundler/runtime_helpers.h"

#include <array>

namespace kiv::bundler {

namespace {

// The object-model shortcuts the other helpers read, each written only when one of them does.
struct Shortcut {
    std::string_view text;
    uint16_t needed_by;
};
constexpr uint16_t copies_props = helper_to_esm | helper_to_common_js | helper_re_export;
constexpr Shortcut shortcuts[] = {
    {"var __create = Object.create;\n", helper_to_esm},
    {"var __defProp = Object.defineProperty;\n", helper_export | copies_props},
    {"var __getOwnPropDesc = Object.getOwnPropertyDescriptor;\n", copies_props},
    {"var __getOwnPropNames = Object.getOwnPropertyNames;\n", copies_props},
    {"var __getProtoOf = Object.getPrototypeOf;\n", helper_to_esm},
    {"var __hasOwnProp = Object.prototype.hasOwnProperty;\n", copies_props},
};

// A CommonJS body runs once, on the first call; a call during its own run (a cycle) sees the
// exports object filled so far, as Node's require does.
constexpr std::string_view common_js_text =
    "var __commonJS = (body) => {\n"
    "  let module;\n"
    "  return () => {\n"
    "    if (!module) {\n"
    "      module = { exports: {} };\n"
    "      body(module.exports, module);\n"
    "    }\n"
    "    return module.exports;\n"
    "  };\n"
    "};\n";

constexpr std::string_view esm_text =
    "var __esm = (body) => {\n"
    "  let started = false, result;\n"
    "  return () => {\n"
    "    if (!started) {\n"
    "      started = true;\n"
    "      result = body();\n"
    "    }\n"
    "    return result;\n"
    "  };\n"
    "};\n";

// Live bindings: each export is a getter over the module's own variable.
constexpr std::string_view export_text =
    "var __export = (target, getters) => {\n"
    "  for (var name in getters)\n"
    "    __defProp(target, name, { get: getters[name], enumerable: true });\n"
    "};\n";

constexpr std::string_view copy_props_text =
    "var __copyProps = (to, from, except) => {\n"
    "  if (from && (typeof from === \"object\" || typeof from === \"function\")) {\n"
    "    for (let key of __getOwnPropNames(from)) {\n"
    "      if (!__hasOwnProp.call(to, key) && key !== except) {\n"
    "        let desc = __getOwnPropDesc(from, key);\n"
    "        __defProp(to, key, { get: () => from[key], enumerable: !desc || desc.enumerable });\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "  return to;\n"
    "};\n";

// A CommonJS module seen from an import: its exports object is the default export unless it says
// it was compiled from an ES module (`__esModule`), in which case its own `default` stands.
constexpr std::string_view to_esm_text =
    "var __toESM = (mod, isNodeMode, target) => {\n"
    "  target = mod != null ? __create(__getProtoOf(mod)) : {};\n"
    "  if (isNodeMode || !mod || !mod.__esModule)\n"
    "    __defProp(target, \"default\", { value: mod, enumerable: true });\n"
    "  return __copyProps(target, mod);\n"
    "};\n";

constexpr std::string_view to_common_js_text =
    "var __toCommonJS = (mod) => __copyProps(__defProp({}, \"__esModule\", { value: true }), mod);\n";

constexpr std::string_view re_export_text =
    "var __reExport = (target, mod, secondTarget) => {\n"
    "  __copyProps(target, mod, \"default\");\n"
    "  return secondTarget && __copyProps(secondTarget, mod, \"default\");\n"
    "};\n";

constexpr std::array<std::string_view, 15> names = {
    "__create", "__defProp", "__getOwnPropDesc", "__getOwnPropNames", "__getProtoOf", "__hasOwnProp",
    "__commonJS", "__esm", "__export", "__copyProps", "__toESM", "__toCommonJS", "__reExport", "__require", "__createRequire",
};
// With minified identifiers: names of two characters that the renamer is kept off, as it is off
// the long ones.
constexpr std::array<std::string_view, 15> short_names = {
    "$c", "$d", "$g", "$n", "$p", "$h", "$C", "$E", "$x", "$P", "$T", "$J", "$R", "$q", "$Q",
};
// The helpers' own parameters and locals, shortened with them (each to its own letter, so that no
// two in one helper meet).
struct Local {
    std::string_view name;
    std::string_view short_name;
};
constexpr Local locals[] = {
    {"body", "a"}, {"module", "b"}, {"started", "c"}, {"result", "d"}, {"target", "e"}, {"getters", "f"},
    {"name", "g"}, {"to", "h"}, {"from", "i"}, {"except", "j"}, {"key", "k"}, {"desc", "l"}, {"mod", "m"},
    {"isNodeMode", "n"}, {"secondTarget", "o"},
};

bool is_word(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The helper texts with their names shortened: identifiers outside strings and not after a dot.
std::string shortened(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const size_t end = text.find('"', i + 1);
            out += text.substr(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        if (!is_word(c) || (c >= '0' && c <= '9')) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_word(text[end]))
            ++end;
        const std::string_view word = text.substr(i, end - i);
        const bool member = i > 0 && text[i - 1] == '.';
        const bool key = end < text.size() && text[end] == ':';
        std::string_view replaced = word;
        for (size_t k = 0; k < names.size() && !member; ++k)
            if (names[k] == word)
                replaced = short_names[k];
        for (const Local& local : locals)
            if (!member && !key && local.name == word)
                replaced = local.short_name;
        out += replaced;
        i = end;
    }
    return out;
}

void append(std::string& out, std::string_view text, bool minify_whitespace, bool minify_identifiers)
{
    std::string renamed;
    if (minify_identifiers) {
        renamed = shortened(text);
        text = renamed;
    }
    if (!minify_whitespace) {
        out += text;
        return;
    }
    // The texts above are ours: indentation and line breaks only separate tokens that a space
    // would separate too, and no string literal holds two spaces or a line break.
    bool space = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty() && is_word(out.back()) && is_word(c))
            out += ' ';
        space = false;
        out += c;
    }
}

} // namespace

std::span<const std::string_view> runtime_helper_names(bool minified) { return minified ? std::span<const std::string_view>(short_names) : names; }

std::string_view runtime_helper_name(HelperName which, bool minified)
{
    return (minified ? short_names : names)[size_t(which)];
}

void write_runtime_helpers(uint16_t used, bool minify_whitespace, bool minify_identifiers, std::string& out)
{
    if (used == 0)
        return;
    for (const Shortcut& shortcut : shortcuts)
        if (used & shortcut.needed_by)
            append(out, shortcut.text, minify_whitespace, minify_identifiers);
    const bool copy_props = used & copies_props;
    const std::pair<uint16_t, std::string_view> helpers[] = {
        {helper_common_js, common_js_text}, {helper_esm, esm_text}, {helper_export, export_text},
        {copy_props ? copies_props : 0, copy_props_text}, {helper_re_export, re_export_text},
        {helper_to_esm, to_esm_text}, {helper_to_common_js, to_common_js_text},
    };
    for (const auto& [bit, text] : helpers)
        if (used & bit)
            append(out, text, minify_whitespace, minify_identifiers);
    if (minify_whitespace)
        out += '\n';
}

} // namespace kiv::bundler
