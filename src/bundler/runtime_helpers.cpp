#include "bundler/runtime_helpers.h"

#include <array>

namespace kiv::bundler {

namespace {

// The object-model shortcuts every other helper reads.
constexpr std::string_view base_text =
    "var __create = Object.create;\n"
    "var __defProp = Object.defineProperty;\n"
    "var __getOwnPropDesc = Object.getOwnPropertyDescriptor;\n"
    "var __getOwnPropNames = Object.getOwnPropertyNames;\n"
    "var __getProtoOf = Object.getPrototypeOf;\n"
    "var __hasOwnProp = Object.prototype.hasOwnProperty;\n";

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

void append(std::string& out, std::string_view text, bool minify_whitespace)
{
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
        if (space && !out.empty()) {
            char before = out.back();
            auto word = [](char ch) {
                return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '$';
            };
            if (word(before) && word(c))
                out += ' ';
        }
        space = false;
        out += c;
    }
}

} // namespace

std::span<const std::string_view> runtime_helper_names() { return names; }

void write_runtime_helpers(uint16_t used, bool minify_whitespace, std::string& out)
{
    const bool copy_props = used & (helper_to_esm | helper_to_common_js | helper_re_export);
    if (used == 0)
        return;
    append(out, base_text, minify_whitespace);
    if (used & helper_common_js)
        append(out, common_js_text, minify_whitespace);
    if (used & helper_esm)
        append(out, esm_text, minify_whitespace);
    if (used & helper_export)
        append(out, export_text, minify_whitespace);
    if (copy_props)
        append(out, copy_props_text, minify_whitespace);
    if (used & helper_re_export)
        append(out, re_export_text, minify_whitespace);
    if (used & helper_to_esm)
        append(out, to_esm_text, minify_whitespace);
    if (used & helper_to_common_js)
        append(out, to_common_js_text, minify_whitespace);
    if (minify_whitespace)
        out += '\n';
}

} // namespace kiv::bundler
