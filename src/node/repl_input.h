#pragma once
// REPL inputs through the script parser's REPL mode, shared by node:repl and `kiv repl`.
// Engine-free.

#include <optional>
#include <string>

#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"

namespace kiv::node_repl {

// The input of `source` as the script a REPL runs: its declarations made globals and its last value
// returned as `{ value }` (a promise of it when the input awaits at the top level). `options` are
// the caller's language settings; the REPL mode and top-level await are set here. None when it does
// not parse, or, with `only_when_awaiting`, when it does not await at the top level. Uses the
// thread's syntax tree stores.
std::optional<std::string> print_repl_input(const logger::Source& source, parser::ParserOptions options, bool only_when_awaiting);

}  // namespace kiv::node_repl
