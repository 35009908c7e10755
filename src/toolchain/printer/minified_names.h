#pragma once
// Short names for one file printed on its own (the runtime's and the transpiler's prints, not a
// bundle): the symbols of nested scopes share slots and the slots are named by how often they are
// used. Top-level names stay as written, since code outside the file may refer to them; so do the
// names the parser pinned (under direct eval or `with`) and each function's `arguments`.
#include <memory>

#include "toolchain/parser/parser.h"
#include "toolchain/renamer.h"

namespace kiv::printer {

// `symbols` holds the file's symbols as source 0; the renamer refers to it.
std::unique_ptr<MinifyRenamer> minified_names_for_file(SymbolMap& symbols, const parser::ParseResult& parsed);

} // namespace kiv::printer
