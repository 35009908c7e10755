#pragma once
// Short names for one file printed on its own (the runtime's and the transpiler's prints, not a
// bundle): the symbols of nested scopes share slots and the slots are named by how often they are
// used. The top level of an ES module is renamed too, except its exports; a script's top level
// stays as written (it is global). So do the names the parser pinned (under direct eval or `with`)
// and each function's `arguments`.
#include <memory>

#include "toolchain/parser/parser.h"
#include "toolchain/renamer.h"

namespace kiv::printer {

// `symbols` holds the file's symbols as source 0; the renamer refers to it.
std::unique_ptr<MinifyRenamer> minified_names_for_file(SymbolMap& symbols, const parser::ParseResult& parsed);

} // namespace kiv::printer
