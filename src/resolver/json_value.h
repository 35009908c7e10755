#pragma once
// Reading the resolver's configuration files: one JSON or JSONC parse inside a private syntax-tree
// arena, handed to a reader that copies what it needs before the arena goes away.

#include <functional>
#include <optional>
#include <string>

#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv::resolver {

// Parses `source` (empty text: an empty object) and calls `read` with the root. False when the text
// was not JSON. The parse log is merged into `log`.
bool with_config_json(const logger::Source& source, logger::Log& log, bool jsonc,
                      const std::function<void(const ast::Expr&)>& read);

// The text of an e_string, as UTF-8.
std::optional<std::string> json_string(const ast::Expr& value);
// The range of the quoted text that starts at `loc`.
logger::Range quoted_range(const logger::Source& source, int32_t loc);

} // namespace kiv::resolver
