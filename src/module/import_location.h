#pragma once
// Where an import names a specifier in the importing file as written, for the location of a
// resolve message: the first string literal whose text is the specifier. Engine-free.

#include <optional>
#include <string_view>

#include "vm/errors/message_objects.h"

namespace kiv::module_loader {

// The location (1-based line and column of the specifier's first character, its length, the
// line's text) of the first quoted occurrence of `specifier` in `text`; none when it is not there.
std::optional<errors::MessageLocation> locate_specifier(std::string_view text, std::string_view file, std::string_view specifier);

// The same in the file at `path` (read once; files over 16 MiB are not searched).
std::optional<errors::MessageLocation> locate_specifier_in_file(std::string_view path, std::string_view specifier);

}  // namespace kiv::module_loader
