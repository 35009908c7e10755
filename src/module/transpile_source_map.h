#pragma once
// Where the source map of a module printed at run time goes: into the VM's saved source maps (for
// stack traces), or, while a debugger asks for it, also appended to the printed code as a data URL
// so the debugger's front end can show the file as written. Engine-free.

#include <string>
#include <string_view>

#include "sys/any_error.h"

namespace kiv::module_loader {

// Appends to `code` a line feed, "//# sourceMappingURL=data:application/json;base64," and the base64
// of a version 3 map of the one source `path` (shown relative to `top_level_dir` with a leading "/",
// or with a "/" put in front of a relative path) with `contents` and the VLQ `mappings`, then
// "\n//# sourceURL=", the full path and a line feed. On failure nothing is appended.
AnyErrorCode append_inline_source_map(std::string& code, std::string_view path, std::string_view top_level_dir,
                                      std::string_view contents, std::string_view mappings);

} // namespace kiv::module_loader
