#include "toolchain/macro/macro_entry_point.h"

#include <cstring>

#include "base/panic.h"
#include "base/wyhash.h"
#include "sys/path_name.h"

namespace kiv::macro {

namespace {

// A path or an export name goes into quoted script text: quotes, backslashes and line breaks are
// escaped so that a file name cannot end the string early (ordinary names come out unchanged).
std::string quoted_body(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '\'' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                   && (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            // U+2028 and U+2029 end a line inside a string literal.
            out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

bool MacroEntryPoint::is_runtime_module(std::string_view import_path)
{
    return import_path == "kiv";
}

MacroId MacroEntryPoint::generate_id(std::string_view entry_path, std::string_view function_name)
{
    Wyhash hasher = Wyhash::init(0);
    hasher.update("macro:");
    hasher.update(entry_path);
    // A separator: "m.ts" + "xfoo" and "m.tsx" + "foo" must not share an entry.
    hasher.update(std::string_view("\0", 1));
    hasher.update(function_name);
    uint64_t hash = hasher.final();

    MacroId out;
    static constexpr char digits[] = "0123456789abcdef";
    static constexpr std::string_view prefix = "macro://";
    static constexpr std::string_view suffix = ".js";
    if (prefix.size() + 16 + suffix.size() > entry_specifier_capacity)
        panic_with_message("unreachable");
    std::memcpy(out.specifier, prefix.data(), prefix.size());
    size_t at = prefix.size();
    for (int shift = 60; shift >= 0; shift -= 4)
        out.specifier[at++] = digits[(hash >> shift) & 15];
    std::memcpy(out.specifier + at, suffix.data(), suffix.size());
    out.length = at + suffix.size();
    out.id = Wyhash::hash_u32(out.text());
    return out;
}

AnyErrorCode MacroEntryPoint::generate(std::string_view import_path, std::string_view function_name, int32_t id,
                                       std::string_view label)
{
    static std::atomic<AnyErrorCode> no_space_cell { 0 };
    label_length_ = 0;
    length_ = 0;
    if (label.size() > code_capacity)
        return AnyError::set_from_name(no_space_cell, "NoSpaceLeft");
    std::memcpy(code_, label.data(), label.size());
    label_length_ = label.size();
    length_ = label.size();

    PathName name = PathName::init(import_path);
    std::string function = quoted_body(function_name);
    std::string ids = std::to_string(id);
    std::string text;
    // Only the runtime's own module reads the global: a user file named kiv.ts has base "kiv" too.
    if (is_runtime_module(import_path)) {
        text = "//Auto-generated file\n"
               "var Macros;\n"
               "try {\n"
               "  Macros = globalThis.Kiv;\n"
               "} catch (err) {\n"
               "   console.error(\"Error importing macro\");\n"
               "   throw err;\n"
               "}\n"
               "const macro = Macros['" + function + "'];\n"
               "if (!macro) {\n"
               "  throw new Error(\"Macro '" + function + "' not found in 'kiv'\");\n"
               "}\n"
               "\n"
               "Kiv.registerMacro(" + ids + ", macro);";
    } else {
        // The directory keeps its separator when the path had one right after it (a path in the
        // root has no directory part: its file name starts with the separator).
        std::string dir(name.dir);
        if (!name.dir.empty() && import_path.size() > name.dir.size() && import_path[name.dir.size()] == '/')
            dir += '/';
        std::string module = quoted_body(dir) + quoted_body(name.filename);
        text = "//Auto-generated file\n"
               "var Macros;\n"
               "try {\n"
               "  Macros = await import('" + module + "');\n"
               "} catch (err) {\n"
               "   console.error(\"Error importing macro\");\n"
               "   throw err;\n"
               "}\n"
               "if (!('" + function + "' in Macros)) {\n"
               "  throw new Error(\"Macro '" + function + "' not found in '" + module + "'\");\n"
               "}\n"
               "\n"
               "Kiv.registerMacro(" + ids + ", Macros['" + function + "']);";
    }
    if (text.size() > code_capacity - length_)
        return AnyError::set_from_name(no_space_cell, "NoSpaceLeft");
    std::memcpy(code_ + length_, text.data(), text.size());
    length_ += text.size();
    return AnyError::none;
}

} // namespace kiv::macro
