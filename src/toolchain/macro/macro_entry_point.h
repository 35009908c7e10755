#pragma once
// The small generated module that loads a macro: it imports the macro module (or reads the global
// `Kiv` for macros of "kiv") and registers the named function with `Kiv.registerMacro` under a
// 32-bit id. Both the id and the module's specifier ("macro://" + 16 hex digits + ".js") come from
// the macro module's resolved path and the function name, so the same macro always gets the same
// module.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/any_error.h"

namespace kiv::macro {

// Room for the specifier; "macro://" + 16 digits + ".js" is 27 bytes.
inline constexpr size_t entry_specifier_capacity = 64;

struct MacroId {
    char specifier[entry_specifier_capacity];
    size_t length = 0;
    uint32_t id = 0;

    std::string_view text() const { return std::string_view(specifier, length); }
};

class MacroEntryPoint {
public:
    static constexpr size_t code_capacity = 2548;

    // The specifier and id of the function `function_name` of the module at `entry_path`.
    static MacroId generate_id(std::string_view entry_path, std::string_view function_name);
    // Whether a resolved macro path names the runtime's own module "kiv" (its macros are read from
    // the global `Kiv`, not imported).
    static bool is_runtime_module(std::string_view import_path);

    // Writes the entry module for `import_path` (the macro module's resolved path, or "kiv") after
    // `label` (the entry's source path). "NoSpaceLeft" when label and code exceed the buffer.
    AnyErrorCode generate(std::string_view import_path, std::string_view function_name, int32_t id, std::string_view label);

    std::string_view label() const { return std::string_view(code_, label_length_); }
    std::string_view contents() const { return std::string_view(code_ + label_length_, length_ - label_length_); }
    // The namespace of the entry's source.
    static constexpr std::string_view source_namespace = "macro";

private:
    char code_[code_capacity];
    size_t label_length_ = 0;
    size_t length_ = 0;
};

} // namespace kiv::macro
