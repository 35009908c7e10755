#pragma once
// Starting files of new projects (`kiv init` and the agent rule files): create-only and replacing
// writers that report each written file on standard output as a " + " line, and the placeholder
// expander of their templates.

#include <cstddef>
#include <string>
#include <string_view>

#include "sys/any_error.h"

namespace kiv::cli::project_files {

// One template value: "{[key]s}" in a template becomes `value`.
struct TemplateValue {
    std::string_view key;
    std::string_view value;
};

// Creates `path` (relative to the working directory), which must not exist yet, with `contents`;
// its directory part is made first (a failure there is ignored). Returns 0 or the errno's code;
// nothing is printed on failure and an existing file is left untouched.
AnyErrorCode create_new(std::string_view path, std::string_view contents);

// Creates or replaces `path` with `contents`, expanded as a template with the first `count` values
// when `expand`; prints " + " path suffix. Returns 0 or the errno's code.
AnyErrorCode write(std::string_view contents, std::string_view path, std::string_view suffix, bool expand, const TemplateValue* values, size_t count);

// `text` with every "{[key]s}" whose key is among the first `count` values replaced by its value;
// other placeholders stay as they are.
std::string expand_template(std::string_view text, const TemplateValue* values, size_t count);

} // namespace kiv::cli::project_files
